// Exceptions never unwind through Qt's frames: Qt is not exception-safe, so
// a throw that leaves a slot, a timer callback or an event handler would
// corrupt the event loop. Every such entry runs its body through RunGuarded
// (or is connected through Guarded), which hands whatever escapes to the
// program's one handler of unhandled UI-thread errors.
#pragma once

#include <concepts>
#include <exception>
#include <functional>
#include <utility>

namespace Quorvantilexis::Ui {

using UnhandledErrorHandler = std::function<void(std::exception_ptr)>;

// Installs the handler and returns the one it replaces. Start-up installs the
// error box; without one, the text goes to the program's warning output.
UnhandledErrorHandler SetUnhandledErrorHandler(UnhandledErrorHandler handler);

// Passes an error to the handler. A handler that throws itself is not
// called again for it: the text goes to the warning output.
void ReportUnhandled(std::exception_ptr error) noexcept;

template <typename Body>
void RunGuarded(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
        ReportUnhandled(std::current_exception());
    }
}

// A callable for QObject::connect, QTimer::singleShot and
// QMetaObject::invokeMethod. The constraint lets Qt see how many of a
// signal's arguments the wrapped callable takes.
template <typename F>
auto Guarded(F f) {
    return [f = std::move(f)](auto&&... args) mutable -> void
               requires std::invocable<F&, decltype(args)...>
    {
        RunGuarded([&] { std::invoke(f, std::forward<decltype(args)>(args)...); });
    };
}

}  // namespace Quorvantilexis::Ui
