// The texts of Qt's own widgets in the program's language: the file picker
// and the context menus of text boxes and scroll bars, Vietnamese while the
// program is.
#include "app/ui/language.h"
#include "app/ui/pickers.h"
#include "app/ui/qt_texts.h"

#include "tests/support/app/modal_script.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

namespace Quorvantilexis::Ui {
namespace {

using qvx::test::ModalScript;

// Reads the texts that Qt puts into its own widgets and compares them with fixed lists in the
// program's language. SetUp installs the texts before a widget is made, and runs again for each
// test of the fixture. Modal pickers are read by a ModalScript step inside their event loop, the
// text box menus are created directly, and the scroll bar's menu is caught by a timer. The last
// test calls the lookup itself, without the fixture.
class QtTextsTest : public ::testing::Test {
protected:
    void SetUp() override { InstallQtTexts(); }
    void TearDown() override { L::SetVietnamese(true); }
};

// What a picker of this kind shows: its three labels, its buttons, the
// column titles of its detail view and the tool tip of its back button.
QStringList PickerTexts(PickerRequest::Kind kind) {
    // The order of collecting is labels, buttons, column titles, tool tip, and the expected lists
    // below follow it. A label, view or back button that is not found adds nothing, so the
    // comparison then fails on a shorter list.
    QStringList texts;
    ModalScript script;
    script.Then<QFileDialog>([&](QFileDialog* dialog) {
        for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
            if (auto* label = dialog->findChild<QLabel*>(QLatin1String(name))) texts << label->text();
        for (QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons()) texts << button->text();
        if (auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
            for (int column = 0; column < tree->model()->columnCount(); ++column)
                texts << tree->model()->headerData(column, Qt::Horizontal).toString();
        }
        if (auto* back = dialog->findChild<QToolButton*>(QStringLiteral("backButton"))) texts << back->toolTip();
        dialog->reject();
    });
    // The step must be waiting before a picker opens, because each call in the switch blocks until
    // its dialog is closed.
    script.Start();
    const QString title = QStringLiteral("Pick");
    switch (kind) {
        case PickerRequest::Kind::SaveFile:
            Pickers::SaveFile(nullptr, title, {}, QStringLiteral("iso"), Pickers::AllFiles());
            break;
        case PickerRequest::Kind::OpenFolder:
            Pickers::OpenFolder(nullptr, title);
            break;
        default:
            Pickers::OpenFile(nullptr, title, Pickers::AllFiles());
    }
    EXPECT_TRUE(script.Finished());
    return texts;
}

TEST_F(QtTextsTest, ThePickerSpeaksTheProgramsLanguage) {
    struct Case {
        PickerRequest::Kind kind;
        bool vietnamese;
        QStringList texts;
    };
    // The kinds differ in the accept button (&Mở, &Lưu, &Chọn), and the folder picker also has its
    // own label for the name box.
    const Case cases[] = {
        {PickerRequest::Kind::OpenFile, true,
         {"Tìm trong:", "Tê&n tệp:", "Loại tệp:", "&Mở", "Huỷ", "Tên", "Kích thước", "Loại", "Ngày sửa", "Lùi"}},
        {PickerRequest::Kind::SaveFile, true,
         {"Tìm trong:", "Tê&n tệp:", "Loại tệp:", "&Lưu", "Huỷ", "Tên", "Kích thước", "Loại", "Ngày sửa", "Lùi"}},
        {PickerRequest::Kind::OpenFolder, true,
         {"Tìm trong:", "Thư mục:", "Loại tệp:", "&Chọn", "Huỷ", "Tên", "Kích thước", "Loại", "Ngày sửa", "Lùi"}},
        {PickerRequest::Kind::OpenFile, false,
         {"Look in:", "File &name:", "Files of type:", "&Open", "Cancel", "Name", "Size", "Type", "Date Modified",
          "Back"}},
    };
    for (const Case& c : cases) {
        // Doubling the kind and adding 0 or 1 for the language gives each case its own number: a
        // kind of value 1 in Vietnamese traces as 3.
        SCOPED_TRACE(static_cast<int>(c.kind) * 2 + c.vietnamese);
        L::SetVietnamese(c.vietnamese);
        QStringList texts = PickerTexts(c.kind);
        EXPECT_EQ(texts, c.texts);
    }
}

TEST_F(QtTextsTest, APickersAnswerToANameThatIsNotThereIsVietnamese) {
    L::SetVietnamese(true);
    QString said;
    ModalScript script;
    script.Then<QFileDialog>([&](QFileDialog* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("not-there.iso"));
        // The picker answers inside its own accept, with a box of its own.
        QTimer::singleShot(50, [&] {
            // The box is a top-level window that the test holds no pointer to, so it is looked for
            // among all of them; the cast passes over the picker.
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) {
                    said = box->text();
                    // Ends the box's own loop; until then the accept call below does not return.
                    box->reject();
                }
        });
        // Called by name because QFileDialog keeps accept protected. On the same thread the call
        // is direct, so it comes back only after the timer has read and closed the box. The picker
        // is still open then, as the name was not found, and needs the reject that follows.
        QMetaObject::invokeMethod(dialog, "accept");
        dialog->reject();
    });
    script.Start();
    Pickers::OpenFile(nullptr, QStringLiteral("Pick"), Pickers::AllFiles(), QDir::tempPath());
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(said, "not-there.iso\nKhông tìm thấy tệp.\nHãy kiểm tra lại tên tệp.");
}

