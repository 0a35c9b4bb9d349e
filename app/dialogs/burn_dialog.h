// The burn dialog: the image, the writer drive (listed on a worker thread),
// the write speed and the verify, finalize and eject choices.
#pragma once

#include "app/core/iso_core.h"
#include "device_choice.h"
#include "dialog_base.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace Quorvantilexis {

// What the burn dialog closes with.
struct BurnRequest {
    QString ImagePath;  // trimmed
    QString Device;     // the drive, "/dev/sr0"
    Core::Native::BurnOptions Options{};
    // The chosen drive held a disc with data on it when it was listed: the
    // burn overwrites (or is refused on) a disc that is not blank.
    bool DiscHoldsData = false;
};

class BurnDialog : public DialogBase {
    Q_OBJECT
public:
    using Drive = Core::IsoCore::OpticalInfo;
    using DriveLister = std::function<std::vector<Drive>()>;

    // imagePath none: the field starts empty. The drives come from lister
    // (the engine's list unless a test gives its own).
    BurnDialog(const std::optional<QString>& imagePath, bool readOnly, DriveLister lister = {});

    // kB/s for an entry of the speed list on a medium: the CD speeds,
    // counted in the DVD unit on DVD and BD media; the maximum is 0.
    static int32_t SpeedFor(int index, const QString& mediaType);

    void LoadDrives();
    void ShowMedia();
    void Accept();

    QLineEdit* ImageBox() const { return image_; }
    QComboBox* DriveBox() const { return drives_.Combo(); }
    QComboBox* SpeedBox() const { return speed_; }
    QLabel* MediaText() const { return media_; }
    QCheckBox* VerifyBox() const { return verify_; }
    QCheckBox* EjectBox() const { return eject_; }
    QCheckBox* FinalizeBox() const { return finalize_; }
    QPushButton* RefreshButton() const { return refresh_; }
    const std::vector<Drive>& Drives() const { return drives_.Items(); }
    bool Loading() { return drives_.Loading().Loading(); }

private:
    DriveLister lister_;
    QLineEdit* image_;
    DeviceChoice<Drive> drives_;
    QComboBox* speed_;
    QLabel* media_;
    QCheckBox* verify_;
    QCheckBox* eject_;
    QCheckBox* finalize_;
    QPushButton* refresh_ = nullptr;
};

}  // namespace Quorvantilexis
