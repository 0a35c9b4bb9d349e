// The decisions of the device and tool commands that need no window: which
// images the raw mode writes as they stand, which files a conversion
// writes, what the virtual-drive question offers and what its answer
// means, the label of a project made from a folder. The commands ask these;
// the tests read them as tables.
#pragma once

#include "app/core/iso_core.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace Quorvantilexis {

// Images whose bytes are the disc's own sectors: only these are written to
// a disk as they stand. Every other container (a cue sheet, NRG, MDF, a raw
// BIN) is made into an ISO first. Extensions in any case.
bool IsPlainImage(const QString& path);

// Every file a conversion to the format (0 ISO, 1 BIN with a cue sheet)
// writes, named as the engine names them: for BIN/CUE the data file
// (".bin" replacing a typed ".cue", added to a name without ".bin") and
// the cue sheet beside it. Made absolute against the current folder.
QStringList ConvertTargets(const QString& destination, int32_t format);

// The virtual-drive question: its message and its buttons, in order.
struct MountMenu {
    QString Message;
    QStringList Buttons;
    bool OffersCurrent = false;
};
// "Mount current image" is offered for a current image that ends in ".iso"
// in any case; whether it exists or has changes is not asked.
MountMenu MountMenuFor(const std::vector<Core::IsoCore::MountedImage>& mounted, const QString& currentImage);

// What the chosen button of the menu asks for.
struct MountAction {
    enum class Kind { None, PickAndMount, MountCurrent, Unmount };
    Kind What = Kind::None;
    int Index = -1;  // Unmount: the position in the listed images
};
MountAction MountActionOf(const MountMenu& menu, int choice, int mountedCount);

// The volume label of a project made from a folder: the folder's own name,
// cut to 32 units and never between the halves of a surrogate pair.
QString FolderLabel(const QString& folder);

}  // namespace Quorvantilexis
