/*
 * Gathers the settings for writing an image or the open project to a disk and returns them as a
 * UsbRequest; nothing is written here. Load fetches the disks in the background and fills the
 * combo, on first showing, on refresh and when the internal-disks box changes. SwitchMode shows or
 * hides the options of ISO mode. Accept checks disk and image, then copies the state of the
 * controls into the request and closes with it.
 */
#include "usb_dialog.h"

#include "app/ui/guarded_slot.h"
#include "app/ui/language.h"
#include "app/ui/pickers.h"
#include "app/ui/screen_fit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace Quorvantilexis {
namespace {

QLineEdit* TextBox(const std::optional<QString>& text, bool readOnly = false) {
    auto* box = new QLineEdit(text.value_or(QString()));
    box->setFixedHeight(34);
    box->setReadOnly(readOnly);
    return box;
}

QWidget* Spacer(int height) {
    auto* spacer = new QWidget;
    spacer->setFixedHeight(height);
    return spacer;
}

}  // namespace

// Finds the earlier choice in a new list by value, since its position may have changed. Number and
// Device must both match: a disk with the same number but another Device counts as a different
// one. The result is -1 when there was no earlier choice or it is gone.
int IndexOfSameDisk(const DiskInfo* before, const std::vector<DiskInfo>& disks) {
    if (!before) return -1;
    for (std::size_t i = 0; i < disks.size(); ++i)
        if (disks[i].Number == before->Number && disks[i].Device == before->Device) return static_cast<int>(i);
    return -1;
}

// An empty lister is replaced by Core::IsoCore::Disks, so a caller can supply its own source of
// disks. The window opens with MBR, FAT32, ISO mode and BIOS boot code chosen, and with
// verification and internal disks off.
UsbDialog::UsbDialog(const std::optional<QString>& imagePath, const std::optional<QString>& label, bool readOnly,
                     bool projectOpen, DiskLister lister)
    : DialogBase(L::T("Create bootable USB", "Tạo USB khởi động"), 600),
      lister_(lister ? std::move(lister) : DiskLister(&Core::IsoCore::Disks)),
      projectOpen_(projectOpen),
      image_(TextBox(imagePath, readOnly)),
      label_(TextBox(label)),
      disks_(DeviceCombo()),
      scheme_(DeviceCombo()),
      fileSystem_(DeviceCombo()),
      internal_(new QCheckBox),
      isoMode_(new QRadioButton),
      rawMode_(new QRadioButton),
      bios_(new QCheckBox),
      verify_(new QCheckBox) {
    // The order of the rows here and in the file system list matters: Accept reads the choices by
    // index, not by text.
    scheme_->addItems({QStringLiteral("MBR \u2014 BIOS + UEFI"), L::T("GPT \u2014 UEFI only", "GPT \u2014 chỉ UEFI")});
    fileSystem_->addItems({L::T("FAT32 (best UEFI compatibility, files < 4 GB)",
                                "FAT32 (tương thích UEFI tốt nhất, tệp < 4 GB)"),
                           QStringLiteral("NTFS"), QStringLiteral("exFAT")});
    scheme_->setCurrentIndex(0);
    fileSystem_->setCurrentIndex(0);
    // One group "mode": the two buttons stand in rows of their own.
    auto* mode = new QButtonGroup(this);
    mode->addButton(isoMode_);
    mode->addButton(rawMode_);
    isoMode_->setChecked(true);
    bios_->setChecked(true);

    // The settings of ISO mode share one parent widget, so SwitchMode can hide them all with a
    // single call.
    isoOptions_ = new QWidget;
    auto* options = new QVBoxLayout(isoOptions_);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(0);
    auto* columns = new QGridLayout;
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setHorizontalSpacing(0);
    columns->addWidget(Field(L::T("Partition scheme", "Kiểu phân vùng"), scheme_), 0, 0);
    columns->setColumnMinimumWidth(1, 12);
    columns->addWidget(Field(L::T("File system", "Hệ thống tệp"), fileSystem_), 0, 2);
    columns->setColumnStretch(0, 1);
    columns->setColumnStretch(2, 1);
    options->addLayout(columns);
    options->addWidget(Field(L::T("Volume label", "Nhãn ổ"), label_));
    // The engine writes its own MBR boot program; nothing from the image is run.
    options->addWidget(OptionRow(bios_, L::T("Install BIOS boot code (the built-in MBR boot program)",
                                             "Cài mã khởi động BIOS (chương trình khởi động MBR tích hợp)")));

    // A read-only image is fixed by the caller, so the box stands alone without a browse button
    // that could change it.
    QWidget* imageControl = image_;
    if (!readOnly) {
        imageControl = Browse(image_, [this] {
            return Ui::Pickers::OpenFile(this, L::T("Choose image", "Chọn ảnh"), Ui::Pickers::Images());
        });
    }
    // The hint depends on the box as it is at opening: it appears only if a project is open and no
    // image was given.
    const QString hint = projectOpen && image_->text().isEmpty()
                             ? L::T("Leave empty to use the currently open project (including unsaved edits).",
                                    "Để trống để dùng dự án đang mở (bao gồm cả thay đổi chưa lưu).")
                             : QString();

    auto* body = new QWidget;
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(Field(L::T("Image", "Ảnh đĩa"), imageControl, hint));
    stack->addWidget(Field(L::T("Target disk", "Ổ đích"), RefreshRow(disks_.Combo(), [this] { Load(); }, &reload_)));
    stack->addWidget(OptionRow(internal_, L::T("Show fixed / internal disks", "Hiện cả ổ cứng gắn trong")));
    stack->addWidget(Spacer(10));
    stack->addWidget(OptionRow(isoMode_, L::T("ISO mode: partition + format + copy files (BIOS + UEFI, recommended)",
                                              "Chế độ ISO: phân vùng + định dạng + chép tệp (BIOS + UEFI, khuyên dùng)")));
    stack->addWidget(OptionRow(rawMode_, L::T("Raw / DD mode: write the image sector by sector (hybrid ISO, IMG)",
                                              "Chế độ RAW / DD: ghi từng sector (ISO hybrid, IMG)")));
    stack->addWidget(Spacer(10));
    stack->addWidget(isoOptions_);
    stack->addWidget(OptionRow(verify_, L::T("Verify after writing", "Kiểm tra sau khi ghi")));
    stack->addWidget(Spacer(8));
    stack->addWidget(Warning(L::T("ALL DATA on the selected disk will be erased.",
                                  "TOÀN BỘ DỮ LIỆU trên ổ được chọn sẽ bị xoá.")));
    Compose(windowTitle(), {}, body);

    AddButton(L::T("Cancel", "Huỷ"), {}, [this] { CloseWithoutResult(); });
    start_ = AddButton(L::T("Start", "Bắt đầu"), QStringLiteral("danger"), [this] { Accept(); });
    connect(internal_, &QCheckBox::toggled, this, Ui::Guarded([this] { Load(); }));
    // One connection covers both buttons, because choosing either one in the exclusive group
    // toggles isoMode_. It is made after isoMode_ was checked, so SwitchMode does not run for the
    // starting state, in which the options are already shown.
    connect(isoMode_, &QRadioButton::toggled, this, Ui::Guarded([this] { SwitchMode(); }));
    // Load uses start_, so it may only run once the buttons above exist.
    OnFirstShow(this, [this] { Load(); });
}


