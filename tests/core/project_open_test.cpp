// Opening images made by xorriso and genisoimage into a project: the tree,
// the texts, the boot entries matched to the tree's files, the log line.
#include "engine/core/el_torito.h"
#include "engine/core/image_project.h"

#include "tests/support/catalog_bytes.h"
#include "tests/support/catch_error.h"
#include "tests/support/iso_fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer_tools.h"
#include "tests/support/print_u16.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/project_images.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace qvx {
namespace {

namespace fs = std::filesystem;

// Each test writes an image into its own temporary folder, opens it as a project and compares the
// fields, tree and bytes with what went in. Images come from the peer tools, or are built sector
// by sector where a catalog or a broken image is needed that those tools would not make. A log
// capture has to exist before the open it observes, because the open writes the log line. The
// catalog test also saves, and from then on its project reads the new image.
class ProjectOpenTest : public test::TempDirTest {};

TEST_F(ProjectOpenTest, BootEntriesPointToTheirTreeFiles) {
    QVX_REQUIRE_TOOL("xorriso");
    ASSERT_TRUE(test::make_project_image(tmp / "tree", tmp / "x.iso"));
    test::LogCapture log;
    auto project = test::open_project(tmp / "x.iso");

    ASSERT_EQ(project->boot_entries.size(), 2u);
    const BootEntry& bios = project->boot_entries[0];
    const BootEntry& uefi = project->boot_entries[1];
    EXPECT_EQ(bios.platform, kPlatformBios);
    EXPECT_EQ(uefi.platform, kPlatformUefi);
    // An entry whose image is a file of the tree holds that file's node id and no extents; a
    // hidden image is the reverse, node id 0 and one extent.
    EXPECT_EQ(bios.node_id, project->find_path(u"\\boot\\bios.img"));
    EXPECT_EQ(uefi.node_id, project->find_path(u"\\efi\\efi.img"));
    EXPECT_TRUE(bios.extents.empty());
    // The size is the whole file's, not what the firmware loads: 4 sectors of 512 bytes would be
    // only 2048.
    EXPECT_EQ(bios.size, 5001);
    EXPECT_EQ(uefi.size, 200000);
    EXPECT_EQ(bios.load_sectors, 4);
    EXPECT_TRUE(bios.patch_boot_info_table);
    EXPECT_FALSE(uefi.patch_boot_info_table);
    EXPECT_EQ(bios.emulation, kNoEmulation);

    EXPECT_EQ(project->label, u"PROJECT");
    EXPECT_EQ(project->source_path, test::u16(tmp / "x.iso"));
    EXPECT_EQ(project->source_format, u"ISO");
    EXPECT_EQ(project->file_systems, u"ISO9660 + Joliet");
    EXPECT_EQ(project->source_size, static_cast<int64_t>(fs::file_size(tmp / "x.iso")));
    EXPECT_FALSE(project->modified);
    EXPECT_EQ(project->cached_size, -1);
    // Node 1 is the root, the parent that edits pass to add items at the top.
    EXPECT_EQ(project->nodes[1].origin, NodeOrigin::FromImage);
    EXPECT_TRUE(log.contains(u"x.iso: ISO, ISO9660 + Joliet, 2 boot entries")) << ::testing::PrintToString(log.lines());

    // The tree is the one the tool wrote, and its files read back as they are.
    const std::vector<std::string> expected = {"\\boot.catalog 2048", "\\boot/", "\\boot\\bios.img 5001", "\\docs/",
                                               "\\docs\\Tiếng Việt.txt 10", "\\docs\\big.bin 9437307",
                                               "\\docs\\deep/", "\\docs\\deep\\deeper/",
                                               "\\docs\\deep\\deeper\\leaf.txt 5", "\\efi/", "\\efi\\efi.img 200000",
                                               "\\empty folder/", "\\empty.txt 0", "\\readme.txt 13"};
    // Folders end in a slash and files carry their size. The order is by bytes: "boot.catalog"
    // comes before "boot/", and "Tiếng Việt.txt" before "big.bin" because 'T' sorts below 'b'.
    EXPECT_EQ(test::project_listing(*project), expected);
    // 9437307 bytes are 4608 full sectors and 123 bytes more, so the read must stop inside the
    // last sector.
    EXPECT_EQ(test::node_bytes(*project, u"\\docs\\big.bin"), test::read_file(tmp / "tree" / "docs" / "big.bin"));
}

// An image whose boot image is hidden from the tree keeps it as an extent.
TEST_F(ProjectOpenTest, HiddenBootImageBecomesAnExtent) {
    for (const char* tool : {"xorriso", "genisoimage"}) {
        SCOPED_TRACE(tool);
        QVX_REQUIRE_TOOL(tool);
        const fs::path dir = tmp / tool;
        test::make_project_tree(dir / "tree");
        // There is no boot info table option here, so only the catalog's load size, 4 * 512 = 2048
        // bytes, can tell how long the hidden image is.
        ASSERT_TRUE(test::make_iso_with(tool, dir / "tree", dir / "x.iso",
                                        {"-b", "boot/bios.img", "-no-emul-boot", "-boot-load-size", "4", "-hide",
                                         (dir / "tree" / "boot" / "bios.img").string()}));
        test::LogCapture log;
        auto project = test::open_project(dir / "x.iso");
        ASSERT_EQ(project->boot_entries.size(), 1u);
        const BootEntry& entry = project->boot_entries[0];
        EXPECT_EQ(entry.node_id, 0);
        // A path that is not in the tree gives the negative code -6, never a node id.
        EXPECT_EQ(project->find_path(u"\\boot\\bios.img"), -6);
        ASSERT_EQ(entry.extents.size(), 1u);
        EXPECT_EQ(entry.extents[0].length, entry.size);
        // The catalog names a start sector, so the offset is a multiple of 2048.
        EXPECT_EQ(entry.extents[0].offset % 2048, 0);
        std::vector<uint8_t> data;
        project->boot_image_data(entry, data);
        // Without a boot info table the size is the sectors loaded.
        ASSERT_EQ(data.size(), 2048u);
        const std::vector<uint8_t> original = test::read_file(dir / "tree" / "boot" / "bios.img");
        // Only the 2048 loaded bytes are compared; the rest of the file on disk is beyond what the
        // entry covers.
        EXPECT_TRUE(std::equal(data.begin(), data.end(), original.begin()));
        // xorriso adds Rock Ridge unasked, genisoimage only with -R. The tool's name is wrapped in
        // a std::string so that text is compared, not pointers.
        EXPECT_TRUE(log.contains(std::u16string(u"x.iso: ISO, ") + (tool == std::string("xorriso") ? u"ISO9660 + Rock Ridge" : u"ISO9660") + u", 1 boot entry")) << ::testing::PrintToString(log.lines());
    }
}

// An image whose catalog holds `count` entries, each loading its own
// sector (30, 31, ...) filled with the entry's number.
void save_many_entry_image(const fs::path& path, int count) {
    std::vector<std::vector<uint8_t>> entries;
    for (int i = 0; i < count; ++i) entries.push_back(test::catalog::entry(static_cast<uint32_t>(30 + i)));
    // With 41 entries this makes 81 sectors: the boot images take 30 to 70 and ten spare ones
    // follow.
    test::IsoBuilder b = test::image_with_catalog(30 + static_cast<size_t>(count) + 10, test::catalog_of(entries));
    for (int i = 0; i < count; ++i) {
        // Numbering starts at 1, so no boot image looks like an empty, zeroed sector.
        b.put(static_cast<size_t>(30 + i) * 2048, std::vector<uint8_t>(2048, static_cast<uint8_t>(i + 1)));
    }
    b.save(path);
}

// A catalog can hold more entries than the 32 a written one has room for:
// the project keeps the first 32 and says so, and a save keeps them all.
TEST_F(ProjectOpenTest, MoreEntriesThanACatalogWeWriteHoldsKeepTheFirst32) {
    QVX_REQUIRE_TOOL("xorriso");
    save_many_entry_image(tmp / "many.iso", 41);
    for (bool vietnamese : {false, true}) {
        SCOPED_TRACE(vietnamese);
        set_vietnamese(vietnamese);
        test::LogCapture log;
        auto project = test::open_project(tmp / "many.iso");
        // The language is global and the log text is made during the open, so it is set back
        // before an assertion can leave the test.
        set_vietnamese(false);
        ASSERT_EQ(project->boot_entries.size(), 32u);
        for (size_t i = 0; i < 32; ++i) {
            ASSERT_EQ(project->boot_entries[i].extents.size(), 1u);
            EXPECT_EQ(project->boot_entries[i].extents[0].offset, static_cast<int64_t>(30 + i) * 2048);
        }
        EXPECT_TRUE(log.contains(vietnamese ? u"many.iso: danh mục khởi động có 41 mục; giữ 32 mục đầu, bỏ qua 9 mục còn lại."
                                            : u"many.iso: the boot catalog holds 41 entries; the first 32 are kept, the other 9 are left out."))
            << ::testing::PrintToString(log.lines());
        EXPECT_TRUE(log.contains(u"many.iso: ISO, ISO9660, 32 boot entries")) << ::testing::PrintToString(log.lines());
    }

    auto project = test::open_project(tmp / "many.iso");
    Progress progress{};
    // A save re-opens what it wrote, so the checks below read saved.iso and not many.iso.
    project->save(tmp.u16("saved.iso"), 1, progress);
    EXPECT_EQ(project->boot_entries.size(), 32u);
    EXPECT_EQ(test::xorriso_boot_lines(tmp / "saved.iso").size(), 32u);
    for (size_t i = 0; i < 32; ++i) {
        std::vector<uint8_t> data;
        project->boot_image_data(project->boot_entries[i], data);
        EXPECT_EQ(data, std::vector<uint8_t>(2048, static_cast<uint8_t>(i + 1))) << i;
    }
    // Nothing of the entries left out is written.
    const std::vector<uint8_t> saved = test::read_file(tmp / "saved.iso");
    for (size_t at = 0; at < saved.size(); at += 2048) {
        const uint8_t first = saved[at];
        // Kept images are filled with 1 to 32 and those left out with 33 to 41. A sector starting
        // above 32 therefore fails if all its bytes are the same. The slice needs the file to be
        // whole sectors long.
        if (first <= 32) continue;
        EXPECT_NE(std::vector<uint8_t>(saved.begin() + static_cast<std::ptrdiff_t>(at),
                                       saved.begin() + static_cast<std::ptrdiff_t>(at + 2048)),
                  std::vector<uint8_t>(2048, first))
            << "sector " << at / 2048;
    }
}

TEST_F(ProjectOpenTest, GenisoimageUdfWithoutBootEntries) {
    QVX_REQUIRE_TOOL("genisoimage");
    test::make_project_tree(tmp / "tree");
    // The -R option writes Rock Ridge as well, but the file system text does not name it beside
    // UDF and Joliet.
    ASSERT_TRUE(test::make_iso_with("genisoimage", tmp / "tree", tmp / "u.iso", {"-udf", "-J", "-R", "-V", "UDFVOL"}));
    test::LogCapture log;
    test::RunningClock clock;
    test::Recorder recorder;
    Progress progress = recorder.progress();
    ImageProject project;
    project.open_image(test::u16(tmp / "u.iso"), progress);
    // Stops here when nothing was reported, since front() on an empty list is undefined.
    ASSERT_FALSE(recorder.calls.empty());
    EXPECT_EQ(recorder.calls.front().text, u"Opening u.iso...");
    EXPECT_TRUE(project.boot_entries.empty());
    EXPECT_EQ(project.file_systems, u"UDF 1.02 + ISO9660 + Joliet");
    EXPECT_TRUE(log.contains(u"u.iso: ISO, UDF 1.02 + ISO9660 + Joliet, 0 boot entries"))
        << ::testing::PrintToString(log.lines());
    EXPECT_EQ(test::node_bytes(project, u"\\docs\\Tiếng Việt.txt"),
              test::read_file(tmp / "tree" / "docs" / "Tiếng Việt.txt"));
}

TEST_F(ProjectOpenTest, FailuresAreTheReadersOwn) {
    // Forty sectors reach past sector 16, where volume descriptors begin, so the open fails on the
    // content and not on a file cut too short.
    test::write_file(tmp / "zeros.iso", std::vector<uint8_t>(40 * 2048, 0));
    ImageProject project;
    Progress progress{};
    EXPECT_EQ(test::catch_error([&] { project.open_image(test::u16(tmp / "zeros.iso"), progress); }).code, -5);
    // The same project is used again after a failed open, and a missing file gives its own code.
    EXPECT_EQ(test::catch_error([&] { project.open_image(test::u16(tmp / "missing.iso"), progress); }).code, -6);
}

}  // namespace
}  // namespace qvx
