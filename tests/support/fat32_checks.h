// FAT32 volumes made by the engine in sparse files, and their checks by
// dosfstools and mtools.
#pragma once

#include "engine/devices/fat32_plan.h"
#include "engine/devices/fat32_sink.h"
#include "tests/support/peer_tools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qvx::test {

// A sparse file of `size` bytes formatted by format_fat32 with the plan of
// that size, sector size and label; the plan comes back.
Fat32Plan format_sparse_fat32(const std::filesystem::path& image, int64_t size, uint32_t bytes_per_sector,
                              const std::u16string& label);

// fsck.fat -n -v: success only when it exits 0 and finds nothing to mend.
::testing::AssertionResult fsck_fat_clean(const std::filesystem::path& image);

// An mtools command on the image ("mdir", "mcopy", ...): "-i" and the image
// come first, then the arguments; the geometry check that mtools makes
// against floppy-like sizes is off.
ToolRun run_mtools(const std::string& tool, const std::filesystem::path& image, const std::vector<std::string>& args);

// The label as mlabel -s shows it, blanks at the end dropped.
std::string mlabel_of(const std::filesystem::path& image);

// Whether sector 0 of the file ends in the boot signature and names FAT32:
// what every reader checks before it takes the file for a volume.
bool has_fat32_boot_sector(const std::filesystem::path& image);

// A sink that records every write before passing it on, and fails the one
// numbered `fail_at` (from 0) with EIO, as a disk that stops answering.
struct RecordingSink {
    struct Write {
        int64_t offset;
        size_t count;
        bool aligned;  // the buffer starts on a page
        std::u16string text;
    };
    explicit RecordingSink(Fat32Sink target, int fail = -1) : inner(target), fail_at(fail) {}
    Fat32Sink inner;
    int fail_at;
    std::vector<Write> writes;

    Fat32Sink sink();
};

}  // namespace qvx::test