void UsbDialog::SwitchMode() {
    isoOptions_->setVisible(isoMode_->isChecked());
    // Fitted to its screen again once the new size is known.
    if (isVisible()) QTimer::singleShot(0, this, Ui::Guarded([this] { Ui::ScreenFit::Apply(this, false); }));
}

void UsbDialog::Load() {
    const bool all = internal_->isChecked();
    // Start waits for the list the user will choose from.
    start_->setEnabled(false);
    // The listing works on its own copies of the lister and the flag, so it does not read the
    // dialog's members while it runs.
    disks_.Loading().Start([lister = lister_, all] { return lister(all); },
                           [this](ListLoading<DiskInfo>::Outcome outcome) {
                               // Start comes back on failure and on an empty list too; Accept
                               // itself turns down a missing selection.
                               start_->setEnabled(true);
                               // A list that failed is no list: nothing of an older one stays choosable.
                               if (outcome.error) {
                                   disks_.ShowOnly(*outcome.error);
                                   return;
                               }
                               // Protected disks are dropped even when internal disks are shown.
                               // This comes before the empty test, so a list of nothing but
                               // protected disks reads as "no USB disk found".
                               std::erase_if(outcome.items, [](const DiskInfo& disk) { return disk.Protected; });
                               if (outcome.items.empty()) {
                                   disks_.ShowOnly(L::T("(no USB disk found)", "(không tìm thấy USB)"));
                                   return;
                               }
                               // The old selection is looked up before Show replaces the list, and
                               // in the filtered items, so the index fits the rows shown. If a
                               // protected disk, A and B came in and B was selected, B is now row
                               // 1. A disk that has gone gives -1, and row 0 is selected instead.
                               const int kept = IndexOfSameDisk(disks_.Selected(), outcome.items);
                               disks_.Show(std::move(outcome.items), kept >= 0 ? kept : 0);
                           });
}

// The checks run in order and the first that fails is the one reported, with the dialog left open.
// An empty path passes only when a project is open, and the request then carries an empty
// ImagePath.
void UsbDialog::Accept() {
    const DiskInfo* disk = disks_.Selected();
    const QString path = image_->text().trimmed();
    if (!disk)
        return Missing(L::T("Please select a target USB or disk.", "Vui lòng chọn ổ USB hoặc ổ đĩa đích."), nullptr);
    if (path.isEmpty() && !projectOpen_)
        return Missing(L::T("Please choose an image file.", "Vui lòng chọn tệp ảnh đĩa."), image_);
    // A folder fails this test as well as a missing file. A relative path is looked up from the
    // program's current directory.
    if (!path.isEmpty() && !QFileInfo(path).isFile()) return Refuse(ImageNotFoundTitle(), ImageNotFoundText(path), image_);
    UsbRequest request;
    request.DiskNumber = disk->Number;
    request.DiskDisplay = disk->Display();
    // Hiding the ISO options does not reset them, so a raw request still carries the scheme, file
    // system, boot code and label last set; Raw tells the two modes apart.
    request.Raw = rawMode_->isChecked();
    request.Verify = verify_->isChecked();
    // Only index 1 means GPT; any other index, including -1 for no selection, becomes 0, MBR.
    request.PartitionScheme = scheme_->currentIndex() == 1 ? 1 : 0;
    const int fileSystem = fileSystem_->currentIndex();
    // Index 1 (NTFS) and 2 (exFAT) pass through unchanged; anything else, -1 included, becomes 0,
    // FAT32.
    request.FileSystem = fileSystem == 1 || fileSystem == 2 ? fileSystem : 0;
    request.BiosBootCode = bios_->isChecked();
    request.Label = label_->text().trimmed();
    request.ImagePath = path;
    CloseWith(request);
}

}  // namespace Quorvantilexis
