// The names of a FAT folder's entries: the 8.3 short name every entry has,
// unique in its folder, and the long-name entries in front of it that
// carry the real name in UTF-16.
#pragma once

#include "engine/core/folder_idents.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvx {

using ShortName = std::array<uint8_t, 11>;  // 8 bytes of base, 3 of extension, blank-padded

// The short form a name starts from: upper-cased, blanks and inner periods
// dropped, every character a short name cannot hold as '_', cut to 8 and 3.
struct ShortBasis {
    std::string base;
    std::string ext;
    // The name is its own short name: no long-name entries are needed.
    bool exact = false;
    // Something was lost on the way (more than case), so the short name
    // must carry a "~N" tail to show that it is not the name.
    bool numbered = false;
};
ShortBasis short_basis(std::u16string_view name);

// The short names given in one folder. Names that are their own short
// names are claimed first, so that a made-up "~N" form never takes one.
class FolderShortNames {
public:
    ShortName claim(const ShortBasis& basis);

private:
    FolderIdents<std::string> idents_;
};

// "BASE.EXT" or "BASE" as the 11 bytes of an entry.
ShortName short_name_bytes(std::string_view display);

// The checksum each long-name entry holds of the short name it belongs to.
uint8_t short_name_checksum(const ShortName& name);

// Entries of 13 UTF-16 units each.
size_t long_entry_count(std::u16string_view name);
// The long-name entries of a name, last part first, as they precede the
// short entry: long_entry_count(name) x 32 bytes.
void put_long_entries(uint8_t* out, std::u16string_view name, uint8_t checksum);

}  // namespace qvx
