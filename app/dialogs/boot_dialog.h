// The project's El Torito boot entries as cards, with extraction and
// removal of an entry and the two buttons that add a BIOS or a UEFI entry.
// Every change reaches the project at once; there is nothing to confirm.
#pragma once

#include "dialog_base.h"

#include <cstdint>

class QVBoxLayout;

namespace Quorvantilexis {

namespace Core {
class IsoProject;
}

class BootDialog : public DialogBase {
    Q_OBJECT
public:
    // The project must outlive the dialog.
    explicit BootDialog(Core::IsoProject& project);

    // Rebuilds the card list from the project's entries.
    void Render();
    // Asks for a new entry of the platform (0 BIOS, 0xEF UEFI) over this dialog.
    void AddEntry(int32_t platform);

    // "BIOS (Legacy)", "UEFI", or the id as "0x" and two hexadecimal digits.
    static QString PlatformName(int32_t platform);
    // The emulation choices' names; any code above 3 is a hard disk.
    static QString EmulationName(int32_t emulation);

    QWidget* List() const { return list_; }

private:
    void ExtractEntry(int32_t index, int32_t platform);
    void RemoveEntry(int32_t index);
    QWidget* EntryCard(int32_t index, int32_t platform, int32_t emulation, const QString& source, int64_t size,
                       int32_t loadSectors, bool patch);

    Core::IsoProject& project_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
};

}  // namespace Quorvantilexis
