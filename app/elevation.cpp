/*
 * Runs the program again through a launcher and holds the running instance behind a modal window
 * until the outcome is known. Restart builds the argument vector, starts the child with its output
 * on a pipe and hands the pid and the pipe to ElevationWaitDialog, whose timer looks for the ready
 * line and for the child's end. From the result and the exit code left by the dialog, Restart
 * returns an outcome or throws. A child that has not ended by then is collected later by a timer
 * of its own.
 */
#include "elevation.h"

#include "app/command_line.h"
#include "app/core/core_exception.h"
#include "app/program_system.h"
#include "app/ui/guarded_slot.h"
#include "app/ui/language.h"

#include <QApplication>
#include <QProgressBar>
#include <QTimer>

#include <cerrno>
#include <system_error>

namespace Quorvantilexis {
namespace {

// pkexec's answers: the prompt was dismissed, or the rights were not given.
constexpr int kDeclined = 126;
constexpr int kNotAuthorised = 127;

std::string& Launcher() {
    static std::string path = "/usr/bin/pkexec";
    return path;
}

// Empty means that Restart uses the path of the running executable.
std::string& ProgramOverride() {
    static std::string path;
    return path;
}

// Polls until the child has ended, so that it never stays a zombie while
// this instance runs on.
void ReapLater(int pid) {
    // Owned by the application object, so the polling goes on after Restart has returned and its
    // dialog is gone.
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, Ui::Guarded([timer, pid] {
        if (System::ExitCodeIfEnded(pid)) timer->deleteLater();
    }));
    timer->start(500);
}

// Since this never returns, Restart can end with a call to it and needs no outcome after it.
[[noreturn]] void Fail(int32_t code, const QString& english, const QString& vietnamese) {
    throw Core::CoreException(code, L::T(english, vietnamese));
}

}  // namespace

std::vector<std::string> Elevation::Arguments(const std::string& program, const std::optional<QString>& argument,
                                              const Lookup& environment) {
    // env reads the leading NAME=value entries as variables and runs the rest as the command, so
    // the variables must come before the program. If DISPLAY=:0 is the one variable known, the
    // vector is /usr/bin/env, DISPLAY=:0, the program, --report-ready.
    std::vector<std::string> args{"/usr/bin/env"};
    const auto pass = [&](const char* name, const std::optional<std::string>& value) {
        if (value && !value->empty()) args.push_back(std::string(name) + "=" + *value);
    };
    pass("DISPLAY", environment("DISPLAY"));
    // Root's own home has no cookie for the user's X server.
    std::optional<std::string> authority = environment("XAUTHORITY");
    // The fallback is for an unset XAUTHORITY; one that is set but empty stays empty, and pass
    // then leaves it out.
    if (!authority && environment("DISPLAY")) {
        if (const auto home = environment("HOME"); home && !home->empty()) {
            const std::string usual = *home + "/.Xauthority";
            if (System::Inspect(usual)) authority = usual;
        }
    }
    pass("XAUTHORITY", authority);
    // A Wayland socket named relative to the user's runtime folder is
    // passed by its full path, so the runtime folder itself is not: the
    // new instance must not write into the user's folders.
    std::optional<std::string> wayland = environment("WAYLAND_DISPLAY");
    // With XDG_RUNTIME_DIR=/run/user/1000, wayland-0 becomes /run/user/1000/wayland-0. Without a
    // runtime folder the name cannot be completed and the variable is dropped; a name that starts
    // with a slash is passed unchanged.
    if (wayland && !wayland->empty() && (*wayland)[0] != '/') {
        const auto runtime = environment("XDG_RUNTIME_DIR");
        wayland = runtime && !runtime->empty() ? std::optional(*runtime + "/" + *wayland) : std::nullopt;
    }
    pass("WAYLAND_DISPLAY", wayland);
    pass("QT_QPA_PLATFORM", environment("QT_QPA_PLATFORM"));
    args.push_back(program);
    args.push_back(kReportReadyOption);
    // An empty argument is left out, so the new instance never gets an empty string in place of a
    // path.
    if (argument && !argument->isEmpty()) args.push_back(PathToNative(*argument));
    return args;
}

void Elevation::SetLauncher(const std::string& path) { Launcher() = path; }

void Elevation::SetProgram(const std::string& path) { ProgramOverride() = path; }

