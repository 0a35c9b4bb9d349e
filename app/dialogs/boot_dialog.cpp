/*
 * Shows the project's boot entries as a column of cards and passes extraction, removal and
 * addition on to the project. The project holds the only lasting copy of the list: Render reads it
 * anew and rebuilds the cards, both at construction and after a removal or a successful addition.
 * Each card's buttons carry the entry's position from that reading, so cards must not outlive a
 * change to the list. Adding goes through BootEntryDialog, which changes the project itself and
 * only reports whether it did.
 */
#include "boot_dialog.h"

#include "app/core/iso_project.h"
#include "app/theme.h"
#include "app/ui/elided_label.h"
#include "app/ui/fmt.h"
#include "app/ui/font_px.h"
#include "app/ui/guarded_slot.h"
#include "app/ui/language.h"
#include "app/ui/pickers.h"
#include "app/ui/screen_fit.h"
#include "boot_entry_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace Quorvantilexis {
namespace {

constexpr int32_t kUefi = 0xEF;

// Plain text format keeps Qt from reading markup into a string that happens to look like it. The
// label has no parent until a layout takes it in.
QLabel* TextBlock(const QString& text, double px, int weight, const char* colourKey, bool wrap) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    Ui::SetFontPx(label, px, weight);
    AppTheme::Res(label, AppTheme::Role::Foreground, QString::fromLatin1(colourKey));
    return label;
}

}  // namespace

QString BootDialog::PlatformName(int32_t platform) {
    if (platform == 0) return QStringLiteral("BIOS (Legacy)");
    if (platform == kUefi) return QStringLiteral("UEFI");
    // Padding only lengthens: 1 becomes "0x01", while a wider value keeps all its digits. The cast
    // prints a negative id as its unsigned 32-bit form, so -1 gives "0xFFFFFFFF".
    return QStringLiteral("0x") + QString::number(static_cast<uint32_t>(platform), 16).toUpper().rightJustified(2, '0');
}

QString BootDialog::EmulationName(int32_t emulation) {
    const QStringList names = BootEntryDialog::EmulationNames();
    // The code is the index into the names for 0 to 3; anything else, a negative code included,
    // takes the fifth name.
    if (emulation >= 0 && emulation < 4) return names[emulation];
    return names[4];
}

// listLayout_ is built on list_, so list_ must stay declared before it in the class: members are
// initialised in the order of declaration, not of this list. Render comes last and catches a
// failed read itself, so the window still opens, with the error in place of the cards.
BootDialog::BootDialog(Core::IsoProject& project)
    : DialogBase(L::T("Boot options (El Torito)", "Tuỳ chọn khởi động (El Torito)"), 640),
      project_(project),
      list_(new QWidget),
      listLayout_(new QVBoxLayout(list_)) {
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(8);
    auto* body = new QWidget;
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(list_);
    Compose(windowTitle(),
            L::T("A bootable CD/DVD image has a boot catalog with one entry per firmware: BIOS (legacy) and UEFI. "
                 "Windows images use \\boot\\etfsboot.com (BIOS) and \\efi\\microsoft\\boot\\efisys.bin (UEFI).",
                 "Ảnh CD/DVD khởi động có một bảng boot với mỗi mục cho một chuẩn firmware: BIOS (legacy) và UEFI. "
                 "Ảnh Windows dùng \\boot\\etfsboot.com (BIOS) và \\efi\\microsoft\\boot\\efisys.bin (UEFI)."),
            body);
    AddButton(L::T("Add BIOS boot image...", "Thêm ảnh boot BIOS..."), {}, [this] { AddEntry(0); }, true);
    AddButton(L::T("Add UEFI boot image...", "Thêm ảnh boot UEFI..."), {}, [this] { AddEntry(kUefi); }, true);
    AddButton(L::T("Close", "Đóng"), QStringLiteral("accent"), [this] { CloseWith(true); });
    Render();
}

void BootDialog::Render() {
    // The old cards go later: a card's own button may be what called.
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            // deleteLater acts only when control is back in the event loop, and until then the old
            // card is still a child of list_. Hiding it at once keeps it from being drawn among
            // the new cards.
            old->hide();
            old->deleteLater();
        }
        // takeAt hands the item over to the caller, and deleting a layout item leaves its widget
        // alone, so the two are disposed of separately.
        delete item;
    }
    try {
        // All entries are read before the first card is added, so a failed read leaves the error
        // text alone in the list, not half of the cards.
        const std::vector<Core::IsoProject::Boot> entries = project_.BootEntries();
        if (entries.empty()) {
            listLayout_->addWidget(Card(TextBlock(L::T("This image is not bootable.", "Ảnh này không khởi động được."),
                                                  12.5, 400, "SubText", true)));
        }
        for (const Core::IsoProject::Boot& entry : entries)
            listLayout_->addWidget(EntryCard(entry.Index, entry.Platform, entry.Emulation, entry.Source, entry.Size,
                                             entry.LoadSectors, entry.PatchBootInfoTable));
    } catch (const std::exception& failure) {
        listLayout_->addWidget(Hint(QString::fromUtf8(failure.what())));
        return;
    }
    // Once the new cards have their sizes; during construction the fitting
    // of a window being shown does it.
    if (isVisible()) QTimer::singleShot(0, this, Ui::Guarded([this] { Ui::ScreenFit::Apply(this, false); }));
}

