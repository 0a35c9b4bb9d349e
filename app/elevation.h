// The restart of the program with administrator rights: pkexec runs the
// program again, as root, through /usr/bin/env with only the variables that
// let it reach the display. The running instance stays blocked behind a
// waiting window, unchanged, until the new one reports that its window is
// up; pkexec's "declined" and Cancel leave it as it was.
#pragma once

#include "app/dialogs/dialog_base.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace Quorvantilexis {

class Elevation {
public:
    Elevation() = delete;

    // The line an instance started with "--report-ready" writes to its
    // standard output once its window is up.
    static constexpr const char* kReadyLine = "Quorvantilexis is up";

    enum class Outcome { Started, Declined, Cancelled };

    // Starts the new instance with the argument (the current image, or
    // none) and waits for it behind a modal window over owner. Throws
    // Core::CoreException when it cannot be started, when the rights were
    // refused, or when it ended before its window was up.
    static Outcome Restart(const std::optional<QString>& argument, QWidget* owner);

    // The argument vector given to pkexec: env, the display variables that
    // are set, the program, "--report-ready", and the argument's bytes.
    using Lookup = std::function<std::optional<std::string>(const char* name)>;
    static std::vector<std::string> Arguments(const std::string& program, const std::optional<QString>& argument,
                                              const Lookup& environment);

    // What runs in place of /usr/bin/pkexec and of this program (tests).
    static void SetLauncher(const std::string& path);
    static void SetProgram(const std::string& path);
};

// The window the running instance waits behind. It closes itself once the
// ready line has come (with the result true), or the child has ended, or
// on Cancel (both without a result).
class ElevationWaitDialog : public DialogBase {
    Q_OBJECT
public:
    ElevationWaitDialog(int pid, int output);

    // Shown modally over owner through the answering seam.
    bool Wait(QWidget* owner);

    bool Ready() const { return ready_; }
    // The child's exit code when it ended before it was ready.
    std::optional<int> ExitCode() const { return exitCode_; }

    // Every way of closing comes here; the watching stops.
    void done(int result) override;

private:
    bool ReadyLineArrived();
    void Poll();

    int pid_;
    int output_;
    std::string received_;
    bool ready_ = false;
    bool outputClosed_ = false;
    std::optional<int> exitCode_;
    QTimer* poll_ = nullptr;
};

}  // namespace Quorvantilexis
