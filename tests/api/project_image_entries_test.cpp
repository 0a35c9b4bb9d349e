// The entries that open, size, save, export and extract whole images: their
// argument checks, a failed open leaving no project, and one round trip.
#include "engine/api/qvx.h"

#include "tests/api/entry_support.h"
#include "tests/support/print_u16.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qvx {
namespace {

using test::last_error;
// Drives the C entries that handle whole images and judges them by return code, error text and the
// files on disk. Two tests stay with refusals and failures: one runs calls with bad arguments, the
// other opens a blank image. The last goes round once: a project holding one file is sized, saved,
// opened again, searched and extracted, so a step relies on the image or handle made before it.
// The mask asks for the three file systems together.
constexpr int32_t kAll = QVX_FS_ISO9660 | QVX_FS_JOLIET | QVX_FS_UDF;

class ImageEntriesTest : public test::TempDirTest {};

TEST_F(ImageEntriesTest, NullArgumentsAreRefusedInOrder) {
    test::ProjectHandle p;
    const std::u16string out = tmp.u16("out.iso");
    QvxProject* opened = reinterpret_cast<QvxProject*>(0x1);
    struct Case {
        const char* name;
        int64_t result;
    } cases[] = {
        {"open null path", qvx_project_open(nullptr, &opened, nullptr, nullptr)},
        {"open null out", qvx_project_open(out.c_str(), nullptr, nullptr, nullptr)},
        {"save null project", qvx_project_save(nullptr, out.c_str(), kAll, nullptr, nullptr)},
        {"save null path", qvx_project_save(p.handle, nullptr, kAll, nullptr, nullptr)},
        {"export null path", qvx_project_export(p.handle, nullptr, kAll, nullptr, nullptr)},
        {"estimate null project", qvx_project_estimate(nullptr, kAll)},
        {"info null record", qvx_project_info(p.handle, nullptr)},
        {"extract negative count", qvx_project_extract(p.handle, nullptr, -1, out.c_str(), nullptr, nullptr)},
        {"extract null ids", qvx_project_extract(p.handle, nullptr, 2, out.c_str(), nullptr, nullptr)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, -3) << c.name;
    }
    // The calls ran in row order while the array was being built, so the text found here is that
    // of the last row.
    EXPECT_EQ(last_error(), u"Invalid argument.");
    EXPECT_FALSE(std::filesystem::exists(tmp / "out.iso"));
    // Nothing to extract is no failure, and writes nothing.
    EXPECT_EQ(qvx_project_extract(p.handle, nullptr, 0, tmp.u16("x").c_str(), nullptr, nullptr), 0);
}

TEST_F(ImageEntriesTest, AFailedOpenLeavesNoProject) {
    // The 64 sectors of 2048 bytes make 131072 zero bytes. They reach past sector 16, where ISO
    // 9660 descriptors begin, so the open fails on the content and not on a file that ends too
    // early.
    test::write_file(tmp / "blank.iso", std::vector<uint8_t>(64 * 2048, 0));
    // Starts from a non-null marker, so the null check below proves that the failed open cleared
    // the pointer itself.
    QvxProject* opened = reinterpret_cast<QvxProject*>(0x1);
    EXPECT_EQ(qvx_project_open(tmp.u16("blank.iso").c_str(), &opened, nullptr, nullptr), -5);
    EXPECT_EQ(opened, nullptr);
    EXPECT_EQ(last_error(), u"No ISO 9660 / UDF file system was found in this image.");
}

TEST_F(ImageEntriesTest, SaveOpenEstimateAndExtract) {
    test::ProjectHandle p;
    test::write_file(tmp / "readme.txt", std::string("hello"));
    ASSERT_GT(qvx_project_add_path(p.handle, 1, tmp.u16("readme.txt").c_str(), 0), 1) << last_error();
    // Sized with the same mask as the save, because the file on disk must match this number to the
    // byte.
    const int64_t estimate = qvx_project_estimate(p.handle, kAll);
    EXPECT_GT(estimate, 0);
    test::CallbackLog log;
    ASSERT_EQ(qvx_project_save(p.handle, tmp.u16("a.iso").c_str(), kAll, test::log_callback, &log), 0)
        << last_error();
    EXPECT_GT(log.calls, 0);
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(tmp / "a.iso")), estimate);

    QvxProject* opened = nullptr;
    ASSERT_EQ(qvx_project_open(tmp.u16("a.iso").c_str(), &opened, nullptr, nullptr), 0) << last_error();
    QvxProjectInfo info{};
    EXPECT_EQ(qvx_project_info(opened, &info), 0);
    EXPECT_EQ(info.fileCount, 1);
    EXPECT_EQ(info.fileBytes, 5);
    char16_t name[] = u"\\readme.txt";
    const int32_t id = qvx_project_find(opened, name);
    ASSERT_GT(id, 1);
    std::filesystem::create_directory(tmp / "out");
    EXPECT_EQ(qvx_project_extract(opened, &id, 1, tmp.u16("out").c_str(), nullptr, nullptr), 0) << last_error();
    EXPECT_EQ(test::read_file(tmp / "out" / "readme.txt"), test::read_file(tmp / "readme.txt"));
    // Exporting onto the image the project reads from is refused.
    EXPECT_EQ(qvx_project_export(opened, tmp.u16("a.iso").c_str(), kAll, nullptr, nullptr), -3);
    // Freed last, since the export check above still needs the project open on a.iso.
    qvx_project_free(opened);
}

}  // namespace
}  // namespace qvx
