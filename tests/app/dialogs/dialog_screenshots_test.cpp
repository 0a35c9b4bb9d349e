// Pictures of the general dialogs and the progress window for review, in
// both languages and both themes.
#include "app/dialogs/choice_dialog.h"
#include "app/dialogs/progress_dialog.h"
#include "app/dialogs/text_prompt_dialog.h"
#include "app/dialogs/text_view_dialog.h"
#include "app/ui/language.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/app/scripted_answers.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace Quorvantilexis;
using qvx::test::AskKind;
using qvx::test::ScriptedAnswers;

// Every layout helper in one dialog, as the dialogs of later windows use them.
class HelpersDialog : public DialogBase {
public:
    // Takes pictures of dialogs in each look that ForEachLook passes in. The handler that shoots
    // and closes a dialog is scripted under its title before the dialog is shown, because showing
    // blocks until something closes it. Titles are built with L::T inside the look callback, so
    // one variable serves as both script key and caption in either language. The progress picture
    // needs a live job: its handler feeds the window a report, waits for the text to appear, and
    // cancels to let the job end.
    HelpersDialog() : DialogBase(L::T("Write image to disk", "Ghi ảnh ra ổ đĩa"), 560) {
        auto* body = new QWidget;
        auto* stack = new QVBoxLayout(body);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        stack->addWidget(Field(L::T("Image file", "Tệp ảnh"), Browse(new QLineEdit("/home/user/debian-12.iso"), [] {
                                   // The browse callback returns no path; the picture only needs
                                   // the button beside the field.
                                   return std::optional<QString>();
                               }),
                               L::T("ISO, IMG or BIN.", "ISO, IMG hoặc BIN.")));
        stack->addWidget(Card(new QCheckBox(L::T("Verify after writing", "Kiểm tra sau khi ghi"))));
        stack->addWidget(Warning(L::T("Everything on the disk is erased.", "Mọi dữ liệu trên ổ sẽ bị xoá.")));
        Compose(windowTitle(), L::T("The image is written sector by sector.", "Ảnh được ghi từng sector."), body);
        AddButton(L::T("Cancel", "Huỷ"), {}, [this] { CloseWithoutResult(); });
        AddButton(L::T("Write", "Ghi"), QStringLiteral("danger"), [this] { CloseWith(true); });
        AddButton(L::T("Refresh", "Làm mới"), QStringLiteral("ghost"), {}, true);
    }
};

TEST(DialogScreenshots, LayoutHelpers) {
    qvx::test::ForEachLook([](const QString& look) {
        ScriptedAnswers answers;
        HelpersDialog dialog;
        // The key is read from the dialog itself, since the title depends on the language of the
        // current look.
        answers.Handle(AskKind::Dialog, dialog.windowTitle(), qvx::test::ShootAndClose("dialog-helpers-" + look));
        dialog.ShowDialog(nullptr);
    });
}

TEST(DialogScreenshots, ChoicePromptTextViewAndProgress) {
    qvx::test::ForEachLook([](const QString& look) {
        ScriptedAnswers answers;
        const QString deleteTitle = L::T("Delete 3 items?", "Xoá 3 mục?");
        answers.Handle(AskKind::Question, deleteTitle, qvx::test::ShootAndClose("choice-danger-" + look));
        ChoiceDialog::ShowAsync(nullptr, deleteTitle,
                                L::T("The selected files and folders are removed from the image: <b>notes.txt</b>, "
                                     "photos, setup.exe.",
                                     "Các tệp và thư mục đã chọn sẽ bị xoá khỏi ảnh: <b>notes.txt</b>, photos, "
                                     "setup.exe."),
                                true, {L::T("Delete", "Xoá"), L::T("Cancel", "Huỷ")});

        const QString folderTitle = L::T("New folder", "Thư mục mới");
        answers.Handle(AskKind::Prompt, folderTitle, qvx::test::ShootAndClose("prompt-" + look));
        TextPromptDialog::ShowAsync(nullptr, folderTitle, L::T("Folder name", "Tên thư mục"),
                                    L::T("New Folder", "Thư mục mới"), L::T("Create", "Tạo"));

        const QString reportTitle = L::T("Checksums", "Mã kiểm tra");
        answers.Handle(AskKind::Dialog, reportTitle, qvx::test::ShootAndClose("text-view-" + look));
        // The report is fixed text, so the picture does not depend on a file being there or being
        // hashed.
        TextViewDialog(reportTitle,
                       "File:    /home/user/debian-12.iso\nSize:    658505728 bytes\n\n"
                       "CRC-32:  9A1B2C3D\nMD5:     d41d8cd98f00b204e9800998ecf8427e\n"
                       "SHA-1:   da39a3ee5e6b4b0d3255bfef95601890afd80709\n"
                       "SHA-256: e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n")
            .ShowDialog(nullptr);

        const QString saveTitle = L::T("Saving image", "Đang lưu ảnh");
        answers.Handle(AskKind::Progress, saveTitle, [&](QDialog& shown) {
            auto& d = dynamic_cast<ProgressDialog&>(shown);
            // Both numbers are shifted by the same 24 bits, which keeps the ratio at 42 to 100
            // while giving sizes in the range of a real image: 704643072 of 1677721600 bytes.
            d.OnReport(int64_t{42} << 24, int64_t{100} << 24, L::T("Writing file data: sources/install.wim",
                                                                   "Đang ghi dữ liệu tệp: sources/install.wim"));
            // The new text is waited for rather than expected at once, because a report may be
            // drawn later than the call that brings it.
            EXPECT_TRUE(QTest::qWaitFor([&] { return d.DetailText().startsWith("42.0%"); }, 5000));
            qvx::test::SaveScreenshot(d, "progress-42-" + look);
            // The click also sets the flag that the job polls, so the second picture is taken
            // straight after it, while the handler still has the window.
            d.CancelButton()->click();
            qvx::test::SaveScreenshot(d, "progress-cancelling-" + look);
        });
        // The job reports nothing itself, so it cannot overwrite the values the handler feeds in.
        // It ends only through the Cancel flag, which is why the handler has to click Cancel.
        ProgressDialog::RunAsync(nullptr, saveTitle, [](const ProgressDialog::Sink& sink) {
            while (!sink->Cancel) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    });
}

}  // namespace
