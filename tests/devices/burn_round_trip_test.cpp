// An image written by the engine, burned with verification to a simulated
// DVD+R and CD-R, copied back from the disc, equal byte for byte and
// accepted by xorriso, isoinfo and 7z; 7z extracts the copy's trees as the
// folder they were made from.
#include "engine/devices/burn_image.h"
#include "engine/devices/read_disc.h"

#include "engine/core/image_project.h"
#include "tests/support/image_checks.h"
#include "tests/support/iso_test_writer.h"
#include "tests/support/optical_jobs.h"
#include "tests/support/peer_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qvx {
namespace {

namespace fs = std::filesystem;
namespace p = test::profile;

class BurnRoundTripTest : public test::OpticalJobTest {
protected:
    void make(const std::string& relative, size_t size) {
        const fs::path path = tmp / "src" / relative;
        fs::create_directories(path.parent_path());
        test::write_file(path, test::pattern_bytes(size, static_cast<uint32_t>(size + relative.size())));
        paths.push_back("/" + relative);
    }
    std::vector<std::string> paths;
};

TEST_F(BurnRoundTripTest, BurnedAndCopiedBackUnchanged) {
    QVX_REQUIRE_TOOL("xorriso");
    QVX_REQUIRE_TOOL("isoinfo");
    QVX_REQUIRE_TOOL("7z");
    make("readme.txt", 100);
    make("docs/manual.pdf", 70000);
    make("Ünïcödé.txt", 3);
    make("media/large.bin", (3 << 20) + 11);
    ImageProject project;
    for (const auto& entry : fs::directory_iterator(tmp / "src")) project.add_path(1, test::u16(entry.path()), false);
    test::build_test_image(project, tmp / "image.iso", 7);
    const std::vector<uint8_t> iso = test::read_file(tmp / "image.iso");
    ASSERT_EQ(iso.size() % 2048, 0u);

    for (uint16_t profile : {p::kDvdPlusR, p::kCdR}) {
        SCOPED_TRACE(profile);
        drive.set_disc(test::blank_disc(profile));
        burn_image(u"/dev/sr0", test::u16(tmp / "image.iso"), QvxBurnOptions{0, 1, 0, 1}, progress);
        const fs::path copy = tmp / ("copy-" + std::to_string(profile) + ".iso");
        read_disc_to_image(u"/dev/sr0", test::u16(copy), progress);
        EXPECT_EQ(test::read_file(copy), iso);
        test::expect_sound_image(copy, {}, paths);
        test::expect_7z_extracts(copy, "iso", tmp / "src", tmp / ("joliet-" + std::to_string(profile)));
        test::expect_7z_extracts(copy, "udf", tmp / "src", tmp / ("udf-" + std::to_string(profile)));
    }
}

}  // namespace
}  // namespace qvx
