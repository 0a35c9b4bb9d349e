// Our BIOS boot program (assembled from boot_code.S at build time) and its
// placement into sector 0 of a disk whose table we wrote.
#pragma once

#include "partition_table.h"

#include <cstddef>
#include <cstdint>

namespace qvx {

// At most 440 bytes; made from boot_code.S by the build.
extern const uint8_t kBootProgram[];
extern const size_t kBootProgramSize;

// Puts the program over bytes 0-439 of `sector` (the rest of that range
// zeroed) after checking that bytes 440-511 still hold `table_sector`'s,
// the sector 0 we wrote: a table someone else wrote since is not ours to
// start. Throws -5 and leaves `sector` alone when they differ.
void place_boot_program(uint8_t* sector, size_t sector_size, const uint8_t* table_sector);

}  // namespace qvx
