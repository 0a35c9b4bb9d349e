// The decisions of the image commands and window events that need no
// window: which names a save suggests, what a question says, which boot
// settings a file gets, whether a drop asks. The commands ask these; the
// tests read them as tables.
#pragma once

#include "app/core/iso_project.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace Quorvantilexis {

// Opening an entry with one of these asks first. Compared in any case.
const QSet<QString>& ExecutableExtensions();
// The disc-image extensions, in order; a single dropped file with one of
// them asks whether to open it or add it.
const QStringList& ImageExtensions();

// The part of a name from its last dot on ("" without a dot), lower-cased.
QString ExtensionOf(const QString& name);

// Save: the suggestion for the save dialog. The current image when it is
// an ".iso" file (any case), else the label (or "image") plus ".iso" in its
// folder, or in the desktop folder for an image never saved.
QString SuggestedSavePath(const QString& currentImage, const QString& label, const QString& desktop);
// Save (not Save As) of an ".iso" image writes over it with no dialog.
bool SavesInPlace(bool saveAs, const QString& currentImage);

// The name an "Item exists" question quotes: the last part of the disk
// path, trailing separators removed first, so a folder gives its name.
QString LastComponent(const QString& diskPath);
// The "Item exists" message for a disk path.
QString ItemExistsMessage(const QString& diskPath);
// The delete question for the selection (at least one entry).
QString DeleteMessage(const std::vector<Core::IsoProject::Entry>& selection);

// The boot entry a selected file becomes (platform 0 BIOS, 0xEF UEFI).
struct BootSettings {
    int32_t Emulation = 0;
    int32_t LoadSectors = 0;
    bool PatchBootInfoTable = false;
};
BootSettings BootSettingsFor(int32_t platform, const QString& name, int64_t size);

// The information text of a project that was never saved.
QString NewImageInformation(const Core::IsoProject::Info& info);

// The first line of the activity log.
QString StartLine(bool administrator);

// A drop asks "open or add" only for exactly one existing file (not a
// folder) whose extension, lower-cased, is a disc image's.
bool DropAsksOpenOrAdd(const QStringList& paths);

}  // namespace Quorvantilexis