TEST_F(QtTextsTest, ContextMenusOfTextBoxesFollowTheLanguageOfTheMoment) {
    QLineEdit line(QStringLiteral("text"));
    QPlainTextEdit box(QStringLiteral("text"));
    const auto entries = [](QMenu* menu) {
        // The caller owns a menu from createStandardContextMenu, so it is deleted here once its
        // texts are copied.
        std::unique_ptr<QMenu> owned(menu);
        QStringList texts;
        for (QAction* action : menu->actions())
            if (!action->isSeparator()) texts << action->text().section(QLatin1Char('\t'), 0, 0);
        return texts;
    };
    const QStringList vietnamese = {"&Hoàn tác", "&Làm lại", "Cắ&t", "&Sao chép", "&Dán", "Xoá", "Chọn tất cả"};
    const QStringList english = {"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "Delete", "Select All"};
    L::SetVietnamese(true);
    EXPECT_EQ(entries(line.createStandardContextMenu()), vietnamese);
    EXPECT_EQ(entries(box.createStandardContextMenu()), vietnamese);
    // Both widgets were made before this switch, and still the menus created from now on must be
    // English.
    L::SetVietnamese(false);
    EXPECT_EQ(entries(line.createStandardContextMenu()), english);
    EXPECT_EQ(entries(box.createStandardContextMenu()), english);
}

TEST_F(QtTextsTest, AScrollBarsMenuIsVietnameseToo) {
    L::SetVietnamese(true);
    QScrollBar bar(Qt::Vertical);
    bar.resize(16, 200);
    bar.show();
    QStringList texts;
    // The bar shows its menu in a loop of its own; it is read and closed there.
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions())
                if (!action->isSeparator()) texts << action->text();
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), bar.mapToGlobal(QPoint(4, 4)));
    // sendEvent returns only after the menu is closed, so the timer has to be set before it, and
    // texts is filled by the time it is compared.
    QApplication::sendEvent(&bar, &event);
    EXPECT_EQ(texts, QStringList({"Cuộn đến đây", "Đầu", "Cuối", "Lên một trang", "Xuống một trang", "Cuộn lên",
                                  "Cuộn xuống"}));
}

TEST(QtText, OnlyKnownPairsInVietnamese) {
    L::SetVietnamese(true);
    // An answer needs Vietnamese, a known context and a known text. If one of them is lacking, or
    // the context is null, the result is empty.
    EXPECT_EQ(QtText("QFileDialog", "Look in:"), "Tìm trong:");
    EXPECT_EQ(QtText("QLineEdit", "Look in:"), "") << "the context counts";
    EXPECT_EQ(QtText("QFileDialog", "Something new"), "");
    EXPECT_EQ(QtText(nullptr, "Look in:"), "");
    L::SetVietnamese(false);
    EXPECT_EQ(QtText("QFileDialog", "Look in:"), "");
    // This test has no fixture to restore the language, so it does so itself.
    L::SetVietnamese(true);
}

}  // namespace
}  // namespace Quorvantilexis::Ui
