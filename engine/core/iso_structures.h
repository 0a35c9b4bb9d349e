// The byte images of the ISO 9660 and Joliet structures: volume
// descriptors, path tables and directory extents, made from the writer's
// node table and the sectors the layout gave it.
#pragma once

#include "image_writer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

struct SectorWriter;

// The program's name where a volume names the program that made it.
inline constexpr std::string_view kApplicationIdentifier = "QUORVANTILEXIS";
// The largest piece of a file one directory record can describe: the
// largest 32-bit length that is a whole number of sectors.
constexpr int64_t kMaxExtentPiece = 0xFFFFF800;

// Directory record flags.
constexpr uint8_t kRecordHidden = 0x01;
constexpr uint8_t kRecordDirectory = 0x02;
constexpr uint8_t kRecordNotFinal = 0x80;

// A directory extent under construction. In sizing mode only the position
// moves.
struct DirExtent {
    std::vector<uint8_t> bytes;
    int64_t position = 0;
    bool sizing = false;
    int64_t now = 0;  // the time given to records whose time is unknown
};

// Appends one record, first moving to the next sector when the record
// would cross into it.
void write_dir_record(DirExtent& extent, int64_t lba, int64_t length, uint8_t flags, int64_t time,
                      std::string_view identifier);

// One record per folder of `order`, with the extents and the parents'
// path-table numbers the layout stored in the nodes.
std::vector<uint8_t> write_path_table(const ImageWriter& writer, const std::vector<int32_t>& order, DirTree tree,
                                      PathTableOrder byte_order);

// The Primary (Iso) or the Joliet Supplementary (Joliet) Volume Descriptor.
void write_volume_descriptor(const ImageWriter& writer, SectorWriter& out, DirTree tree);

// A node's identifier as its records carry it: ISO bytes, or Joliet units
// in UCS-2 big-endian.
std::string record_identifier(const WriterNode& node, DirTree tree);

}  // namespace qvx
