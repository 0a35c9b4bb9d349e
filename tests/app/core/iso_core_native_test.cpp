// The text conversions at the boundary and the message box of last resort.
#include "app/core/iso_core_native.h"

#include "tests/support/app/modal_script.h"

#include <QMessageBox>

#include <gtest/gtest.h>

#include <thread>

namespace Quorvantilexis::Core {
namespace {

// Checks the helpers that turn UTF-16 units into QString and back, and the message box that also
// writes its text to stderr. Reads are tried on null, on arrays without a NUL and on text that
// ends before its bound. The box behaves by thread: on the UI thread a script answers the modal
// window, while a worker thread leaves only the line on stderr.
TEST(NativeText, NullIsEmptyAndBoundedReadsStopAtTheBuffersEnd) {
    EXPECT_TRUE(Native::Str(nullptr).isEmpty());
    EXPECT_TRUE(Native::Str(nullptr, 10).isEmpty());
    EXPECT_EQ(Native::Str(u"abc"), QStringLiteral("abc"));
    const char16_t noNul[4] = {u'w', u'x', u'y', u'z'};
    EXPECT_EQ(Native::Str(noNul, 4), QStringLiteral("wxyz"));
    EXPECT_EQ(Native::Str(noNul, 2), QStringLiteral("wx"));
    const char16_t early[6] = {u'a', u'b', 0, u'c', u'd', 0};
    EXPECT_EQ(Native::Str(early, 6), QStringLiteral("ab"));
    char16_t field[3] = {u'f', u'g', u'h'};
    EXPECT_EQ(Native::Field(field), QStringLiteral("fgh"));
}

TEST(NativeText, LeadingByteOrderMarksAreKeptAsUnits) {
    const char16_t bom[] = {0xFEFF, u'a', 0};
    // A decoder that obeyed the mark would swap the bytes after 0xFFFE and read 'a', 0x0061, as
    // 0x6100.
    const char16_t swapped[] = {0xFFFE, u'a', u'b', 0};
    EXPECT_EQ(Native::Str(bom), QString(QChar(0xFEFF)) + u'a');
    // The bound of 4 takes in the NUL, which still ends the text after three units.
    EXPECT_EQ(Native::Str(swapped, 4), QString(QChar(0xFFFE)) + QStringLiteral("ab"));
}

TEST(NativeText, TextGivesATerminatedViewAndNoneGivesNull) {
    const QString text = QStringLiteral("Tiếng Việt");
    const char16_t* view = Native::Text(text);
    EXPECT_EQ(std::u16string(view), text.toStdU16String());
    EXPECT_EQ(Native::Text(std::optional<QString>()), nullptr);
    // This optional holds a value, a default QString, so it must not be treated like the one
    // without a value above.
    const std::optional<QString> empty = QString();
    ASSERT_NE(Native::Text(empty), nullptr) << "an empty text is not a null one";
    EXPECT_EQ(*Native::Text(empty), u'\0');
}

TEST(NativeMessageBox, ShowsThePlainTextModallyOnTheUiThread) {
    qvx::test::ModalScript script;
    script.Then<QMessageBox>([](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Quorvantilexis — Fatal Error"));
        EXPECT_EQ(box->text(), QStringLiteral("<b>not markup</b>"));
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        box->accept();
    });
    // Must come before the box is opened, since that call blocks until the script accepts it.
    script.Start();
    testing::internal::CaptureStderr();
    Native::MessageBox(QStringLiteral("<b>not markup</b>"), QStringLiteral("Quorvantilexis — Fatal Error"));
    // Qt may add a platform note of its own after it.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Quorvantilexis — Fatal Error: <b>not markup</b>\n", 0), 0u);
    EXPECT_TRUE(script.Finished());
}

TEST(NativeMessageBox, OffTheUiThreadOnlyWritesTheText) {
    testing::internal::CaptureStderr();
    std::thread worker([] { Native::MessageBox(QStringLiteral("text"), QStringLiteral("caption")); });
    // Joined first, so that the worker's line is complete before the captured text is read.
    worker.join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "caption: text\n");
}

}  // namespace
}  // namespace Quorvantilexis::Core
