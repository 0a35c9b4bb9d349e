/*
 * Overwrites a sector's code area with the boot program, once its table area matches the expected
 * one.
 */
#include "boot_code.h"

#include "../core/error.h"

#include <cstring>

namespace qvx {

void place_boot_program(uint8_t* sector, size_t sector_size, const uint8_t* table_sector) {
    // The size test comes first, so memcmp cannot read past a short sector.
    if (sector_size < kMbrTableEnd ||
        std::memcmp(sector + kMbrTableStart, table_sector + kMbrTableStart, kMbrTableEnd - kMbrTableStart) != 0) {
        throw_error(ErrorCode::InvalidData,
                    localized(u"The partition table on the disk is no longer the one written; the boot code was "
                              u"left out.",
                              u"Bảng phân vùng trên ổ không còn là bảng vừa ghi; đã bỏ qua mã khởi động."));
    }
    // Clears old code that a shorter program would leave behind it.
    std::memset(sector, 0, kMbrTableStart);
    std::memcpy(sector, kBootProgram, kBootProgramSize);
}

}  // namespace qvx
