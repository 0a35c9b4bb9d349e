// ISO images made by the peer tools with exactly the options a test gives,
// and the trees read from them as path lists beside the tools' own listings.
#pragma once

#include "engine/core/fs_node.h"
#include "engine/core/image_fs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qvx::test {

// 2021-03-04 05:06:07 UTC, the time every fixture tree is given.
constexpr int64_t kFixtureUnixTime = 1614834367;
constexpr int64_t kFixtureFiletime = (kFixtureUnixTime + 11644473600LL) * 10000000LL;

// Gives every file and folder below the folder, and the folder, the fixture time.
void set_fixture_times(const std::filesystem::path& folder);

// Runs "xorriso -as mkisofs" or genisoimage with the arguments, then -o and
// the image, then the tree (after set_fixture_times).
::testing::AssertionResult make_iso_with(const std::string& tool, const std::filesystem::path& tree,
                                         const std::filesystem::path& iso, const std::vector<std::string>& args);

// The same through a FIFO whose reader leaves runs of zeros as holes, so
// that an image of a large sparse file takes no room on disk.
::testing::AssertionResult make_sparse_iso_with(const std::string& tool, const std::filesystem::path& tree,
                                                const std::filesystem::path& iso,
                                                const std::vector<std::string>& args);

// Opens the image and reads its file systems; failures are engine Errors.
ImageFsInfo read_fs(const std::filesystem::path& image);

// "/docs/notes.bin" for every item below the root, sorted.
std::vector<std::string> fs_paths(const FsNode& root);
// The item at a path such as "/docs/notes.bin", or null.
const FsNode* fs_find(const FsNode& root, const std::string& path);

// The paths `isoinfo -f` lists with the options ("-J", "-R" or none), as
// they stand, sorted.
std::vector<std::string> isoinfo_paths(const std::filesystem::path& iso, const std::vector<std::string>& options);
// The paths `xorriso -indev X -find /` lists, sorted, without the root.
std::vector<std::string> xorriso_paths(const std::filesystem::path& iso);
// The lines of `xorriso -indev X -report_el_torito plain` that begin with
// "El Torito boot img :", the column heads left out.
std::vector<std::string> xorriso_boot_lines(const std::filesystem::path& iso);

}  // namespace qvx::test
