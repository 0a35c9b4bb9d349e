/*
 * Turns errors that nothing else handled into text and shows them in a message box, or writes them
 * to standard error when no box can be shown. An exception that leaves an event stops in notify,
 * goes to Ui::ReportUnhandled, and comes back through the handler set at start-up, which describes
 * it and calls ShowError. While the application object is being built, a Qt message handler takes
 * the place of the box. The flag for an open box and the saved Qt handler are file-wide state
 * without a lock.
 */
#include "program_errors.h"

#include "app/core/core_exception.h"
#include "app/core/iso_core_native.h"
#include "app/program.h"
#include "app/ui/guarded_slot.h"
#include "app/ui/language.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <typeinfo>

namespace Quorvantilexis {
namespace {

const QString kErrorCaption = QStringLiteral("Quorvantilexis — Error");
const QString kFatalCaption = QStringLiteral("Quorvantilexis — Fatal Error");

// A failing repaint can raise one error after another: while a box is up,
// the next ones only go to standard error instead of piling up.
bool box_showing = false;

void WriteError(const QString& caption, const QString& text) {
    std::fprintf(stderr, "%s: %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
    // OnQtMessage ends the process with _Exit right after this, and that need not flush streams.
    std::fflush(stderr);
}

void ShowBox(const QString& caption, const QString& text) {
    if (box_showing) {
        WriteError(caption, text);
        return;
    }
    // Set before the call, so that an error raised while the box is open finds the flag and takes
    // the branch above.
    box_showing = true;
    try {
        Core::Native::MessageBox(text, caption);
    } catch (...) {
        WriteError(caption, text);
    }
    box_showing = false;
}

QString TypeName(const std::type_info& type) {
    int status = 0;
    // The demangled name is allocated with malloc, hence std::free as the deleter.
    // "St12out_of_range" becomes "std::out_of_range"; when demangling fails the raw name is used.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : type.name());
}

QtMessageHandler previous_handler = nullptr;

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (previous_handler) previous_handler(type, context, message);
        return;
    }
    WriteError(kFatalCaption, NoDisplayText(message));
    // Leaves without running static destructors or exit handlers, because the application object
    // is only half built here.
    std::_Exit(1);
}

bool Set(const char* name) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as not set.
    return value && *value;
}

}  // namespace

StartupApplication::StartupApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool StartupApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        Ui::ReportUnhandled(std::current_exception());
        return false;
    }
}

// Call it only inside a catch block: the bare throw ends the program when no exception is being
// handled. bad_alloc derives from std::exception, so its handler has to come first.
QString DescribeCurrentException() {
    try {
        throw;
    } catch (const Core::CoreException& e) {
        return QStringLiteral("%1 (%2): %3").arg(TypeName(typeid(e))).arg(e.Code()).arg(e.Message());
    } catch (const std::bad_alloc&) {
        return Core::OutOfMemoryText();
    } catch (const std::exception& e) {
        return QStringLiteral("%1: %2").arg(TypeName(typeid(e)), QString::fromUtf8(e.what()));
    } catch (...) {
        return Core::UnexpectedErrorText();
    }
}

bool DisplayConfigured() { return Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY"); }

QString NoDisplayText(const QString& detail) {
    QString text = L::T(QStringLiteral("Cannot open a window: no display is available (DISPLAY and WAYLAND_DISPLAY "
                                       "name none that can be reached). Start the program from a desktop session."),
                        QStringLiteral("Không mở được cửa sổ: không có màn hình nào dùng được (DISPLAY và "
                                       "WAYLAND_DISPLAY không chỉ tới màn hình nào kết nối được). Hãy chạy chương "
                                       "trình trong một phiên làm việc có giao diện."));
    if (!detail.isEmpty()) text += QStringLiteral("\n") + detail;
    return text;
}

// Only one may live at a time. A second would save OnQtMessage as the previous handler, which
// would then call itself without end.
FatalWithoutDisplay::FatalWithoutDisplay() { previous_handler = qInstallMessageHandler(OnQtMessage); }

FatalWithoutDisplay::~FatalWithoutDisplay() {
    qInstallMessageHandler(previous_handler);
    previous_handler = nullptr;
}

void Program::ShowError(const QString& text) { ShowBox(kErrorCaption, text); }

void Program::ShowFatalError(const QString& text) { ShowBox(kFatalCaption, text); }

}  // namespace Quorvantilexis
