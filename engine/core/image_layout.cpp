#include "image_layout.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace qvx {

namespace {

constexpr int64_t kScanBytes = 8 * 1024 * 1024;
constexpr unsigned char kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Bytes of the data file, taken from the scanned head of the file when it
// holds them, so that a scan over many false descriptors stays in memory.
struct ByteSource {
    DiskFile& file;
    int64_t size = 0;
    const unsigned char* head = nullptr;
    int64_t head_size = 0;

    // False when any of the bytes lies outside the file.
    bool read(int64_t position, unsigned char* out, size_t count) {
        const auto n = static_cast<int64_t>(count);
        if (position < 0 || n > size || position > size - n) return false;
        if (position + n <= head_size) std::memcpy(out, head + position, count);
        else file.read_at(position, out, count);
        return true;
    }
};

bool has_sync_field(uint32_t raw_sector_size) { return raw_sector_size == 2352 || raw_sector_size == 2448; }

bool probe(ByteSource& source, const ImageLayout& layout) {
    const int64_t raw = layout.raw_sector_size;
    const int64_t user = layout.user_data_offset;
    if (layout.start_offset > std::numeric_limits<int64_t>::max() - 18 * raw - user) return false;
    const bool synced = has_sync_field(layout.raw_sector_size);
    for (int64_t sector : {16, 17}) {
        const int64_t sector_start = layout.start_offset + sector * raw;
        unsigned char bytes[8];
        if (!source.read(sector_start + user, bytes, sizeof bytes)) return false;
        bool descriptor = is_volume_descriptor(bytes);
        // Sector 17 of a volume is a descriptor too (the terminator at the
        // least). Only a raw layout, whose sync fields vouch for it, may
        // take a zero byte there instead: under the plain or the 2336 layout
        // a raw image's EDC or subchannel bytes would pass for one.
        if (!descriptor && (sector == 16 || !synced || bytes[0] != 0)) return false;
        if (synced) {
            unsigned char sync[sizeof kSync];
            if (!source.read(sector_start, sync, sizeof sync) || std::memcmp(sync, kSync, sizeof kSync) != 0)
                return false;
        }
    }
    return true;
}

}  // namespace

bool is_volume_descriptor(const unsigned char* b) {
    if (b[6] != 1) return false;
    if (std::memcmp(b + 1, "CD001", 5) == 0) return b[0] == 0 || b[0] == 1 || b[0] == 2 || b[0] == 255;
    if (b[0] != 0) return false;
    return std::memcmp(b + 1, "BEA01", 5) == 0 || std::memcmp(b + 1, "NSR02", 5) == 0 ||
           std::memcmp(b + 1, "NSR03", 5) == 0;
}

bool probe_image_layout(DiskFile& file, int64_t file_size, const ImageLayout& layout) {
    ByteSource source{file, file_size};
    return probe(source, layout);
}

std::optional<ImageLayout> find_image_layout(DiskFile& file, int64_t file_size, int64_t hint) {
    ByteSource source{file, std::max<int64_t>(file_size, 0)};
    if (hint >= 0) {
        for (const LayoutCandidate& c : kLayoutCandidates) {
            ImageLayout layout{hint, c.raw_sector_size, c.user_data_offset};
            if (probe(source, layout)) return layout;
        }
    }
    const auto length = static_cast<size_t>(std::min(source.size, kScanBytes));
    auto head = std::make_unique_for_overwrite<unsigned char[]>(length);
    file.read_at(0, head.get(), length);
    source.head = head.get();
    source.head_size = static_cast<int64_t>(length);
    for (size_t i = 0; i + 8 <= length; ++i) {
        const unsigned char* b = head.get() + i;
        if (b[1] != 'C' && b[1] != 'B') continue;
        if (std::memcmp(b + 1, "CD001", 5) != 0 && std::memcmp(b + 1, "BEA01", 5) != 0) continue;
        if (!is_volume_descriptor(b)) continue;
        for (const LayoutCandidate& c : kLayoutCandidates) {
            int64_t start = static_cast<int64_t>(i) - 16 * int64_t{c.raw_sector_size} - c.user_data_offset;
            if (start < 0) continue;
            ImageLayout layout{start, c.raw_sector_size, c.user_data_offset};
            if (probe(source, layout)) return layout;
        }
    }
    return std::nullopt;
}

}  // namespace qvx
