// The image files that may be written raw onto a disk: those whose bytes
// are the disk's bytes.
#pragma once

#include "../core/disk_file.h"

#include <cstdint>
#include <string>

namespace qvx {

struct PlainImage {
    DiskFile file;
    int64_t size = 0;
};

// Opens a regular file holding a plain image: 2048-byte sectors (ISO, IMG)
// or no disc image container at all (a disk image). Refused with -3: a name
// that is not a regular file (a device node would slip past the check of
// the disk that holds the image) and an empty file; with -8: cue sheets,
// MDS and CCD descriptors, NRG images and images of raw 2336-, 2352- or
// 2448-byte sectors, whose bytes are no disk's.
PlainImage open_plain_image(const std::u16string& path);

}  // namespace qvx
