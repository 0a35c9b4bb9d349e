// The bootable USB dialog: the image (or the open project), the target disk
// and, for the ISO mode, partition scheme, file system, label and BIOS boot
// code, or the raw mode that writes the image sector by sector. The disk
// backup dialog returns the same record.
#pragma once

#include "app/core/iso_core.h"
#include "device_choice.h"
#include "dialog_base.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace Quorvantilexis {

// What the USB and disk backup dialogs close with.
struct UsbRequest {
    QString DiskDisplay;
    QString Label;      // trimmed; USB only
    QString ImagePath;  // trimmed; USB: empty for the open project; backup: the output file
    int32_t DiskNumber = 0;
    int32_t PartitionScheme = 0;  // 0 MBR, 1 GPT
    int32_t FileSystem = 0;       // 0 FAT32, 1 NTFS, 2 exFAT
    bool Raw = false;
    bool Verify = false;
    bool BiosBootCode = false;
};

using DiskInfo = Core::IsoCore::DiskInfo;
// Lists the disks: all, or only removable, USB, SD and MMC ones.
using DiskLister = std::function<std::vector<DiskInfo>(bool all)>;

// The position in a new list of the disk chosen before it: the same disk
// number and device, never the same place in the list. -1 when it is gone.
int IndexOfSameDisk(const DiskInfo* before, const std::vector<DiskInfo>& disks);

class UsbDialog : public DialogBase {
    Q_OBJECT
public:
    UsbDialog(const std::optional<QString>& imagePath, const std::optional<QString>& label, bool readOnly,
              bool projectOpen, DiskLister lister = {});

    void Load();
    void Accept();

    QLineEdit* ImageBox() const { return image_; }
    QLineEdit* LabelBox() const { return label_; }
    QComboBox* DiskBox() const { return disks_.Combo(); }
    QComboBox* SchemeBox() const { return scheme_; }
    QComboBox* FileSystemBox() const { return fileSystem_; }
    QCheckBox* InternalBox() const { return internal_; }
    QRadioButton* IsoMode() const { return isoMode_; }
    QRadioButton* RawMode() const { return rawMode_; }
    QCheckBox* BiosBox() const { return bios_; }
    QCheckBox* VerifyBox() const { return verify_; }
    QWidget* IsoOptions() const { return isoOptions_; }
    QPushButton* StartButton() const { return start_; }
    QPushButton* ReloadButton() const { return reload_; }
    const std::vector<DiskInfo>& Disks() const { return disks_.Items(); }
    bool Loading() { return disks_.Loading().Loading(); }

private:
    void SwitchMode();

    DiskLister lister_;
    bool projectOpen_;
    QLineEdit* image_;
    QLineEdit* label_;
    DeviceChoice<DiskInfo> disks_;
    QComboBox* scheme_;
    QComboBox* fileSystem_;
    QCheckBox* internal_;
    QRadioButton* isoMode_;
    QRadioButton* rawMode_;
    QCheckBox* bios_;
    QCheckBox* verify_;
    QWidget* isoOptions_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* reload_ = nullptr;
};

}  // namespace Quorvantilexis
