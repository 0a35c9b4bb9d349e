/*
 * Supplies Vietnamese for texts that Qt's widgets look up through the application's translators.
 * InstallQtTexts registers one QtTexts object; Qt then calls its translate for each lookup, which
 * forwards to QtText, and that searches a constant table by context and source. The language flag
 * is read on each lookup, so a switch needs no reinstalling. A null result tells Qt to try its
 * other translators and finally the source text.
 */
#include "qt_texts.h"

#include "language.h"

#include <QCoreApplication>
#include <QTranslator>

#include <cstring>

namespace Quorvantilexis::Ui {

namespace {

// One table row. The context is the class name Qt looks the text up under, and the source must
// equal Qt's English text exactly, including "&", "%1" and line breaks; otherwise the row never
// matches. Placeholders must survive in the translation, because Qt fills them in after the
// lookup.
struct QtPair {
    const char* context;
    const char* source;
    const char* vietnamese;
};

// The texts as Qt 6 writes them, "&" marking the key of a button or entry.
constexpr QtPair kVietnamese[] = {
    {"QFileDialog", "Look in:", "Tìm trong:"},
    {"QFileDialog", "File &name:", "Tê&n tệp:"},
    {"QFileDialog", "Files of type:", "Loại tệp:"},
    {"QFileDialog", "Directory:", "Thư mục:"},
    {"QFileDialog", "&Open", "&Mở"},
    {"QFileDialog", "&Save", "&Lưu"},
    {"QFileDialog", "&Choose", "&Chọn"},
    {"QFileDialog", "&Delete", "&Xoá"},
    {"QFileDialog", "&New Folder", "Thư mục &mới"},
    {"QFileDialog", "&Rename", "Đổi &tên"},
    {"QFileDialog", "Show &hidden files", "&Hiện tệp ẩn"},
    {"QFileDialog", "All Files (*)", "Tất cả tệp (*)"},
    {"QFileDialog", "Back", "Lùi"},
    {"QFileDialog", "Forward", "Tiến"},
    {"QFileDialog", "Parent Directory", "Thư mục cha"},
    {"QFileDialog", "Create New Folder", "Tạo thư mục mới"},
    {"QFileDialog", "Create a New Folder", "Tạo một thư mục mới"},
    {"QFileDialog", "List View", "Dạng danh sách"},
    {"QFileDialog", "Detail View", "Dạng chi tiết"},
    {"QFileDialog", "Change to list view mode", "Chuyển sang dạng danh sách"},
    {"QFileDialog", "Change to detail view mode", "Chuyển sang dạng chi tiết"},
    {"QFileDialog", "Go back", "Quay lại"},
    {"QFileDialog", "Go forward", "Đi tiếp"},
    {"QFileDialog", "Go to the parent directory", "Lên thư mục cha"},
    {"QFileDialog", "List of places and bookmarks", "Danh sách vị trí và dấu trang"},
    {"QFileDialog", "Sidebar", "Thanh bên"},
    {"QFileDialog", "Directories", "Thư mục"},
    {"QFileDialog", "Files", "Tệp"},
    {"QFileDialog", "New Folder", "Thư mục mới"},
    {"QFileDialog", "%1\nFile not found.\nPlease verify the correct file name was given.",
     "%1\nKhông tìm thấy tệp.\nHãy kiểm tra lại tên tệp."},
    {"QFileDialog", "%1\nDirectory not found.\nPlease verify the correct directory name was given.",
     "%1\nKhông tìm thấy thư mục.\nHãy kiểm tra lại tên thư mục."},
    {"QFileSystemModel", "Name", "Tên"},
    {"QFileSystemModel", "Size", "Kích thước"},
    {"QFileSystemModel", "Type", "Loại"},
    {"QFileSystemModel", "Date Modified", "Ngày sửa"},
    {"QFileSystemModel", "Computer", "Máy tính"},
    {"QAbstractFileIconProvider", "Folder", "Thư mục"},
    {"QAbstractFileIconProvider", "Drive", "Ổ đĩa"},
    {"QPlatformTheme", "Open", "Mở"},
    {"QPlatformTheme", "Save", "Lưu"},
    {"QPlatformTheme", "Cancel", "Huỷ"},
    {"QLineEdit", "&Undo", "&Hoàn tác"},
    {"QLineEdit", "&Redo", "&Làm lại"},
    {"QLineEdit", "Cu&t", "Cắ&t"},
    {"QLineEdit", "&Copy", "&Sao chép"},
    {"QLineEdit", "&Paste", "&Dán"},
    {"QLineEdit", "Delete", "Xoá"},
    {"QLineEdit", "Select All", "Chọn tất cả"},
    {"QWidgetTextControl", "&Undo", "&Hoàn tác"},
    {"QWidgetTextControl", "&Redo", "&Làm lại"},
    {"QWidgetTextControl", "Cu&t", "Cắ&t"},
    {"QWidgetTextControl", "&Copy", "&Sao chép"},
    {"QWidgetTextControl", "&Paste", "&Dán"},
    {"QWidgetTextControl", "Delete", "Xoá"},
    {"QWidgetTextControl", "Select All", "Chọn tất cả"},
    {"QScrollBar", "Scroll here", "Cuộn đến đây"},
    {"QScrollBar", "Top", "Đầu"},
    {"QScrollBar", "Bottom", "Cuối"},
    {"QScrollBar", "Left edge", "Mép trái"},
    {"QScrollBar", "Right edge", "Mép phải"},
    {"QScrollBar", "Page up", "Lên một trang"},
    {"QScrollBar", "Page down", "Xuống một trang"},
    {"QScrollBar", "Page left", "Sang trái một trang"},
    {"QScrollBar", "Page right", "Sang phải một trang"},
    {"QScrollBar", "Scroll up", "Cuộn lên"},
    {"QScrollBar", "Scroll down", "Cuộn xuống"},
    {"QScrollBar", "Scroll left", "Cuộn sang trái"},
    {"QScrollBar", "Scroll right", "Cuộn sang phải"},
};

// Adapts the table to Qt's translator interface without loading a translation file.
class QtTexts : public QTranslator {
public:
    // A QTranslator with no loaded file reports itself as empty, and installTranslator returns
    // false for an empty one without announcing a language change. The texts here come from the
    // table, so the answer is fixed.
    bool isEmpty() const override { return false; }
    // The disambiguation text and the plural count are ignored: a row is found by context and
    // source alone.
    QString translate(const char* context, const char* source, const char*, int) const override {
        return QtText(context, source);
    }
};

}  // namespace

// Reads only constant data and the atomic language flag, so it needs no lock when texts are looked
// up on several threads.
QString QtText(const char* context, const char* source) {
    // The null checks must come before strcmp, which cannot take a null pointer. In English the
    // function returns here without searching the table.
    if (!context || !source || !L::Vietnamese()) return {};
    for (const QtPair& pair : kVietnamese) {
        // Both parts must match, since one source can occur under several contexts, as "&Undo"
        // does for QLineEdit and QWidgetTextControl. ("QLineEdit", "Cu&t") gives "Cắ&t", but
        // ("QLineEdit", "Cut") finds nothing because the "&" counts.
        if (std::strcmp(pair.context, context) == 0 && std::strcmp(pair.source, source) == 0)
            return QString::fromUtf8(pair.vietnamese);
    }
    // This is a null QString, not just an empty one: Qt moves on to the next translator only when
    // the result is null.
    return {};
}

// Call it once the application object exists. The static initialisers run on the first call only,
// so a later call does not try again.
void InstallQtTexts() {
    // Lives as long as the process: Qt asks it until the application ends.
    static QtTexts* const texts = new QtTexts;
    // Held in a static so that repeated calls do not put the same translator into Qt's list again.
    static const bool installed = QCoreApplication::installTranslator(texts);
    (void)installed;
}

}  // namespace Quorvantilexis::Ui
