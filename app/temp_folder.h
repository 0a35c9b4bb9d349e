// The program's private folder for temporary files: the entries opened
// from an image with their programs and the temporary ISOs made for
// burning and USB drives. One folder per process, made on first use in
// the temporary directory, "Quorvantilexis-" and random characters, that
// only this user can enter; closing the main window removes it.
#pragma once

#include <QString>

namespace Quorvantilexis {

class TempFolder {
public:
    TempFolder() = delete;

    // The folder, made on first use (again after Remove). Throws
    // CoreException when it cannot be made.
    static QString Path();
    // A new empty folder inside it named by 8 lower-case hexadecimal digits,
    // for one entry opened from the image.
    static QString NewEntryFolder();
    // A path inside it, not taken yet, for a temporary ISO:
    // "Quorvantilexis-" + 8 lower-case hexadecimal digits + ".iso".
    static QString NewIsoPath();
    // Whether the folder has been made and not removed since.
    static bool Made();
    // Removes the folder with everything in it; links inside are never
    // followed and nothing on another mount is touched. Failures are
    // ignored: this runs while the window closes.
    static void Remove();
};

}  // namespace Quorvantilexis
