/*
 * Collects a source disk and an image path and closes with both in a UsbRequest; no sector is
 * copied here. The first show runs Load, which lists the disks on another thread and keeps Start
 * disabled until the newest listing is applied on the UI thread. Accept then either names the
 * missing input and leaves the dialog open, or closes with the request.
 */
#include "disk_backup_dialog.h"

#include "app/ui/guarded_slot.h"
#include "app/ui/language.h"
#include "app/ui/pickers.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace Quorvantilexis {

DiskBackupDialog::DiskBackupDialog(DiskLister lister)
    : DialogBase(L::T("Back up USB / disk to image", "Sao lưu USB / ổ đĩa ra tệp ảnh"), 560),
      lister_(lister ? std::move(lister) : DiskLister(&Core::IsoCore::Disks)),
      disks_(DeviceCombo()),
      path_(new QLineEdit) {
    path_->setFixedHeight(34);
    auto* body = new QWidget;
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(Field(L::T("Source disk", "Ổ nguồn"), disks_.Combo()));
    stack->addWidget(Field(L::T("Output image (.img)", "Tệp ảnh đầu ra (.img)"), Browse(path_, [this] {
                               return Ui::Pickers::SaveFile(this, L::T("Save disk image", "Lưu ảnh ổ đĩa"),
                                                            QStringLiteral("usb-backup.img"), QStringLiteral("img"),
                                                            Ui::Pickers::DiskImages());
                           })));
    Compose(windowTitle(),
            L::T("Creates a sector-by-sector copy of the whole disk.", "Tạo bản sao từng sector của toàn bộ ổ."),
            body);
    AddButton(L::T("Cancel", "Huỷ"), {}, [this] { CloseWithoutResult(); });
    start_ = AddButton(L::T("Start", "Bắt đầu"), QStringLiteral("accent"), [this] { Accept(); });
    OnFirstShow(this, [this] { Load(); });
}


void DiskBackupDialog::Load() {
    // The callback enables it again, and it runs for the newest listing alone: after two quick
    // calls Start stays disabled until the second list is in.
    start_->setEnabled(false);
    // Protected disks stay in this list: reading one is harmless.
    disks_.Loading().Start([lister = lister_] { return lister(false); },
                           [this](ListLoading<DiskInfo>::Outcome outcome) {
                               start_->setEnabled(true);
                               if (outcome.error) outcome.items.clear();
                               // Look up the old selection before Show replaces the items. With
                               // three disks and kept at -1, select becomes max(-1, 0) = 0, the
                               // first disk; an empty list, as after a failure, gives -1.
                               const int kept = IndexOfSameDisk(disks_.Selected(), outcome.items);
                               const int select = outcome.items.empty() ? -1 : std::max(kept, 0);
                               disks_.Show(std::move(outcome.items), select);
                           });
}

void DiskBackupDialog::Accept() {
    const DiskInfo* disk = disks_.Selected();
    if (!disk) return Missing(L::T("Please select a source disk.", "Vui lòng chọn ổ đĩa nguồn."), nullptr);
    // Trimmed first, so a path of nothing but spaces counts as missing.
    const QString path = path_->text().trimmed();
    if (path.isEmpty())
        return Missing(L::T("Please choose an output image path.", "Vui lòng chọn đường dẫn tệp ảnh đầu ra."), path_);
    UsbRequest request;
    request.DiskNumber = disk->Number;
    request.DiskDisplay = disk->Display();
    request.ImagePath = path;
    // The result travels in a std::any, so the caller must cast it to exactly UsbRequest.
    CloseWith(request);
}

}  // namespace Quorvantilexis
