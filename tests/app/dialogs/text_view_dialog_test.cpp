// The read-only report viewer.
#include "app/dialogs/text_view_dialog.h"
#include "app/ui/language.h"
#include "tests/support/app/scripted_answers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace Quorvantilexis;
using qvx::test::AskKind;
using qvx::test::ScriptedAnswers;

// Covers the report viewer: copying, the look of the text area and the ways to close it. The first
// two tests work on a dialog that is never shown, while the last runs it modally with a queued
// handler. This shared text ends in something that looks like markup, so comparing it also shows
// that the viewer treats its input as plain text.
const QString kReport = "MD5:    d41d8cd98f00b204e9800998ecf8427e\nSHA-1:  da39a3ee5e6b4b0d3255bfef95601890afd80709\n<b>x</b>";

TEST(TextViewDialog, CopyPutsTheWholeReportOnTheClipboard) {
    for (bool vietnamese : {false, true}) {
        SCOPED_TRACE(vietnamese);
        L::SetVietnamese(vietnamese);
        // Both rounds copy the same report, so without clearing, the text of the first round could
        // satisfy the second.
        QGuiApplication::clipboard()->clear();
        TextViewDialog d("Checksums", kReport);
        d.CopyButton()->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), kReport);
        EXPECT_EQ(d.CopyButton()->text(), vietnamese ? "Đã sao chép!" : "Copied!");
        // A second click must leave the confirmation in place rather than switch the caption back.
        d.CopyButton()->click();
        EXPECT_EQ(d.CopyButton()->text(), vietnamese ? "Đã sao chép!" : "Copied!");
    }
}

TEST(TextViewDialog, ShowsTheTextReadOnlyUnwrappedAndResizable) {
    TextViewDialog d("Checksums", kReport);
    EXPECT_EQ(d.View()->toPlainText(), kReport);
    EXPECT_TRUE(d.View()->isReadOnly());
    EXPECT_EQ(d.View()->lineWrapMode(), QPlainTextEdit::NoWrap);
    // Only the last family is checked, the one used when the families before it are not available.
    EXPECT_EQ(d.View()->font().families().last(), "DejaVu Sans Mono");
    EXPECT_EQ(d.size(), QSize(740, 480));
    EXPECT_EQ(d.minimumSize(), QSize(400, 280));
    EXPECT_TRUE(d.CanResize());
    EXPECT_FALSE(d.SizeToContent());
    EXPECT_EQ(d.LeftGroup()->layout()->itemAt(0)->widget(), d.CopyButton());
}

TEST(TextViewDialog, CloseAndEscapeEndIt) {
    L::SetVietnamese(false);
    for (bool escape : {false, true}) {
        ScriptedAnswers answers;
        // The handler takes the flag by value and closes the dialog in one of two ways; ShowDialog
        // must hand back an empty result for both.
        answers.Handle(AskKind::Dialog, "Report", [escape](QDialog& d) {
            if (escape) {
                QTest::keyClick(&d, Qt::Key_Escape);
                return;
            }
            qvx::test::ButtonWithText(d, "Close")->click();
        });
        TextViewDialog d("Report", kReport);
        EXPECT_FALSE(d.ShowDialog(nullptr).has_value());
        EXPECT_FALSE(d.isVisible());
    }
}

}  // namespace
