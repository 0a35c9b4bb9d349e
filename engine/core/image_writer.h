// The context of one image build: the node table with every identifier and
// order, the sectors the layout gives each structure, and the values every
// volume date and size field is taken from.
#pragma once

#include "boot_entry.h"
#include "project_node.h"
#include "writer_node.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvx {

class DiskFile;
class ImageProject;
struct Progress;
struct SectorWriter;

// File-system flags of a build.
constexpr int32_t kFsIso9660 = 1;
constexpr int32_t kFsJoliet = 2;
constexpr int32_t kFsUdf = 4;

// The two trees that share the ISO 9660 structures: the primary one and the
// Joliet one. The values are also the descriptor kinds (0 PVD, 1 SVD).
enum class DirTree : int32_t { Iso = 0, Joliet = 1 };

// A path table in little-endian (L) or big-endian (M) byte order.
enum class PathTableOrder : int32_t { L = 0, M = 1 };

// A boot image that is not one of the tree's files.
struct BootPlacement {
    int64_t entry_index = 0;
    int64_t lba = 0;
    int64_t size = 0;  // bytes
};

struct ImageWriter {
    ImageProject* project = nullptr;
    int32_t flags = 0;
    bool udf = false;
    bool joliet = false;
    std::vector<WriterNode> nodes;  // index 0 is the root
    std::vector<BootEntry> boot_entries;
    std::vector<BootPlacement> boot_placements;
    std::vector<uint8_t> boot_system_types;
    std::vector<int32_t> iso_folders;     // path-table order
    std::vector<int32_t> joliet_folders;  // path-table order
    int64_t extent_size = 0;  // result of a sizing pass of write_folder_extent
    int64_t iso_path_table_size = 0;
    int64_t joliet_path_table_size = 0;
    int64_t pvd_lba = 16;
    int64_t boot_record_lba = 0;
    int64_t svd_lba = 0;
    int64_t terminator_lba = 0;
    int64_t vrs_lba = 0;
    int64_t iso_path_l_lba = 0;
    int64_t iso_path_m_lba = 0;
    int64_t joliet_path_l_lba = 0;
    int64_t joliet_path_m_lba = 0;
    int64_t catalog_lba = 0;
    int64_t data_end_lba = 0;
    int64_t end_anchor_lba = 0;
    int64_t total_sectors = 0;
    uint32_t udf_partition_length = 0;
    int32_t file_count = 0;
    int32_t folder_count = 0;
    int64_t next_unique_id = 0;
    // Taken once when the build starts; every volume date and every "now"
    // comes from it, so one project and one clock give the same bytes.
    int64_t recording_time = 0;

    // Appends the subtree of the folder at `folder` (its children in listing
    // order, each child folder's subtree right after it) with identifiers
    // unique per folder in each file system. Call as (0, 0) once nodes[0]
    // holds the root. Fails with -1 for a folder more than 200 levels below
    // the root and with -8 for more folders than a path table can number.
    void build_nodes(int32_t folder, int32_t depth);

    // Folder indices breadth first, each folder's child folders in the
    // tree's identifier order; a folder's path-table number is its position
    // plus 1.
    std::vector<int32_t> path_table_order(DirTree tree) const;

    // The directory extent of a folder, zero-filled to whole sectors. With
    // `sizing` nothing is kept: the result is empty and extent_size says how
    // long the extent will be.
    std::vector<uint8_t> write_folder_extent(int32_t folder, DirTree tree, bool sizing);

    // Gives every structure and every file its sectors; writes nothing.
    // Fails before anything is written: a file too large for UDF, a boot
    // image that is gone or changed, an image over 8 TB.
    void layout();
    // The whole image from byte 0 of the file, front to back. A null
    // progress is silent.
    void write(DiskFile& file, Progress* progress);
    void write_all(SectorWriter& out, Progress* progress);
    // The part of the sequence ahead of the file data: the descriptors, the
    // UDF volume, both trees, the boot catalog and the boot images.
    void write_structures(SectorWriter& out);
    // A file's data at out.lba, zeros to the end of its last sector.
    void write_file(SectorWriter& out, const WriterNode& node, Progress* progress);
    // The same for any item (a file, a boot image), copied in pieces; with
    // `patch`, the boot info table of its place is written into it.
    void write_content(SectorWriter& out, const ProjectNode& item, bool patch, Progress* progress);
};

// A writer as a build starts it: the normalised flags, the recording time
// taken from the clock, and the node table.
ImageWriter prepare_writer(ImageProject& project, int32_t flags);

// Lays out the project's image for the flags and, when a file is given,
// writes it there; returns the image size in bytes. Without a file only the
// layout runs. A null progress is silent.
int64_t build_image(ImageProject& project, DiskFile* file, int32_t flags, Progress* progress);

// The project's volume label, or "CDROM" when it is empty; a lone
// surrogate in it becomes '_'.
std::u16string image_label(const ImageWriter& writer);

// Unsigned order of the identifiers over their common length, the shorter
// one first when that part is equal.
bool iso_name_less(const ImageWriter& writer, int32_t a, int32_t b);
bool joliet_name_less(const ImageWriter& writer, int32_t a, int32_t b);

// The most folders the 16-bit parent numbers of a path table can describe.
constexpr size_t kMaxPathTableFolders = 65535;
// The volume space size is a 32-bit count of sectors.
constexpr int64_t kMaxImageSectors = 0xFFFFFFFF;
// Zero sectors after the last file's data, as readers of written discs expect.
constexpr int64_t kTrailingSectors = 150;
// The deepest a folder may lie below the root (its children one more).
constexpr int32_t kMaxFolderDepth = 200;

// The bytes a boot image outside the tree takes in the image. One read from
// disk must still have the size it had when it was set; fails otherwise.
int64_t outside_boot_image_size(const BootEntry& entry);

}  // namespace qvx
