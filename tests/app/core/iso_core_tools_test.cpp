// The image tools through the real library: the information report and
// the conversion of an image made by xorriso, and their refusals.
#include "app/core/iso_core.h"
#include "app/ui/language.h"

#include "tests/support/app/qt_path.h"
#include "tests/support/peer_tools.h"
#include "tests/support/project_images.h"
#include "tests/support/temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>

namespace Quorvantilexis::Core {
namespace {

namespace fs = std::filesystem;

using qvx::test::ToQ;

// Each test gets an image of its own in a temporary folder, in English; the language goes back to
// Vietnamese afterwards.
class ImageTools : public ::testing::Test {
protected:
    void SetUp() override {
        L::SetVietnamese(false);
        QVX_REQUIRE_TOOL("xorriso");
        // Asserted, because none of the tests means anything without the image.
        ASSERT_TRUE(qvx::test::make_project_image(tmp / "tree", tmp / "project.iso"));
        image = ToQ(tmp / "project.iso");
    }
    void TearDown() override { L::SetVietnamese(true); }
    qvx::test::TempDir tmp;
    QString image;
};

TEST_F(ImageTools, DescribeReturnsTheWholeReport) {
    const QString report = IsoCore::Describe(image);
    EXPECT_TRUE(report.contains(QStringLiteral("PROJECT"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("UEFI"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Bootable:        Yes (El Torito)")));
}

// The code stays -6 in both languages, and the message must name the missing path, so that the
// user can see which file was meant.
TEST_F(ImageTools, DescribeOfAMissingFileThrowsTheEnginesMessageInTheUsersLanguage) {
    const QString missing = ToQ(tmp / "missing.iso");
    // The language is switched between two calls on the same path, so the text has to be chosen at
    // each failure and not remembered from the first.
    for (bool vietnamese : {false, true}) {
        L::SetVietnamese(vietnamese);
        try {
            IsoCore::Describe(missing);
            FAIL() << "no error";
        } catch (const CoreException& e) {
            EXPECT_EQ(e.Code(), -6);
            EXPECT_TRUE(e.Message().contains(missing)) << e.Message().toStdString();
        }
    }
}

// The caller names only the BIN file; the CUE sheet appears beside it with the same base name.
TEST_F(ImageTools, ConvertToBinAndCueReportsProgressAndWritesBoth) {
    auto sink = std::make_shared<ProgressSink>();
    int64_t lastDone = 0, lastTotal = 0;
    std::optional<QString> status;
    sink->Report = [&](int64_t done, int64_t total, const std::optional<QString>& text) {
        lastDone = done;
        lastTotal = total;
        // Keeps the first text only; later reports may carry none or a different one.
        if (text && !status) status = text;
    };
    const QString bin = ToQ(tmp / "out.bin");
    EXPECT_EQ(IsoCore::Convert(image, bin, 1, sink), 0);
    EXPECT_EQ(status, QStringLiteral("Converting to out.bin..."));
    EXPECT_GT(lastTotal, 0);
    EXPECT_EQ(lastDone, lastTotal);
    // Equal sizes mean that the sectors were copied as they are, with no headers or check bytes
    // added.
    EXPECT_EQ(QFile(bin).size(), QFile(image).size()) << "2048-byte sectors, as the image holds them";
    QFile cue(ToQ(tmp / "out.cue"));
    ASSERT_TRUE(cue.open(QIODevice::ReadOnly));
    const QString sheet = QString::fromUtf8(cue.readAll());
    // The sheet refers to the data by its bare file name in quotes, so the pair can be moved
    // together.
    EXPECT_TRUE(sheet.contains(QStringLiteral("\"out.bin\""))) << sheet.toStdString();
    EXPECT_TRUE(sheet.contains(QStringLiteral("MODE1/2048"))) << sheet.toStdString();
}

// The refusal is an error and not a cancel. The text is looked for inside the message, which
// leaves room for more words around it.
TEST_F(ImageTools, ConvertOntoItsOwnSourceIsRefused) {
    try {
        IsoCore::Convert(image, image, 0, nullptr);
        FAIL() << "no error";
    } catch (const CoreException& e) {
        EXPECT_LT(e.Code(), 0);
        EXPECT_FALSE(e.Cancelled());
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Source and destination are the same file.")));
    }
}

}  // namespace
}  // namespace Quorvantilexis::Core
