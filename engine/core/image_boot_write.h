// The El Torito pieces of an image's write sequence: the boot record, the
// catalog, the boot images outside the tree and the boot info tables.
#pragma once

#include "image_writer.h"

#include <cstdint>
#include <vector>

namespace qvx {

struct SectorWriter;

// The images of the writer's boot placements, in placement order, each
// exactly its placement's size; also fills writer.boot_system_types.
std::vector<std::vector<uint8_t>> load_boot_images(ImageWriter& writer);

// The boot record volume descriptor, at boot_record_lba.
void write_boot_record_sector(const ImageWriter& writer, SectorWriter& out);
// The catalog at catalog_lba, then each boot placement at its LBA.
void write_boot_area(const ImageWriter& writer, SectorWriter& out, std::vector<std::vector<uint8_t>>& images);

// The first boot entry that asks for a boot info table in this tree file,
// when the file is small enough to be patched in memory; else null.
const BootEntry* patching_entry(const ImageWriter& writer, const WriterNode& node);
// The file's whole content with the boot info table patched in, at out.lba.
void write_patched_file(ImageWriter& writer, SectorWriter& out, const WriterNode& node);

}  // namespace qvx
