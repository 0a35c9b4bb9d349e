// The El Torito pieces of an image's write sequence: the boot record, the
// catalog, the boot images outside the tree and the boot info tables.
#pragma once

#include "image_writer.h"
#include "project_node.h"

#include <cstdint>
#include <vector>

namespace qvx {

class DiskFile;
struct Progress;
struct SectorWriter;

// The images of the writer's boot placements as items, read the way file
// items are, in placement order; each must still be the size its placement
// was given. Also fills writer.boot_system_types.
std::vector<ProjectNode> prepare_boot_images(ImageWriter& writer);

// The boot record volume descriptor, at boot_record_lba.
void write_boot_record_sector(const ImageWriter& writer, SectorWriter& out);
// The catalog at catalog_lba, then each boot placement's image at its LBA.
void write_boot_area(ImageWriter& writer, SectorWriter& out, const std::vector<ProjectNode>& images);

// The first boot entry that asks for a boot info table in this tree file,
// when the file is no larger than a table is patched into; else null.
const BootEntry* patching_entry(const ImageWriter& writer, const WriterNode& node);
// The item's content at the output's position with the boot info table
// of an image at `lba` written into it. The content is read twice, in
// pieces: the table's checksum covers all of it.
void copy_patched_content(ImageWriter& writer, const ProjectNode& item, int64_t lba, DiskFile& out,
                          Progress& progress);

}  // namespace qvx
