#include "iso_tree_reader.h"

#include "byte_order.h"
#include "datetime.h"
#include "error.h"
#include "iso_text.h"
#include "log.h"
#include "rock_ridge.h"
#include "text.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <cstdint>
#include <optional>
#include <vector>

namespace qvx {

namespace {

constexpr int64_t kSector = 2048;
constexpr int64_t kMaxDirectoryBytes = 67108864;  // 64 MiB
constexpr int kMaxDepth = 64;
// A sound tree reads each directory once, so its directories add up to
// less than the image; the slack covers rounding to whole sectors.
constexpr int64_t kDirectoryBytesSlack = 1048576;
// Far more entries than any disc holds, few enough to stay in memory.
constexpr int64_t kMaxNodes = 8000000;

constexpr uint8_t kFlagHidden = 0x01;
constexpr uint8_t kFlagDirectory = 0x02;
constexpr uint8_t kFlagAssociated = 0x04;
constexpr uint8_t kFlagMoreExtents = 0x80;

// Names that could not stand in a folder, or could climb out of one when
// the item is extracted.
bool is_unusable_name(const std::u16string& name) {
    const size_t n = name.size();
    if (n == 0 || (n <= 2 && name[0] == u'.' && name[n - 1] == u'.')) return true;
    for (char16_t u : name) {
        if (u < 0x20 || u == u'\\' || u == u'/' || u == u':') return true;
    }
    return false;
}

// The version (";1") of a file identifier, and the period that ends a name
// without an extension ("FILE.;1").
void strip_version(std::u16string& name) {
    const size_t semicolon = name.find(u';');
    if (semicolon != std::u16string::npos) name.resize(semicolon);
    if (!name.empty() && name.back() == u'.') name.pop_back();
}

void tell_once(bool& told, const char16_t* english, const char16_t* vietnamese) {
    if (told) return;
    told = true;
    log_line(localized(english, vietnamese));
}

}  // namespace

void IsoTreeReader::read_root(FsTree& tree, int64_t root_lba, int64_t root_length) {
    sector_count = source->sector_count;
    directory_bytes_left = sector_count * kSector + kDirectoryBytesSlack;
    nodes_left = kMaxNodes;
    tree.root = FsNode{};
    tree.root.is_folder = true;
    if (!joliet && root_lba > 0 && root_lba < sector_count) {
        uint8_t sector[kSector];
        source->read_at(root_lba * kSector, sector, sizeof sector);
        const int skip = susp_skip_of_root(sector, sector[0]);
        if (skip >= 0) {
            rock_ridge = true;
            susp_skip = static_cast<size_t>(skip);
        }
    }
    read_folder(tree.root, root_lba, root_length, 0);
}

bool IsoTreeReader::take_directory_bytes(int64_t bytes) {
    if (bytes <= directory_bytes_left) {
        directory_bytes_left -= bytes;
        return true;
    }
    directory_bytes_left = 0;
    tell_once(told_budget, u"The image's folders hold more than can be read; the rest of its tree is left out.",
              u"Các thư mục trong ảnh đĩa chứa nhiều hơn mức có thể đọc; phần còn lại của cây thư mục bị bỏ qua.");
    return false;
}

bool IsoTreeReader::take_node() {
    if (nodes_left > 0) {
        --nodes_left;
        return true;
    }
    tell_once(told_budget, u"The image's folders hold more than can be read; the rest of its tree is left out.",
              u"Các thư mục trong ảnh đĩa chứa nhiều hơn mức có thể đọc; phần còn lại của cây thư mục bị bỏ qua.");
    return false;
}

std::u16string IsoTreeReader::rock_ridge_name(const uint8_t* record, size_t record_length, size_t identifier_length) {
    RockRidgeEntries entries = read_rock_ridge(record, record_length, identifier_length, susp_skip);
    nm_found = entries.has_name;
    return nm_found ? utf8_to_wide(entries.name) : std::u16string();
}

std::u16string IsoTreeReader::record_name(const uint8_t* identifier, size_t identifier_length,
                                          const std::string* rock_ridge_bytes, bool is_folder) {
    // A Joliet file name ends at its version; one that ends in a period
    // keeps it.
    if (joliet) return ucs2be_to_wide(identifier, identifier_length, is_folder ? u'\0' : u';');
    nm_found = rock_ridge_bytes != nullptr;
    if (nm_found) {
        std::u16string name = utf8_to_wide(*rock_ridge_bytes);
        if (!name.empty()) return name;
    }
    std::u16string name = widen_bytes(identifier, identifier_length);
    if (!is_folder) strip_version(name);
    return name;
}

void IsoTreeReader::add_extent(FsNode& file, int64_t lba, int64_t length) {
    if (length <= 0) return;
    const int64_t offset = lba * kSector;
    const int64_t inside = std::clamp<int64_t>(sector_count * kSector - offset, 0, length);
    if (inside > 0) file.extents.push_back({offset, inside});
    if (inside < length) {
        // The file keeps its size; what the image lacks reads as zeros, as
        // reads past the end of the image do.
        file.extents.push_back({-1, length - inside});
        tell_once(told_extent_clip, u"A file of the image reaches past its end; the missing part reads as zeros.",
                  u"Một tệp trong ảnh đĩa vượt quá cuối ảnh; phần thiếu được đọc là số 0.");
    }
}

// The length of a relocated folder, from the "." record its directory
// starts with; 0 when there is no such record.
int64_t IsoTreeReader::relocated_folder_length(int64_t lba) {
    if (lba <= 0 || lba >= sector_count) return 0;
    uint8_t sector[kSector];
    source->read_at(lba * kSector, sector, sizeof sector);
    if (sector[0] < 34 || sector[32] != 1 || sector[33] != 0) return 0;
    return load_le32(sector + 10);
}

int64_t IsoTreeReader::record_mtime(const uint8_t* date) {
    if (std::memcmp(date, last_date, sizeof last_date) != 0) {
        std::memcpy(last_date, date, sizeof last_date);
        last_mtime = iso_date_to_filetime(date);
    }
    return last_mtime;
}

namespace {

// An upper bound of the records in a directory, found by their lengths
// alone, so that a folder's children are placed once.
size_t count_records(const uint8_t* data, size_t end, size_t size) {
    size_t count = 0;
    for (size_t at = 0; at < end;) {
        const size_t length = data[at];
        if (length == 0) {
            at = (at / kSector + 1) * kSector;
            continue;
        }
        if (length < 34 || at + length > size) break;
        ++count;
        at += length;
    }
    return count;
}

}  // namespace

int IsoTreeReader::parse_records(FsNode& folder, const uint8_t* data, size_t end, size_t size,
                                 std::vector<Subfolder>& subfolders) {
    int relocated = 0;
    constexpr size_t kNone = SIZE_MAX;
    size_t open_file = kNone;  // a file whose last record announced more extents
    folder.children.reserve(folder.children.size() + count_records(data, end, size));
    size_t next = 0;
    for (size_t at = 0; at < end; at = next) {
        const uint8_t* record = data + at;
        const size_t record_length = record[0];
        if (record_length == 0) {
            next = (at / kSector + 1) * kSector;
            continue;
        }
        if (record_length < 34 || at + record_length > size) break;
        next = at + record_length;
        const size_t identifier_length = record[32];
        if (33 + identifier_length > record_length) continue;
        if (identifier_length == 1 && record[33] <= 1) continue;
        const uint8_t flags = record[25];
        if (flags & kFlagAssociated) continue;

        bool is_folder = (flags & kFlagDirectory) != 0;
        int64_t extent_lba = int64_t{load_le32(record + 2)} + record[1];
        int64_t data_length = load_le32(record + 10);
        std::optional<RockRidgeEntries> entries;
        if (rock_ridge) entries = read_rock_ridge(record, record_length, identifier_length, susp_skip);
        if (entries && is_folder && entries->relocated_here) {
            ++relocated;
            continue;
        }
        if (entries && !is_folder && entries->relocated_child) {
            is_folder = true;
            extent_lba = entries->child_lba;
            data_length = relocated_folder_length(extent_lba);
        }
        const std::string* nm = entries && entries->has_name ? &entries->name : nullptr;
        std::u16string name = record_name(record + 33, identifier_length, nm, is_folder);
        if (is_unusable_name(name)) continue;

        if (open_file != kNone && !is_folder && iequals(folder.children[open_file].name, name)) {
            FsNode& file = folder.children[open_file];
            add_extent(file, extent_lba, data_length);
            file.size += data_length;
            if (!(flags & kFlagMoreExtents)) open_file = kNone;
            continue;
        }
        open_file = kNone;
        if (!take_node()) break;

        const size_t index = folder.children.size();
        FsNode& node = folder.children.emplace_back();
        node.name = std::move(name);
        node.is_folder = is_folder;
        node.hidden = (flags & kFlagHidden) != 0;
        node.mtime = record_mtime(record + 18);
        if (!is_folder) {
            node.size = data_length;
            add_extent(node, extent_lba, data_length);
        }
        if (is_folder) {
            subfolders.push_back({index, extent_lba, data_length});
        } else if (flags & kFlagMoreExtents) {
            open_file = index;
        }
    }
    return relocated;
}

int IsoTreeReader::read_folder(FsNode& folder, int64_t lba, int64_t length, int depth) {
    if (depth > kMaxDepth || lba <= 0 || lba >= sector_count || !visited.insert(lba).second) return 0;

    int64_t wanted = std::min(length, kMaxDirectoryBytes);
    int64_t readable = (wanted + kSector - 1) / kSector * kSector;
    const int64_t to_end = (sector_count - lba) * kSector;
    if (readable > to_end) {
        readable = to_end;
        wanted = std::min(wanted, to_end);
        tell_once(told_directory_clip,
                  u"A folder of the image reaches past its end; it is read up to the end of the image.",
                  u"Một thư mục trong ảnh đĩa vượt quá cuối ảnh; chỉ đọc đến cuối ảnh.");
    }
    if (readable <= 0 || !take_directory_bytes(readable)) return 0;
    const size_t size = static_cast<size_t>(readable);
    auto data = std::make_unique_for_overwrite<uint8_t[]>(size);
    source->read_at(lba * kSector, data.get(), size);
    progress->report();

    std::vector<Subfolder> subfolders;
    const int relocated = parse_records(folder, data.get(), static_cast<size_t>(wanted), size, subfolders);
    // Deep trees hold one folder per level; the directory bytes are not
    // needed once its records are parsed.
    data.reset();

    std::vector<size_t> moved_away;
    for (const Subfolder& sub : subfolders) {
        FsNode& child = folder.children[sub.index];
        const int moved = read_folder(child, sub.lba, sub.length, depth + 1);
        // The folder that deep folders were moved into ("rr_moved") is an
        // artefact of the image, not of the tree that was written.
        if (depth == 0 && moved > 0 && child.children.empty()) moved_away.push_back(sub.index);
    }
    for (auto it = moved_away.rbegin(); it != moved_away.rend(); ++it) {
        folder.children.erase(folder.children.begin() + static_cast<std::ptrdiff_t>(*it));
    }
    return relocated;
}

}  // namespace qvx
