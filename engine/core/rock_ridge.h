// The Rock Ridge entries of an ISO 9660 directory record's system use area
// that the tree reader needs: the name (NM) and the relocation of deep
// folders (CL, RE).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvx {

struct RockRidgeEntries {
    std::string name;      // the NM entries' bytes, concatenated
    bool has_name = false;
    bool relocated_child = false;  // CL: the folder stands at child_lba
    int64_t child_lba = 0;
    bool relocated_here = false;   // RE: this folder was moved here from deeper down
};

// The entries of the record from the start of its system use area plus the
// SP entry's skip; continuation areas (CE) are not followed.
RockRidgeEntries read_rock_ridge(const uint8_t* record, size_t record_length, size_t identifier_length,
                                 size_t susp_skip);

// The SP entry that opens the system use area of the root's first record:
// its skip length, or -1 when there is none.
int susp_skip_of_root(const uint8_t* record, size_t record_length);

}  // namespace qvx
