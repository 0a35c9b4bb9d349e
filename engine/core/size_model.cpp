/*
 * Adds up the size of the finished image from per-folder totals, so that an edit redoes little
 * work. A call to size() drops folders that are gone, walks the tree if the folder map is not
 * complete, works out each folder marked invalid, packs its directory records into sectors, and
 * sums the lot with the fixed areas. Between those calls left() and joined() adjust the parent's
 * totals in place while that folder is valid and clean; otherwise they reset it for the next
 * size(). A rename is left() with the old name, then joined() with the new one.
 */
#include "size_model.h"

#include "el_torito.h"
#include "folder_idents.h"
#include "image_project.h"
#include "image_writer.h"
#include "iso_structures.h"
#include "sector_writer.h"
#include "udf_structures.h"
#include "writer_names.h"

#include "../platform/os_text.h"

#include <algorithm>

namespace qvx {

namespace {

constexpr int32_t kRoot = 1;
// ISO 9660 leaves sectors 0 to 15 to the system, so volume descriptors start at 16.
constexpr int64_t kFirstDescriptorSector = 16;
// "." and ".." open every directory extent, each 34 bytes.
constexpr int64_t kSelfAndParentRecords = 68;
// The root's path-table record: 8 bytes and a one-byte identifier, padded.
constexpr int64_t kRootTableRecord = 10;

// FNV-1a taken over whole 16-bit units after lower-casing, so names that differ in case alone,
// such as "README" and "readme", get the same hash and count as a collision.
uint64_t folded_hash(std::u16string_view text) {
    uint64_t h = 14695981039346656037ull;
    for (char16_t u : text) {
        h ^= os::lower_unit(u);
        h *= 1099511628211ull;
    }
    return h;
}

// 33 fixed bytes plus the identifier, padded to an even length: 11 bytes give 44, while 12 give 45
// and one pad byte, 46.
int64_t iso_record_size(const std::string& ident) {
    const auto n = static_cast<int64_t>(ident.size());
    return 33 + n + (n % 2 == 0 ? 1 : 0);
}

// The identifier takes two bytes a unit, so its length is even and the pad byte is always needed:
// 33 + 2n + 1.
int64_t joliet_record_size(const std::u16string& ident) { return 34 + 2 * static_cast<int64_t>(ident.size()); }

// An odd identifier gets one pad byte: 5 bytes give 14, 8 bytes give 16. The caller passes bytes,
// so Joliet lengths are doubled first.
int64_t table_record_size(int64_t identifier_bytes) { return 8 + identifier_bytes + identifier_bytes % 2; }

// A file over 4 GiB takes one directory record per piece.
int32_t record_count(const ProjectNode& child) {
    // Folders and empty files still need one record to be listed at all.
    if (child.is_folder || child.size <= 0) return 1;
    return static_cast<int32_t>((child.size + kMaxExtentPiece - 1) / kMaxExtentPiece);
}

bool too_large_for_udf(const ProjectNode& child) {
    return !child.is_folder && (child.size + kSectorSize - 1) / kUdfMaxPiece + 1 > kUdfMaxPieces;
}

// The directory extent's sectors, its records placed as the writer places
// them: never across a sector boundary.
template <typename Text, typename RecordSize>
int64_t packed_sectors(const std::vector<std::pair<Text, int32_t>>& sorted, RecordSize record_size) {
    // The order of the records matters here, not just their total length, because the gap left at
    // a sector's end depends on which record comes next.
    int64_t position = kSelfAndParentRecords;
    for (const auto& [ident, count] : sorted) {
        const int64_t size = record_size(ident);
        for (int32_t i = 0; i < count; ++i) {
            const int64_t in_sector = position % kSectorSize;
            // A record that would cross the boundary starts the next sector; one that ends exactly
            // on it stays. With 2048-byte sectors, a 46-byte record at offset 2010 moves to 2048
            // and ends at 2094.
            if (in_sector + size > kSectorSize) position += kSectorSize - in_sector;
            position += size;
        }
    }
    return sectors_for(position);
}

template <typename Text>
void compact(std::vector<std::pair<Text, int32_t>>& sorted, std::vector<Text>& gone) {
    // Takes the departed identifiers out in a single pass. Matching by identifier alone is enough
    // because no two children of a folder share one.
    if (gone.empty()) return;
    std::sort(gone.begin(), gone.end());
    std::erase_if(sorted,
                  [&](const auto& record) { return std::binary_search(gone.begin(), gone.end(), record.first); });
    gone.clear();
}

template <typename Text>
bool holds(const std::vector<std::pair<Text, int32_t>>& sorted, const Text& ident) {
    // Needs the list sorted by identifier and already compacted; a departed name still in it would
    // look like a collision.
    auto it = std::lower_bound(sorted.begin(), sorted.end(), ident,
                               [](const auto& record, const Text& text) { return record.first < text; });
    return it != sorted.end() && it->first == ident;
}

template <typename Text>
void insert_sorted(std::vector<std::pair<Text, int32_t>>& sorted, Text ident, int32_t count) {
    auto it = std::lower_bound(sorted.begin(), sorted.end(), ident,
                               [](const auto& record, const Text& text) { return record.first < text; });
    // Inserting at the lower bound keeps the list in the order that holds(), compact() and
    // packed_sectors() rely on.
    sorted.emplace(it, std::move(ident), count);
}

}  // namespace

namespace {

uint64_t stored(uint64_t hash) { return hash == 0 ? 1 : hash; }

}  // namespace

// The table size is a power of two, so the mask keeps the index in range. The table must not be
// empty, or the mask would wrap around; callers check or grow first.
size_t SizeModel::Hashes::slot_of(uint64_t hash) const {
    // The low bits of FNV-1a are poor on their own; mix the high ones in.
    return static_cast<size_t>((hash ^ (hash >> 29)) * 0x9E3779B97F4A7C15ull >> 7) & (slots_.size() - 1);
}

// Picks a power of two of at least twice the count, so 100 names get 256 slots. The table does not
// shrink.
void SizeModel::Hashes::reserve(size_t count) {
    size_t size = 16;
    while (size < count * 2) size *= 2;
    if (size <= slots_.size()) return;
    std::vector<uint64_t> old = std::move(slots_);
    slots_.assign(size, 0);
    used_ = 0;
    // Slots depend on the table size, so the old hashes have to be placed anew instead of being
    // copied across.
    for (uint64_t hash : old) {
        if (hash != 0) insert(hash);
    }
}

// Asking for as many entries as there are slots doubles the table, since reserve() allows two
// slots an entry. An empty table starts at 32 slots.
void SizeModel::Hashes::grow() { reserve(std::max<size_t>(16, slots_.size())); }

bool SizeModel::Hashes::insert(uint64_t hash) {
    hash = stored(hash);
    // At most half the slots are ever used. That also guarantees a free slot, without which the
    // probing loops here, in holds() and in erase() might not end.
    if ((used_ + 1) * 2 > slots_.size()) grow();
    for (size_t i = slot_of(hash);; i = (i + 1) & (slots_.size() - 1)) {
        if (slots_[i] == hash) return false;
        if (slots_[i] == 0) {
            slots_[i] = hash;
            ++used_;
            return true;
        }
    }
}

bool SizeModel::Hashes::holds(uint64_t hash) const {
    if (slots_.empty()) return false;
    hash = stored(hash);
    // Linear probing: a free slot ends the run, so the hash cannot lie beyond it.
    for (size_t i = slot_of(hash);; i = (i + 1) & (slots_.size() - 1)) {
        if (slots_[i] == hash) return true;
        if (slots_[i] == 0) return false;
    }
}

void SizeModel::Hashes::erase(uint64_t hash) {
    if (slots_.empty()) return;
    hash = stored(hash);
    const size_t mask = slots_.size() - 1;
    size_t i = slot_of(hash);
    while (slots_[i] != hash) {
        if (slots_[i] == 0) return;
        i = (i + 1) & mask;
    }
    // Later entries of the run move back into the gap, so that no lookup
    // stops short at it.
    for (size_t j = (i + 1) & mask; slots_[j] != 0; j = (j + 1) & mask) {
        const size_t home = slot_of(slots_[j]);
        // Tells whether the entry's home slot lies after the gap and up to j, going round the end
        // of the table. Such an entry is still reached and stays. With 16 slots, a gap at 14 and
        // an entry at 1, home 15 stays but home 14 moves into the gap.
        const bool between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (between) continue;
        slots_[i] = slots_[j];
        i = j;
    }
    slots_[i] = 0;
    --used_;
}

void SizeModel::clear() {
    folders_.clear();
    left_folders_.clear();
    // With no complete map, joined() and left() do nothing, and the next size() walks the tree
    // from the root.
    complete_ = false;
}

// Adds one child to the folder's totals. Folders bring path-table bytes and files bring data
// sectors; both bring a UDF identifier. The directory records are kept apart, in the sorted lists.
void SizeModel::add_child(Folder& folder, const ProjectNode& child, const Plain& idents) {
    ++folder.children;
    folder.udf_bytes += udf_fid_length(idents.udf);
    if (child.is_folder) {
        folder.iso_table += table_record_size(static_cast<int64_t>(idents.iso.size()));
        folder.joliet_table += table_record_size(2 * static_cast<int64_t>(idents.joliet.size()));
        return;
    }
    if (child.size > 0) folder.file_sectors += sectors_for(child.size);
    if (too_large_for_udf(child)) ++folder.too_large_for_udf;
}

// Exact mirror of add_child(). The totals only come back right if the child still has the name and
// size it was added with.
void SizeModel::remove_child(Folder& folder, const ProjectNode& child, const Plain& idents) {
    --folder.children;
    folder.udf_bytes -= udf_fid_length(idents.udf);
    if (child.is_folder) {
        folder.iso_table -= table_record_size(static_cast<int64_t>(idents.iso.size()));
        folder.joliet_table -= table_record_size(2 * static_cast<int64_t>(idents.joliet.size()));
        return;
    }
    if (child.size > 0) folder.file_sectors -= sectors_for(child.size);
    if (too_large_for_udf(child)) --folder.too_large_for_udf;
}

// Fills a folder from its children in two attempts: a quick one that assumes plain names, and a
// full one that claims names in listing order. False means that no size can be given here. Depth
// is kept across the reset because walk() and joined() set it, not this method.
bool SizeModel::work_out(const ImageProject& project, int32_t id, Folder& folder) {
    const int32_t depth = folder.depth;
    folder = Folder{};
    folder.depth = depth;
    // The UDF directory opens with an entry that has an empty name, the parent's, so even an empty
    // folder takes some bytes.
    folder.udf_bytes = udf_fid_length({});
    const ProjectNode& self = project.nodes[id];

    // Most folders hold no two names that meet in any file system: every
    // child keeps its plain identifiers, whatever the listing order.
    const size_t count = self.children.size();
    folder.iso.sorted.reserve(count);
    folder.joliet.sorted.reserve(count);
    folder.joliet_folded.reserve(count);
    folder.udf_folded.reserve(count);
    bool collided = false;
    for (int32_t child_id : self.children) {
        const ProjectNode* child = project.find_node(child_id);
        if (!child) return false;  // a table the writer refuses
        Plain plain{iso_name(child->name, child->is_folder, 0), joliet_name(child->name, child->is_folder, 0),
                    udf_name(child->name, 0)};
        // Joliet and UDF names are compared by folded hash as they come in. ISO names are compared
        // exactly, after sorting, where equal ones end up side by side.
        if (!folder.joliet_folded.insert(folded_hash(plain.joliet)) ||
            !folder.udf_folded.insert(folded_hash(plain.udf))) {
            collided = true;
            break;
        }
        add_child(folder, *child, plain);
        const int32_t records = record_count(*child);
        folder.iso.sorted.emplace_back(std::move(plain.iso), records);
        folder.joliet.sorted.emplace_back(std::move(plain.joliet), records);
    }
    // Children read from an image mostly come in identifier order already.
    const auto sort_once = [](auto& values) {
        if (!std::is_sorted(values.begin(), values.end())) std::sort(values.begin(), values.end());
    };
    if (!collided) {
        sort_once(folder.iso.sorted);
        sort_once(folder.joliet.sorted);
        const auto same = [](const auto& a, const auto& b) { return a.first == b.first; };
        collided =
            std::adjacent_find(folder.iso.sorted.begin(), folder.iso.sorted.end(), same) != folder.iso.sorted.end();
    }
    if (!collided) {
        // Only this path marks a folder clean; the numbered path below leaves the hash tables
        // empty, so edits there cannot be checked against them.
        folder.valid = true;
        folder.clean = true;
        return true;
    }

    // Colliding names are numbered in listing order, as the writer does it.
    folder = Folder{};
    folder.depth = depth;
    folder.udf_bytes = udf_fid_length({});
    try {
        FolderIdents<std::string> iso;
        FolderIdents<std::u16string> joliet;
        FolderIdents<std::u16string> udf;
        // Listing order decides which of the colliding children keeps its plain name and which
        // gets a numbered one, and numbered names can differ in length.
        for (int32_t child_id : project.listing(id)) {
            const ProjectNode* child = project.find_node(child_id);
            if (!child) return false;
            const std::u16string& name = child->name;
            const bool is_folder = child->is_folder;
            Plain given{
                iso.claim(iso_name(name, is_folder, 0), [&](int64_t s) { return iso_retry_parts(name, is_folder, s); }),
                joliet.claim(joliet_name(name, is_folder, 0),
                             [&](int64_t s) { return joliet_retry_parts(name, is_folder, s); }),
                udf.claim(udf_name(name, 0), [&](int64_t s) { return udf_retry_parts(name, s); })};
            add_child(folder, *child, given);
            const int32_t records = record_count(*child);
            folder.iso.sorted.emplace_back(std::move(given.iso), records);
            folder.joliet.sorted.emplace_back(std::move(given.joliet), records);
        }
    } catch (const Error&) {
        return false;  // no name left: the writer says so
    }
    // The names were claimed in listing order, but records are written in identifier order.
    std::sort(folder.iso.sorted.begin(), folder.iso.sorted.end());
    std::sort(folder.joliet.sorted.begin(), folder.joliet.sorted.end());
    folder.valid = true;
    return true;
}

void SizeModel::pack(Folder& folder) {
    compact(folder.iso.sorted, folder.iso.gone);
    compact(folder.joliet.sorted, folder.joliet.gone);
    // Departures and arrivals both clear this flag, so unchanged folders keep their sector counts
    // from one size() to the next.
    if (folder.packed) return;
    folder.iso.sectors = packed_sectors(folder.iso.sorted, iso_record_size);
    folder.joliet.sectors = packed_sectors(folder.joliet.sorted, joliet_record_size);
    folder.packed = true;
}

// Finds the folders reachable from the root and their depths, using its own stack instead of
// recursion. The new entries are not valid, so size() works each of them out. On failure the map
// stays incomplete and the next size() tries again.
bool SizeModel::walk(const ImageProject& project) {
    folders_.clear();
    left_folders_.clear();
    std::vector<int32_t> pending{kRoot};
    folders_[kRoot].depth = 0;
    while (!pending.empty()) {
        const int32_t id = pending.back();
        pending.pop_back();
        const int32_t depth = folders_[id].depth;
        for (int32_t child_id : project.nodes[id].children) {
            const ProjectNode* child = project.find_node(child_id);
            if (!child) return false;
            if (!child->is_folder) continue;
            // This also stops a cycle, since a folder that leads back to one already met, the root
            // included, is refused.
            if (!folders_.try_emplace(child_id).second) return false;  // a folder listed twice
            folders_[child_id].depth = depth + 1;
            pending.push_back(child_id);
        }
    }
    complete_ = true;
    return true;
}

void SizeModel::joined(const ProjectNode& node) {
    if (!complete_) return;
    auto parent = folders_.find(node.parent);
    if (parent == folders_.end()) {
        // A parent that is not in the map means the map no longer matches the tree, so the next
        // size() walks it again.
        complete_ = false;
        return;
    }
    // Copied now because adding an entry below may rehash the map and invalidate the iterator. For
    // the same reason the parent is looked up again afterwards.
    const int32_t depth = parent->second.depth;
    // A renamed folder keeps what it had; a new one (also one whose id a
    // failed add gave back) is worked out at the next size.
    if (node.is_folder) {
        auto [own, made] = folders_.try_emplace(node.id);
        // A known id whose child count differs cannot be trusted to be the same folder, so its
        // totals are dropped.
        if (!made && own->second.children != static_cast<int64_t>(node.children.size())) own->second = Folder{};
        own->second.depth = depth + 1;
    }
    Folder& folder = folders_[node.parent];
    if (!folder.valid) return;
    Plain plain{iso_name(node.name, node.is_folder, 0), joliet_name(node.name, node.is_folder, 0),
                udf_name(node.name, 0)};
    // Departed names must be removed first. Otherwise a file given back its old name would seem to
    // collide with itself, or its new record would be removed with the old one.
    compact(folder.iso.sorted, folder.iso.gone);
    compact(folder.joliet.sorted, folder.joliet.gone);
    const uint64_t joliet_hash = folded_hash(plain.joliet);
    const uint64_t udf_hash = folded_hash(plain.udf);
    // A collision can change the numbering of siblings too, so the folder is reset and counted in
    // full at the next size().
    if (!folder.clean || holds(folder.iso.sorted, plain.iso) || folder.joliet_folded.holds(joliet_hash) ||
        folder.udf_folded.holds(udf_hash)) {
        const int32_t kept_depth = folder.depth;
        folder = Folder{};
        folder.depth = kept_depth;
        return;
    }
    folder.joliet_folded.insert(joliet_hash);
    folder.udf_folded.insert(udf_hash);
    add_child(folder, node, plain);
    const int32_t records = record_count(node);
    insert_sorted(folder.iso.sorted, std::move(plain.iso), records);
    insert_sorted(folder.joliet.sorted, std::move(plain.joliet), records);
    folder.packed = false;
}

void SizeModel::left(const ProjectNode& node) {
    if (!complete_) return;
    // A folder that leaves may come back under a new name (a rename), so
    // what it holds is only dropped once it is gone for good.
    if (node.is_folder) left_folders_.push_back(node.id);
    auto parent = folders_.find(node.parent);
    if (parent == folders_.end()) return;
    Folder& folder = parent->second;
    if (!folder.valid) return;
    // If one of the colliding names leaves, another may get its plain form back, so the totals
    // cannot simply be reduced.
    if (!folder.clean) {
        const int32_t kept_depth = folder.depth;
        folder = Folder{};
        folder.depth = kept_depth;
        return;
    }
    Plain plain{iso_name(node.name, node.is_folder, 0), joliet_name(node.name, node.is_folder, 0),
                udf_name(node.name, 0)};
    folder.joliet_folded.erase(folded_hash(plain.joliet));
    folder.udf_folded.erase(folded_hash(plain.udf));
    remove_child(folder, node, plain);
    // The records stay in the sorted lists for now; removing many files then costs one pass in
    // compact() instead of a shift of the list for each.
    folder.iso.gone.push_back(std::move(plain.iso));
    folder.joliet.gone.push_back(std::move(plain.joliet));
    folder.packed = false;
}

std::optional<int64_t> SizeModel::size(const ImageProject& project, int32_t flags) {
    for (int32_t id : left_folders_) {
        // Folders that were renamed still have a live node and keep their entry; those that are
        // gone lose it before the count below is compared.
        if (!project.find_node(id)) folders_.erase(id);
    }
    left_folders_.clear();
    // Tables built or changed by hand (tests, fuzzers) show as a count of
    // folders or children that no longer matches; they are walked again.
    size_t live_folders = 0;
    for (size_t id = 1; id < project.nodes.size(); ++id) {
        if (project.nodes[id].alive && project.nodes[id].is_folder) ++live_folders;
    }
    if (complete_ && live_folders != folders_.size()) complete_ = false;
    if (!complete_ && !walk(project)) return std::nullopt;

    if ((flags & (kFsIso9660 | kFsUdf)) == 0) flags |= kFsIso9660;
    if (flags & kFsJoliet) flags |= kFsIso9660;
    const bool joliet = (flags & kFsJoliet) != 0;
    const bool udf = (flags & kFsUdf) != 0;

    int64_t udf_blocks = kUdfFirstEntryBlock + 1;  // the root's File Entry
    int64_t iso_table = kRootTableRecord;
    int64_t joliet_table = kRootTableRecord;
    int64_t iso_sectors = 0;
    int64_t joliet_sectors = 0;
    int64_t file_sectors = 0;
    for (auto& [id, folder] : folders_) {
        const ProjectNode* self = project.find_node(id);
        if (!self || !self->is_folder) {
            complete_ = false;
            return std::nullopt;
        }
        if (folder.depth > kMaxFolderDepth) return std::nullopt;
        // Catches children added or removed without joined() or left(), as long as their number
        // changed.
        if (folder.valid && folder.children != static_cast<int64_t>(self->children.size())) folder.valid = false;
        if (!folder.valid && !work_out(project, id, folder)) return std::nullopt;
        if (udf && folder.too_large_for_udf > 0) return std::nullopt;
        pack(folder);
        // Each child takes one block for its File Entry, and the folder's own identifiers take
        // whole blocks: 3 children whose identifiers fit one block add 4. The root is no one's
        // child, hence its block in the starting value.
        udf_blocks += folder.children + sectors_for(folder.udf_bytes);
        iso_table += folder.iso_table;
        joliet_table += folder.joliet_table;
        iso_sectors += folder.iso.sectors;
        joliet_sectors += folder.joliet.sectors;
        file_sectors += folder.file_sectors;
    }
    if (folders_.size() > kMaxPathTableFolders) return std::nullopt;

    if (project.boot_entries.size() > kMaxCatalogEntries) return std::nullopt;
    const bool boot = !project.boot_entries.empty();
    // Primary descriptor, optional boot and Joliet descriptors, then the terminator: the next free
    // sector is 18 for plain ISO 9660 and 20 with both extras.
    int64_t next = kFirstDescriptorSector + 1 + (boot ? 1 : 0) + (joliet ? 1 : 0) + 1;
    // With UDF the fixed position of its partition replaces the descriptor count instead of adding
    // to it.
    if (udf) next = kUdfPartitionStart + udf_blocks;
    // Path tables are written twice, once in each byte order.
    next += 2 * sectors_for(iso_table) + iso_sectors;
    if (joliet) next += 2 * sectors_for(joliet_table) + joliet_sectors;
    if (boot) {
        ++next;  // the catalog
        for (const BootEntry& entry : project.boot_entries) {
            // An entry that points at a node boots from a file whose data is already in
            // file_sectors; only images from outside the project need sectors of their own.
            if (entry.node_id == 0) next += sectors_for(outside_boot_image_size(entry));
        }
    }
    next += file_sectors;
    const int64_t total = next + kTrailingSectors + (udf ? 1 : 0);
    if (total > kMaxImageSectors) return std::nullopt;
    return total * kSectorSize;
}

}  // namespace qvx
