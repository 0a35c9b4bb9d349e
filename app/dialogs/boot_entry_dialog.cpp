/*
 * Asks for one boot entry of a given platform and sets it in the project when Apply is pressed.
 * The constructor builds the fields and lets Propose fill them from the first well-known boot file
 * found in the image. Accept then reads the fields, looks the file up again or takes a disk path,
 * and calls SetBoot. The dialog closes with true only after SetBoot has succeeded, which tells
 * BootDialog to redraw its list; a refused input leaves it open with the fields as they were.
 */
#include "boot_entry_dialog.h"

#include "app/core/iso_project.h"
#include "app/ui/language.h"
#include "app/ui/pickers.h"
#include "wrap_button.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <exception>

namespace Quorvantilexis {
namespace {

constexpr int32_t kUefi = 0xEF;

QWidget* Indented(QWidget* child, int bottom) {
    auto* border = new QWidget;
    auto* layout = new QVBoxLayout(border);
    layout->setContentsMargins(26, 4, 0, bottom);
    layout->addWidget(child);
    return border;
}

// The engine's answer is returned without IsoCore::Check: a value above 0 is the node's id, and
// both callers take 0 or a negative value as not found, so a failed lookup throws nothing here.
int32_t Find(const Core::IsoProject& project, const QString& path) {
    return qvx_project_find(project.Handle(), Core::Native::Text(path));
}

}  // namespace

// The order is part of the meaning: Accept sends the position chosen in the combo box as the
// emulation code, and BootDialog::EmulationName indexes the same list. Reordering the names would
// change what is written, and a list shorter than five would break that lookup.
QStringList BootEntryDialog::EmulationNames() {
    return {L::T("No emulation", "Không giả lập"), QStringLiteral("Floppy 1.2 MB"), QStringLiteral("Floppy 1.44 MB"),
            QStringLiteral("Floppy 2.88 MB"), L::T("Hard disk", "Ổ cứng")};
}

// Listed by preference, since Propose stops at the first path found. An image with both
// \boot\etfsboot.com and \bootmgr gets the former proposed.
QStringList BootEntryDialog::Candidates(int32_t platform) {
    if (platform == kUefi)
        return {QStringLiteral("\\efi\\microsoft\\boot\\efisys.bin"),
                QStringLiteral("\\efi\\microsoft\\boot\\efisys_noprompt.bin"), QStringLiteral("\\boot\\grub\\efi.img"),
                QStringLiteral("\\efi\\boot\\efiboot.img"), QStringLiteral("\\images\\efiboot.img"),
                QStringLiteral("\\EFI\\BOOT\\efi.img")};
    return {QStringLiteral("\\boot\\etfsboot.com"), QStringLiteral("\\isolinux\\isolinux.bin"),
            QStringLiteral("\\boot\\isolinux\\isolinux.bin"), QStringLiteral("\\syslinux\\isolinux.bin"),
            QStringLiteral("\\boot\\grub\\i386-pc\\eltorito.img"), QStringLiteral("\\bootmgr")};
}

int32_t BootEntryDialog::LoadSectorsOf(const QString& typed) {
    bool ok = false;
    const int value = typed.trimmed().toInt(&ok, 10);
    // Zero stands for automatic, and everything unusable falls back to it: " 8 " gives 8, while an
    // empty box, "0x8", "-4" and a number too large for an int give 0.
    return ok && value > 0 ? value : 0;
}

BootEntryDialog::BootEntryDialog(Core::IsoProject& project, int32_t platform)
    : DialogBase(
          platform == kUefi ? L::T("UEFI boot image", "Ảnh boot UEFI") : L::T("BIOS boot image", "Ảnh boot BIOS"), 560),
      project_(project),
      platform_(platform),
      inImage_(new QRadioButton(L::T("A file inside the image", "Một tệp trong ảnh"))),
      onDisk_(new QRadioButton),
      imagePath_(new QLineEdit),
      diskPath_(new QLineEdit),
      emulation_(new QComboBox),
      loadSectors_(new QLineEdit(QStringLiteral("0"))),
      patch_(new QCheckBox(L::T("Patch boot info table (isolinux / GRUB eltorito.img)",
                                "Vá bảng boot info (isolinux / GRUB eltorito.img)"))) {
    // Radio buttons exclude each other on their own only among siblings. The group keeps the pair
    // exclusive whichever parent each one ends up with.
    auto* choices = new QButtonGroup(this);
    choices->addButton(inImage_);
    choices->addButton(onDisk_);
    inImage_->setChecked(true);
    for (QWidget* box : {static_cast<QWidget*>(imagePath_), static_cast<QWidget*>(diskPath_),
                         static_cast<QWidget*>(emulation_), static_cast<QWidget*>(loadSectors_)})
        box->setFixedHeight(34);
    emulation_->addItems(EmulationNames());
    emulation_->setCurrentIndex(0);

    // Needs imagePath_, patch_ and loadSectors_ to exist already, and only sets starting values
    // that the user can still change.
    Propose();

    const bool uefi = platform == kUefi;
    auto* body = new QWidget;
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(inImage_);
    stack->addWidget(Indented(imagePath_, 10));
    stack->addWidget(WrapButton(onDisk_, L::T("A file on disk (hidden boot image)", "Một tệp trên đĩa (ảnh boot ẩn)")));
    // Choosing a file fills the box only: which choice is used stays the user's.
    stack->addWidget(Indented(Browse(diskPath_, [this] {
                                  return Ui::Pickers::OpenFile(this, L::T("Choose boot image", "Chọn ảnh boot"),
                                                               Ui::Pickers::AllFiles());
                              }),
                              12));
    auto* grid = new QWidget;
    auto* columns = new QGridLayout(grid);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setHorizontalSpacing(0);
    columns->addWidget(Field(L::T("Emulation", "Giả lập"), emulation_), 0, 0);
    columns->addItem(new QSpacerItem(12, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 1);
    QWidget* sectors = Field(L::T("Load sectors (0 = auto)", "Số sector nạp (0 = tự động)"), loadSectors_);
    sectors->setFixedWidth(175);
    columns->addWidget(sectors, 0, 2);
    columns->setColumnStretch(0, 1);
    stack->addWidget(grid);
    if (uefi) {
        // Kept (cleared) so that Accept reads one box for every platform.
        patch_->setParent(this);
        // A child that was never hidden explicitly is shown along with its parent. Without this
        // call the box, which is in no layout here, would appear over the other fields.
        patch_->hide();
    } else {
        stack->addWidget(patch_);
    }
    Compose(windowTitle(),
            uefi ? L::T("UEFI: a FAT image containing \\EFI\\BOOT\\BOOTX64.EFI (no emulation).",
                        "UEFI: một ảnh FAT chứa \\EFI\\BOOT\\BOOTX64.EFI (không giả lập).")
                 : L::T("BIOS: a boot loader (no emulation, 4 sectors for isolinux / 8 for etfsboot.com) or a floppy "
                        "/ hard disk image.",
                        "BIOS: trình nạp khởi động (không giả lập, 4 sector cho isolinux / 8 cho etfsboot.com) hoặc "
                        "ảnh đĩa mềm / ổ cứng."),
            body);

    // BootDialog::AddEntry reads false as no change and leaves its cards alone.
    AddButton(L::T("Cancel", "Huỷ"), {}, [this] { CloseWith(false); });
    AddButton(L::T("Apply", "Áp dụng"), QStringLiteral("accent"), [this] { Accept(); });
}

// For a BIOS image whose only candidate is \isolinux\isolinux.bin, the path is filled in, the
// patch box is ticked and the sectors stay at 0. With \boot\etfsboot.com the box stays clear and
// the sectors become 8. When no candidate is found, the path stays empty and the other defaults
// stand.
void BootEntryDialog::Propose() {
    for (const QString& candidate : Candidates(platform_)) {
        if (Find(project_, candidate) > 0) {
            imagePath_->setText(candidate);
            break;
        }
    }
    // The rest concerns BIOS loaders only; for UEFI the patch box stays clear and the sectors stay
    // at 0.
    if (platform_ == kUefi) return;
    const QString path = imagePath_->text();
    patch_->setChecked(!path.isEmpty() && path.contains(QLatin1String("isolinux"), Qt::CaseInsensitive));
    if (path.endsWith(QLatin1String("etfsboot.com"), Qt::CaseInsensitive)) loadSectors_->setText(QStringLiteral("8"));
}

void BootEntryDialog::Accept() {
    const int32_t sectors = LoadSectorsOf(loadSectors_->text());
    // A combo box reports -1 when nothing is selected, which is sent as 0, no emulation.
    const int32_t emulation = emulation_->currentIndex() < 0 ? 0 : emulation_->currentIndex();
    const bool patch = platform_ != kUefi && patch_->isChecked();
    const QString error = L::T("Error", "Lỗi");
    try {
        if (inImage_->isChecked()) {
            // Looked up again rather than remembered from Propose, because the user may have typed
            // another path since.
            const int32_t node = Find(project_, imagePath_->text().trimmed());
            if (node <= 0) {
                Refuse(error, L::T("File not found in the image.", "Không tìm thấy tệp trong ảnh."));
                return;
            }
            // No disk path is what makes the engine use the node id.
            project_.SetBoot(platform_, std::nullopt, node, emulation, sectors, patch);
        } else {
            // Only an empty path is caught here. Any other trouble with the file is left to
            // SetBoot, whose exception is shown below with the dialog still open.
            const QString disk = diskPath_->text().trimmed();
            if (disk.isEmpty()) {
                Missing(L::T("Please choose a boot image file.", "Vui lòng chọn tệp ảnh boot."), diskPath_);
                return;
            }
            // The disk path selects the source here, so 0 merely fills the node's place.
            project_.SetBoot(platform_, disk, 0, emulation, sectors, patch);
        }
    } catch (const std::exception& failure) {
        Refuse(error, QString::fromUtf8(failure.what()));
        return;
    }
    CloseWith(true);
}

}  // namespace Quorvantilexis
