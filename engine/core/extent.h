// A run of an item's content inside the source image.
#pragma once

#include <cstdint>

namespace qvx {

// Both in bytes of the source image's 2048-byte user data. A negative offset
// stands for a run of zero bytes of that length (sparse parts, for example).
struct Extent {
    int64_t offset = 0;
    int64_t length = 0;
};

}  // namespace qvx
