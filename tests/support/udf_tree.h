// Reading a UDF image in tests and comparing its tree with what it was made from.
#pragma once

#include "engine/core/fs_node.h"
#include "engine/core/image_source.h"
#include "engine/core/udf_reader.h"
#include "tests/support/udf_builder.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qvx::test {

struct UdfRead {
    bool ok = false;
    UdfTree tree;
    std::unique_ptr<ImageSource> source;
};

UdfRead read_udf(const std::filesystem::path& image);
// Writes the bytes to `image` first.
UdfRead read_udf(const std::filesystem::path& image, const std::vector<uint8_t>& bytes);

// "a/b.txt" below root; null when missing.
const FsNode* find_node(const FsNode& root, const std::string& path);
// A file's bytes through its extents; runs of zeros come back as zeros.
std::vector<uint8_t> node_content(ImageSource& source, const FsNode& node);
// Names, kinds, sizes and bytes, both ways, with no extra entries.
void expect_tree_matches_folder(ImageSource& source, const FsNode& node, const std::filesystem::path& folder);
void expect_tree_matches_plan(ImageSource& source, const FsNode& node, const UdfFilePlan& plan);
// udfinfo takes it without a word on standard error, and 7z lists every entry.
void expect_peers_accept(const std::filesystem::path& image, const UdfFilePlan& root, bool with_7z = true);

}  // namespace qvx::test
