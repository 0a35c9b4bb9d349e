// One new El Torito boot entry for a platform, from a file inside the image
// or from a file on disk.
#pragma once

#include "dialog_base.h"

#include <QStringList>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace Quorvantilexis {

namespace Core {
class IsoProject;
}

class BootEntryDialog : public DialogBase {
    Q_OBJECT
public:
    // platform: 0 BIOS, 0xEF UEFI (any other id is treated as BIOS). The
    // project must outlive the dialog.
    BootEntryDialog(Core::IsoProject& project, int32_t platform);

    // Closes with true once the entry is set; shows the engine's refusal or
    // what is missing and stays open otherwise.
    void Accept();

    // The emulation choices; the index is the El Torito emulation code.
    static QStringList EmulationNames();
    // Where images of the platform usually keep their boot image, in the
    // order they are tried.
    static QStringList Candidates(int32_t platform);
    // The load-sector count typed: a decimal integer, blanks and a sign
    // allowed; anything else, and any value of 0 or below, is 0 (automatic).
    static int32_t LoadSectorsOf(const QString& typed);

    QRadioButton* InImageChoice() const { return inImage_; }
    QRadioButton* OnDiskChoice() const { return onDisk_; }
    QLineEdit* ImagePathBox() const { return imagePath_; }
    QLineEdit* DiskPathBox() const { return diskPath_; }
    QComboBox* EmulationBox() const { return emulation_; }
    QLineEdit* LoadSectorsBox() const { return loadSectors_; }
    QCheckBox* PatchBox() const { return patch_; }

private:
    void Propose();

    Core::IsoProject& project_;
    int32_t platform_;
    QRadioButton* inImage_;
    QRadioButton* onDisk_;
    QLineEdit* imagePath_;
    QLineEdit* diskPath_;
    QComboBox* emulation_;
    QLineEdit* loadSectors_;
    QCheckBox* patch_;
};

}  // namespace Quorvantilexis
