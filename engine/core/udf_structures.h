// The UDF 1.02 volume an image carries beside its ISO 9660 tree: the
// volume descriptors, the integrity sequence, the file set, and a File
// Entry per file and folder over the same data sectors.
#pragma once

#include "image_writer.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace qvx {

struct SectorWriter;

// Where the UDF structures of an image lie, in sectors.
constexpr int64_t kUdfMainSequence = 32;
constexpr int64_t kUdfReserveSequence = 48;
constexpr int64_t kUdfSequenceLength = 16;  // sectors given to each sequence
constexpr int64_t kUdfIntegritySequence = 64;
constexpr int64_t kUdfAnchorSector = 256;
constexpr int64_t kUdfPartitionStart = 257;
// Partition blocks 0 and 1: the File Set Descriptor and its terminator.
constexpr int32_t kUdfFirstEntryBlock = 2;
// The root has unique id 0; ids below 16 are kept for the volume itself.
constexpr int64_t kUdfFirstUniqueId = 16;

// The largest piece one allocation descriptor holds (a 30-bit length in
// whole blocks), and how many descriptors fit in a File Entry's sector.
constexpr int64_t kUdfMaxPiece = 0x3FFFF800;
constexpr int64_t kUdfMaxPieces = 234;

// File characteristics of a File Identifier Descriptor.
constexpr uint8_t kFidHidden = 0x01;
constexpr uint8_t kFidDirectory = 0x02;
constexpr uint8_t kFidParent = 0x08;

// The bytes a File Identifier Descriptor takes with this identifier,
// padding included: 40 for the empty one.
int64_t udf_fid_length(std::u16string_view identifier);
// The byte count of a folder's directory data: its parent entry, then one
// entry per child, back to back.
int64_t udf_directory_size(const ImageWriter& writer, const WriterNode& folder);

// A folder's directory data under construction; first_block is the
// partition block its byte 0 lies in.
struct UdfDirectory {
    std::vector<uint8_t> bytes;
    int64_t position = 0;
    int64_t first_block = 0;
};

// Appends one File Identifier Descriptor pointing to `target`.
void write_udf_fid(UdfDirectory& directory, const WriterNode& target, uint8_t characteristics,
                   std::u16string_view identifier);
// A folder's directory data, zero-filled to whole blocks.
std::vector<uint8_t> write_udf_directory(const ImageWriter& writer, int32_t folder);

// The Anchor Volume Descriptor Pointer at `sector`.
void write_udf_avdp(const ImageWriter& writer, SectorWriter& out, int64_t sector);
// The six sectors of a Volume Descriptor Sequence from `first`.
void write_udf_vds(const ImageWriter& writer, SectorWriter& out, int64_t first);
// The Logical Volume Integrity Descriptor and its terminator.
void write_udf_integrity(const ImageWriter& writer, SectorWriter& out);
// The File Set Descriptor and its terminator, partition blocks 0 and 1.
void write_udf_fsd(const ImageWriter& writer, SectorWriter& out);
// One sector: the File Entry of a file or folder.
void write_udf_file_entry(const ImageWriter& writer, SectorWriter& out, const WriterNode& node);

}  // namespace qvx