// Builds one card: three lines of text on the left, Extract and Remove on the right. The index
// goes into both buttons' handlers and is what the project is asked with later.
QWidget* BootDialog::EntryCard(int32_t index, int32_t platform, int32_t emulation, const QString& source,
                               int64_t size, int32_t loadSectors, bool patch) {
    auto* dock = new QWidget;
    auto* row = new QHBoxLayout(dock);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* texts = new QWidget;
    auto* lines = new QVBoxLayout(texts);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(3);
    lines->addWidget(
        TextBlock(PlatformName(platform) + QStringLiteral("  •  ") + EmulationName(emulation), 13, 700, "Text", false));
    auto* where = new Ui::ElidedLabel(source);
    where->setToolTip(source);
    Ui::SetFontPx(where, 12);
    AppTheme::Res(where, AppTheme::Role::Foreground, QStringLiteral("SubText"));
    lines->addWidget(where);
    QString details = L::T("Size: ", "Cỡ: ") + Ui::Fmt::Size(size) + QStringLiteral("   ") +
                      L::T("Load sectors: ", "Số sector nạp: ") + QString::number(loadSectors);
    if (patch) details += QStringLiteral("   boot-info-table");
    lines->addWidget(TextBlock(details, 11.5, 400, "SubText", true));
    // The stretch of 1 gives the spare width to the texts; the buttons, added with 0, keep their
    // own width.
    row->addWidget(texts, 1);

    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(0);
    auto* extract = new QPushButton(L::T("Extract...", "Trích xuất..."));
    auto* remove = new QPushButton(L::T("Remove", "Xoá"));
    AppTheme::SetButtonClass(remove, QStringLiteral("danger"));
    for (QPushButton* button : {extract, remove}) {
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then
        // press Extract or Remove.
        button->setAutoDefault(false);
        button->setFixedHeight(30);
        buttonRow->addSpacing(6);
        buttonRow->addWidget(button);
    }
    // The index and platform are captured by value, because these parameters are gone by the time
    // of a click.
    connect(extract, &QPushButton::clicked, this,
            Ui::Guarded([this, index, platform] { ExtractEntry(index, platform); }));
    connect(remove, &QPushButton::clicked, this, Ui::Guarded([this, index] { RemoveEntry(index); }));
    row->addWidget(buttons, 0, Qt::AlignVCenter);

    return Card(dock, platform == kUefi ? AppTheme::SuccessColor : AppTheme::AccentColor);
}

// The entry is found by its index; the platform only picks the suggested file name, "efiboot.img"
// for UEFI and "boot.bin" for every other id.
void BootDialog::ExtractEntry(int32_t index, int32_t platform) {
    const std::optional<QString> path = Ui::Pickers::SaveFile(
        this, L::T("Save boot image", "Lưu ảnh boot"),
        platform == kUefi ? QStringLiteral("efiboot.img") : QStringLiteral("boot.bin"), QStringLiteral("img"),
        Ui::Pickers::AllFiles());
    if (!path) return;
    try {
        project_.ExtractBoot(index, *path);
    } catch (const std::exception& failure) {
        Refuse(L::T("Error", "Lỗi"), QString::fromUtf8(failure.what()));
    }
}

void BootDialog::RemoveEntry(int32_t index) {
    try {
        project_.RemoveBoot(index);
    } catch (const std::exception&) {
        // A failed removal leaves the list as the project has it.
    }
    // Runs after success and failure alike. Rebuilding every card gives each one the index its
    // entry has now, which taking away a single card would not do.
    Render();
}

void BootDialog::AddEntry(int32_t platform) {
    BootEntryDialog entry(project_, platform);
    const std::any result = entry.ShowDialog(this);
    // The pointer form of any_cast gives null for an empty result or another type instead of
    // throwing, so a dialog closed without an answer counts as cancelled.
    if (const bool* set = std::any_cast<bool>(&result); set && *set) Render();
}

}  // namespace Quorvantilexis
