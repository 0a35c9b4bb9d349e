// Reading the file systems of an opened image: the ISO 9660 tree (Joliet,
// or the primary one with Rock Ridge names), the UDF tree, the choice
// between them, and the El Torito boot entries.
#pragma once

#include "el_torito.h"
#include "fs_node.h"
#include "image_source.h"
#include "progress.h"

#include <optional>
#include <string>
#include <vector>

namespace qvx {

struct ImageFsInfo {
    FsNode root;                  // a folder
    std::u16string label;
    std::u16string file_systems;  // "UDF 1.02 + ISO9660 + Joliet", ...
    std::vector<CatalogEntry> boot_entries;
    bool has_iso = false;  // an ISO 9660 primary or Joliet descriptor was found
    bool has_udf = false;  // a UDF tree was read
};

// Fails with -5 when the image holds no readable file system; cancellation
// (-2) and read failures of the ISO 9660 side propagate.
ImageFsInfo read_image_fs(ImageSource& source, Progress& progress);

// The ISO 9660 side of an image as it was read.
struct IsoSide {
    FsTree tree;                  // its label is the ISO tree's own
    std::u16string primary_label;
    bool joliet_found = false;
    bool rock_ridge = false;      // Rock Ridge names were read
};

// The tree an image opens with, its label and the description of its file
// systems; the larger tree wins, the UDF one on a tie of bytes unless the
// ISO 9660 tree has more files.
ImageFsInfo combine_trees(std::optional<IsoSide> iso, std::optional<FsTree> udf);

// Fills the sizes and boot info table flags of entries read from a
// catalog, from the files of the chosen tree where a boot image is one.
void size_boot_entries(ImageSource& source, const FsNode& root, std::vector<CatalogEntry>& entries);

}  // namespace qvx
