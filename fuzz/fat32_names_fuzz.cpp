// Trees with any names an image could give, laid out for a FAT32 volume:
// every folder's entries must read back as its children's names, with short
// names unique in the folder and made of the characters short names hold,
// long-name entries in order with the checksum of their short name, and the
// clusters of all items back to back.
#include "fuzz_tree.h"

#include "engine/core/error.h"
#include "engine/core/image_project.h"
#include "engine/core/text.h"
#include "engine/devices/fat32_names.h"
#include "engine/devices/fat32_plan.h"
#include "engine/devices/fat32_tree.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace {

using qvx::FsNode;

// Short forms of these meet often. Names no FAT folder can hold are left
// out: the layout refuses them as a whole.
constexpr qvx::fuzz::TreeShape kShape{u"aA.~1 x+\u00E9\u0110", 40, 12, 97,
                                      [](std::u16string_view name) { return qvx::is_valid_name(name); }};

void check(bool condition) {
    if (!condition) abort();
}

bool is_short_byte(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'()-@^_`{}~ ").find(static_cast<char>(c)) != std::string_view::npos;
}

// The long name of the entries before `*at`, moving `*at` to the short entry.
std::u16string read_long_name(const std::vector<uint8_t>& d, size_t* at, uint8_t* checksum) {
    static const size_t offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    const uint8_t* first = d.data() + *at;
    if (first[11] != 0x0F) return {};
    check((first[0] & 0x40) != 0);
    const size_t count = first[0] & 0x3F;
    check(count >= 1 && count <= 20);
    *checksum = first[13];
    std::u16string name;
    for (size_t part = 0; part < count; ++part) {
        const uint8_t* e = d.data() + *at + (count - 1 - part) * 32;
        check(e[11] == 0x0F && (e[0] & 0x3F) == part + 1 && e[13] == *checksum);
        for (size_t offset : offsets) {
            char16_t unit = static_cast<char16_t>(e[offset] | e[offset + 1] << 8);
            if (unit == 0) break;
            name.push_back(unit);
        }
    }
    *at += count * 32;
    return name;
}

void check_folder(const qvx::ImageProject& p, const qvx::Fat32Tree& tree, const qvx::Fat32Item& folder, bool top) {
    const std::vector<uint8_t>& d = tree.directories[folder.entries];
    check(d.size() % 32 == 0 && d.size() / 32 <= 65536);
    size_t at = top ? 32 : 64;
    std::set<std::string> shorts;
    for (int32_t id : p.sorted_children(folder.node)) {
        uint8_t checksum = 0;
        const std::u16string long_name = read_long_name(d, &at, &checksum);
        check(at + 32 <= d.size());
        qvx::ShortName short_name;
        std::copy_n(d.data() + at, 11, short_name.begin());
        at += 32;
        for (uint8_t c : short_name) check(is_short_byte(c));
        check(short_name[0] != ' ');
        check(shorts.insert(std::string(short_name.begin(), short_name.end())).second);
        const std::u16string& name = p.node(id).name;
        if (long_name.empty()) {
            std::string base(short_name.begin(), short_name.begin() + 8), ext(short_name.begin() + 8, short_name.end());
            base.erase(base.find_last_not_of(' ') + 1);
            ext.erase(ext.find_last_not_of(' ') + 1);
            const std::string shown = ext.empty() ? base : base + "." + ext;
            check(name == std::u16string(shown.begin(), shown.end()));
        } else {
            check(long_name == name);
            check(checksum == qvx::short_name_checksum(short_name));
        }
    }
    check(at == d.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const qvx::Fat32Plan plan = qvx::plan_fat32(int64_t{256} << 20, 512, u"FUZZ");
    qvx::fuzz::ByteReader in{data, size};
    FsNode root;
    root.is_folder = true;
    qvx::fuzz::read_tree(in, root, kShape);
    qvx::ImageProject p;
    p.import_tree(root, 1);
    qvx::Fat32Tree tree;
    try {
        tree = qvx::plan_fat32_tree(p, plan);
    } catch (const qvx::Error&) {
        return 0;
    }
    uint64_t next = qvx::kFat32RootCluster;
    for (const qvx::Fat32Item& item : tree.items) {
        if (item.run.count > 0) {
            check(item.run.first == next);
            next += item.run.count;
        }
        if (item.is_folder) check_folder(p, tree, item, &item == &tree.items.front());
    }
    check(next - qvx::kFat32RootCluster == tree.used_clusters);
    return 0;
}
