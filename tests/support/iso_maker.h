// Plain ISO 9660 and UDF images made by the peer tools from a small tree,
// the source of every reader fixture.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qvx::test {

// A small tree of folders and files of pattern bytes, one of them larger
// than 64 sectors so that reads cross the readers' buffer sizes.
void make_sample_tree(const std::filesystem::path& folder);

enum class IsoTool { Xorriso, Genisoimage };

// A plain ISO 9660 image of the folder with Joliet and Rock Ridge, volume
// label "QVX_TEST", extra arguments added before the folder. Call
// QVX_REQUIRE_TOOL for the tool first.
::testing::AssertionResult make_plain_iso(const std::filesystem::path& tree, const std::filesystem::path& iso,
                                          IsoTool tool = IsoTool::Xorriso,
                                          const std::vector<std::string>& extra_args = {});

// An empty UDF-only image of 2048-byte blocks from mkudffs.
::testing::AssertionResult make_udf_image(const std::filesystem::path& image, uint32_t blocks = 4096,
                                          const std::string& label = "QVX_UDF");

struct SampleImages {
    std::vector<uint8_t> iso;          // xorriso, with Joliet and Rock Ridge; over 64 sectors
    std::vector<uint8_t> genisoimage;  // the same tree by genisoimage
    std::vector<uint8_t> udf;          // UDF only, from mkudffs
};

// Images of make_sample_tree, made once per test program; call
// QVX_REQUIRE_TOOL for xorriso, genisoimage and mkudffs first.
const SampleImages& sample_images();

}  // namespace qvx::test
