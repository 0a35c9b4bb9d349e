// The disk backup dialog: a source disk and the image file it is copied
// into, sector by sector.
#pragma once

#include "usb_dialog.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace Quorvantilexis {

class DiskBackupDialog : public DialogBase {
    Q_OBJECT
public:
    explicit DiskBackupDialog(DiskLister lister = {});

    void Load();
    void Accept();

    QComboBox* DiskBox() const { return disks_.Combo(); }
    QLineEdit* PathBox() const { return path_; }
    QPushButton* StartButton() const { return start_; }
    const std::vector<DiskInfo>& Disks() const { return disks_.Items(); }
    bool Loading() { return disks_.Loading().Loading(); }

private:
    DiskLister lister_;
    DeviceChoice<DiskInfo> disks_;
    QLineEdit* path_;
    QPushButton* start_ = nullptr;
};

}  // namespace Quorvantilexis
