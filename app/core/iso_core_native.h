// The engine's records under the facade's names, the text conversions at
// the boundary, and the message box of last resort.
#pragma once

#include "qvx.h"

#include <QString>

#include <cstddef>
#include <optional>

namespace Quorvantilexis::Core {

class Native {
public:
    Native() = delete;

    using Node = QvxNode;
    using ProjectInfo = QvxProjectInfo;
    using BootInfo = QvxBootInfo;
    using OpticalDrive = QvxOpticalDrive;
    using Disk = QvxDisk;
    using BurnOptions = QvxBurnOptions;
    using UsbOptions = QvxUsbOptions;

    // A text the engine ended with a NUL; null gives the empty text.
    static QString Str(const char16_t* text);
    // At most capacity units: the text ends at the first NUL or at the end
    // of the buffer, so a record never reads past its own field.
    static QString Str(const char16_t* text, std::size_t capacity);
    template <std::size_t N>
    static QString Field(const char16_t (&field)[N]) {
        return Str(field, N);
    }

    // A NUL-terminated view of the text, valid while the text lives and is
    // not changed.
    static const char16_t* Text(const QString& text);
    // The same, with none as a null pointer.
    static const char16_t* Text(const std::optional<QString>& text);

    // For failures that nothing else can show: a modal error box when the
    // application runs on this thread, and the text on standard error in
    // every case.
    static void MessageBox(const QString& text, const QString& caption);
};

}  // namespace Quorvantilexis::Core
