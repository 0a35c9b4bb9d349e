// The optical drive tools: copy the disc to an image, eject, close the
// tray, quick and full erase, for the drive chosen in the list. It stays
// open across actions and lists the drives again after each one.
#pragma once

#include "app/core/iso_core.h"
#include "device_choice.h"
#include "dialog_base.h"

#include <QString>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace Quorvantilexis {

// What the action buttons do with a drive; the copy and the erase are the
// main window's commands, shown over the dialog given as their owner.
struct DriveToolActions {
    std::function<void(QWidget* owner, const QString& device)> CopyDisc;
    std::function<void(QWidget* owner, const QString& device, bool full)> Erase;
    // close false ejects; on a worker thread. None: the engine's own.
    std::function<void(const QString& device, bool close)> Tray;
};

class DriveToolsDialog : public DialogBase {
    Q_OBJECT
public:
    using Drive = Core::IsoCore::OpticalInfo;
    using DriveLister = std::function<std::vector<Drive>()>;

    explicit DriveToolsDialog(DriveToolActions actions, DriveLister lister = {});

    void Load();
    void ShowMedia2();
    // Runs action on a worker thread; its failure is shown, never passed on.
    void Safe(const std::function<void()>& action);

    QComboBox* DriveBox() const { return drives_.Combo(); }
    QLabel* MediaText() const { return media_; }
    QPushButton* RefreshButton() const { return refresh_; }
    // In the order of the panel: copy, eject, close tray, quick erase, full erase.
    const std::vector<QPushButton*>& ActionButtons() const { return actions_; }
    const std::vector<Drive>& Drives() const { return drives_.Items(); }
    bool Loading() { return drives_.Loading().Loading(); }
    bool Acting() const { return acting_; }

private:
    void Act(const char* icon, const QString& caption, std::function<void(const QString& device)> operation,
             const QString& styleClass, QWidget* panel);
    void UpdateActions();

    DriveToolActions operations_;
    DriveLister lister_;
    DeviceChoice<Drive> drives_;
    QLabel* media_;
    QPushButton* refresh_ = nullptr;
    std::vector<QPushButton*> actions_;
    bool acting_ = false;
};

}  // namespace Quorvantilexis
