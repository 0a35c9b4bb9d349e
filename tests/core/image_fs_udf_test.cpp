// Reading whole images whose UDF tree the reader must find and choose.
#include "engine/core/image_fs.h"
#include "engine/core/image_source.h"
#include "engine/core/progress.h"

#include "tests/support/iso_maker.h"
#include "tests/support/peer_tools.h"
#include "tests/support/print_u16.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace qvx {
namespace {

// Makes images with external tools, opens them through ImageSource, and checks the flags, names
// and tree that read_image_fs returns. One image carries both file systems and the other only UDF.
// Each test asks for its tool before anything else and keeps its files in the fixture's temporary
// directory.
class ImageFsUdf : public test::TempDirTest {};

// Counts a node that is not a folder as 1 and adds the counts of its children, so a bare root
// folder gives 0.
int64_t count_files(const FsNode& node) {
    int64_t n = node.is_folder ? 0 : 1;
    for (const FsNode& c : node.children) n += count_files(c);
    return n;
}

TEST_F(ImageFsUdf, GenisoimageBridgeReadsWithItsUdfTree) {
    QVX_REQUIRE_TOOL("genisoimage");
    test::make_sample_tree(tmp / "tree");
    ASSERT_TRUE(test::make_plain_iso(tmp / "tree", tmp / "bridge.iso", test::IsoTool::Genisoimage, {"-udf"}));
    auto source = ImageSource::open(tmp.u16("bridge.iso"));
    Progress progress{};
    ImageFsInfo info = read_image_fs(*source, progress);
    EXPECT_TRUE(info.has_udf);
    EXPECT_TRUE(info.has_iso);
    EXPECT_EQ(info.file_systems, u"UDF 1.02 + ISO9660 + Joliet");
    // The flags alone would not show that the chosen tree has content.
    EXPECT_GT(count_files(info.root), 0);
}

TEST_F(ImageFsUdf, UdfOnlyImageHasNoIsoSide) {
    QVX_REQUIRE_TOOL("mkudffs");
    ASSERT_TRUE(test::make_udf_image(tmp / "only.udf", 4096, "ONLYUDF"));
    auto source = ImageSource::open(tmp.u16("only.udf"));
    Progress progress{};
    ImageFsInfo info = read_image_fs(*source, progress);
    EXPECT_TRUE(info.has_udf);
    EXPECT_FALSE(info.has_iso);
    EXPECT_EQ(info.label, u"ONLYUDF");
    EXPECT_TRUE(info.root.children.empty());
}

}  // namespace
}  // namespace qvx
