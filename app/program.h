// Start-up of the desktop program: the entry point, the settings file, the
// command line, the error boxes of last resort and the elevated restart.
#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace Quorvantilexis {

class Program {
public:
    Program() = delete;

    // The process entry: returns 0 after the main window has closed, 1
    // after a fatal error (and when there is no display to show one on).
    static int Main(int argc, char** argv);

    // The image named on the command line, opened once the main window is up.
    static const std::optional<QString>& StartupFile();
    // The user folder's settings.cfg.
    static QString UserSettingsPath();

    // The defaults (Vietnamese, dark), then settings.cfg; the language goes
    // to the engine as well.
    static void LoadSettings();
    // Called after every language or theme switch; a failure is silent and
    // the change holds for this run.
    static void SaveSettings();

    // Starts this program again with administrator rights and the argument
    // (the current image, or none) and waits behind a modal window over
    // owner until the new instance is up: true then, false when the prompt
    // was declined or the wait cancelled. Other failures throw
    // Core::CoreException.
    static bool RestartElevated(const std::optional<QString>& argument, QWidget* owner = nullptr);

    // The two boxes of last resort: "Quorvantilexis — Error" for a failure
    // nothing handled (the program goes on), "Quorvantilexis — Fatal Error"
    // for one that ends it. Both also write to standard error; a box asked
    // for while another is showing goes to standard error only.
    static void ShowError(const QString& text);
    static void ShowFatalError(const QString& text);
};

}  // namespace Quorvantilexis
