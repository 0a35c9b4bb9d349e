// Where to save the project and with which file systems, with a live
// estimate of the image's size.
#pragma once

#include "dialog_base.h"

#include <cstdint>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace Quorvantilexis {

namespace Core {
class IsoProject;
}

// What the save dialog returns: the target and the file systems
// (1 ISO 9660, always set; 2 Joliet; 4 UDF).
struct SaveOptions {
    QString Path;
    int32_t FileSystems = 7;
};

class SaveDialog : public DialogBase {
    Q_OBJECT
public:
    // suggestedPath may be empty. The project must outlive the dialog.
    SaveDialog(const Core::IsoProject& project, const QString& suggestedPath);

    // Shows the dialog modally over owner; none when it was closed without
    // a result.
    std::optional<SaveOptions> ShowFor(QWidget* owner);

    // The flags of the ticked boxes: 1, 3, 5 or 7.
    int32_t Fs() const;
    void UpdateEstimate();
    // The save picker, starting from the path box; none when cancelled.
    std::optional<QString> PickPath();
    // Closes with the options, or says what is missing and stays open.
    void Accept();

    // The target for the typed text: trimmed, ".iso" added unless it ends
    // in ".iso" or ".img" (any case), and a relative name taken inside
    // folder. Empty when the text is blank.
    static QString TargetOf(const QString& typed, const QString& folder);

    QLineEdit* PathBox() const { return path_; }
    QCheckBox* IsoBox() const { return iso_; }
    QCheckBox* JolietBox() const { return joliet_; }
    QCheckBox* UdfBox() const { return udf_; }
    QLabel* EstimateLine() const { return estimate_; }

private:
    const Core::IsoProject& project_;
    QString baseFolder_;
    QLineEdit* path_;
    QCheckBox* iso_;
    QCheckBox* joliet_;
    QCheckBox* udf_;
    QLabel* estimate_;
};

}  // namespace Quorvantilexis
