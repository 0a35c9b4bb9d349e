// A tree of files and folders read from the fuzz input, with names that
// meet often: records of 0 for a file, 1 for a folder filled by the records
// that follow until a 2. A name is a length and that many units, a unit
// below 0x100 standing for one of a few common ones, then doubled up to
// three times; a file's size is one byte times a step.
#pragma once

#include "fuzz_bytes.h"

#include "engine/core/fs_node.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace qvx::fuzz {

struct TreeShape {
    std::u16string_view common;
    size_t longest_name;  // before doubling
    int deepest;          // folders at this depth stay empty
    int64_t size_step;
    // Null keeps every item; else only those whose name it accepts.
    bool (*keep)(std::u16string_view name) = nullptr;
};

inline void read_tree(ByteReader& in, FsNode& folder, const TreeShape& shape, int depth = 0) {
    while (in.more() && folder.children.size() < 2048) {
        uint8_t kind = in.byte() % 3;
        if (kind == 2) return;
        FsNode child;
        child.is_folder = kind == 1;
        size_t length = 1 + in.byte() % shape.longest_name;
        for (size_t i = 0; i < length && in.more(); ++i) {
            char16_t u = in.unit();
            child.name += u < 0x100 ? shape.common[u % shape.common.size()] : u;
        }
        for (size_t repeat = in.byte() % 4; repeat > 0; --repeat) child.name += child.name;
        child.size = child.is_folder ? 0 : in.byte() * shape.size_step;
        if (!child.is_folder) child.extents.push_back({-1, child.size});
        if (child.is_folder && depth < shape.deepest) read_tree(in, child, shape, depth + 1);
        if (!shape.keep || shape.keep(child.name)) folder.children.push_back(std::move(child));
    }
}

}  // namespace qvx::fuzz