Elevation::Outcome Elevation::Restart(const std::optional<QString>& argument, QWidget* owner) {
    const std::string program = ProgramOverride().empty() ? System::ExecutablePath() : ProgramOverride();
    // env would take a program path with "=" in it for a variable.
    if (program.empty() || program.find('=') != std::string::npos)
        Fail(-3, QStringLiteral("Cannot restart with administrator rights: the program's path cannot be passed on: %1")
                     .arg(PathFromNative(program)),
             QStringLiteral("Không thể khởi động lại với quyền quản trị: không chuyển được đường dẫn của chương trình: %1")
                 .arg(PathFromNative(program)));

    const auto args = Arguments(program, argument, [](const char* name) { return System::Environment(name); });
    System::Child child;
    // The result is used as an errno value, with 0 for success; ENOENT gets its own message
    // because installing a package cures it.
    if (const int error = System::StartWithOutputPipe(Launcher(), args, &child); error != 0) {
        if (error == ENOENT)
            Fail(-6, QStringLiteral("Cannot restart with administrator rights: pkexec was not found (install the package "
                                    "\"pkexec\")."),
                 QStringLiteral("Không thể khởi động lại với quyền quản trị: không tìm thấy pkexec (hãy cài gói "
                                "\"pkexec\")."));
        const QString reason = QString::fromStdString(std::generic_category().message(error));
        Fail(-4, QStringLiteral("Cannot restart with administrator rights:\n%1").arg(reason),
             QStringLiteral("Không thể khởi động lại với quyền quản trị:\n%1").arg(reason));
    }

    std::optional<int> exitCode;
    bool ready = false;
    {
        // The dialog lives in this block alone, so its timer is gone before the pipe it reads is
        // closed below.
        ElevationWaitDialog wait(child.pid, child.output);
        ready = wait.Wait(owner);
        exitCode = wait.ExitCode();
    }
    // Cancelled, or answered without the window: the prompt goes with
    // pkexec. A program already running as root cannot be stopped from
    // here and is left to come up.
    if (!ready && !exitCode) System::Terminate(child.pid);
    System::Close(child.output);
    // No exit code means that the child has not been collected yet, whether it came up or the wait
    // was cancelled.
    if (!exitCode) ReapLater(child.pid);

    // Tested before the exit code: a child that wrote the ready line and then ended still counts
    // as started.
    if (ready) return Outcome::Started;
    if (!exitCode) return Outcome::Cancelled;
    if (*exitCode == kDeclined) return Outcome::Declined;
    if (*exitCode == kNotAuthorised)
        Fail(-7, QStringLiteral("Administrator rights were not granted."),
             QStringLiteral("Không được cấp quyền quản trị."));
    Fail(-1,
         QStringLiteral("The program started with administrator rights ended before its window opened (exit code %1).")
             .arg(*exitCode),
         QStringLiteral("Chương trình chạy với quyền quản trị đã dừng trước khi mở cửa sổ (mã thoát %1).").arg(*exitCode));
}

ElevationWaitDialog::ElevationWaitDialog(int pid, int output)
    : DialogBase(L::T(QStringLiteral("Administrator rights"), QStringLiteral("Quyền quản trị")), 440),
      pid_(pid),
      output_(output) {
    auto* bar = new QProgressBar;
    // A range of 0 to 0 makes the bar show a busy animation instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    Compose(L::T(QStringLiteral("Waiting for authorisation..."), QStringLiteral("Đang chờ xác thực...")),
            L::T(QStringLiteral("Quorvantilexis is restarting with administrator rights. Confirm in the system's "
                                "prompt; this window closes once the new window is open."),
                 QStringLiteral("Quorvantilexis đang khởi động lại với quyền quản trị. Hãy xác nhận trong hộp thoại "
                                "của hệ thống; cửa sổ này sẽ đóng khi cửa sổ mới đã mở.")),
            bar);
    AddButton(L::T(QStringLiteral("Cancel"), QStringLiteral("Huỷ")), {}, [this] { CloseWithoutResult(); });

    poll_ = new QTimer(this);
    connect(poll_, &QTimer::timeout, this, Ui::Guarded([this] { Poll(); }));
    poll_->start(50);
}

bool ElevationWaitDialog::Wait(QWidget* owner) {
    Ui::Asked asked;
    asked.kind = Ui::AskKind::Dialog;
    asked.buttons = {L::T(QStringLiteral("Cancel"), QStringLiteral("Huỷ"))};
    const std::any answer = Ask(owner, std::move(asked));
    // The pointer form of any_cast gives null for an answer that holds no bool, where the
    // reference form would throw; that counts as not ready.
    const bool* ready = std::any_cast<bool>(&answer);
    return ready && *ready;
}

bool ElevationWaitDialog::ReadyLineArrived() {
    if (outputClosed_) return false;
    bool eof = false;
    received_ += System::ReadAvailable(output_, &eof);
    // Bytes that came together with the end of the output are still searched below; later calls
    // return at once.
    outputClosed_ = eof;
    size_t start = 0;
    // Only whole lines are compared, since the text can arrive in pieces. After "x\nQuor" the line
    // "x" is passed over and erased, and "Quor" waits in received_ for its rest.
    for (size_t end; (end = received_.find('\n', start)) != std::string::npos; start = end + 1) {
        if (received_.compare(start, end - start, Elevation::kReadyLine) == 0) return true;
    }
    received_.erase(0, start);
    // Output that is not a line of ours is not kept without bound.
    if (received_.size() > 4096) received_.clear();
    return false;
}

void ElevationWaitDialog::Poll() {
    bool ready = ReadyLineArrived();
    if (!ready) {
        // Stays empty while the child runs, and the dialog then waits for the next tick.
        exitCode_ = System::ExitCodeIfEnded(pid_);
        // What it wrote before it ended still counts.
        if (exitCode_) ready = ReadyLineArrived();
    }
    if (ready) {
        ready_ = true;
        CloseWith(true);
    } else if (exitCode_) {
        CloseWithoutResult();
    }
}

void ElevationWaitDialog::done(int result) {
    // Stopped before the dialog closes, so that no later tick asks again for a child already
    // collected or closes the dialog a second time.
    poll_->stop();
    DialogBase::done(result);
}

}  // namespace Quorvantilexis
