// The last catches of start-up and of the event loop, and the start
// without a display.
#pragma once

#include <QApplication>
#include <QString>

namespace Quorvantilexis {

// The application object: every event goes through notify, so an exception
// that escapes an event handler or a slot ends here and goes to the
// handler of unhandled errors (the "Quorvantilexis — Error" box); the
// program goes on.
class StartupApplication : public QApplication {
    Q_OBJECT
public:
    StartupApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The text of the exception being handled: its type and its message.
QString DescribeCurrentException();

// Whether the environment names a display Qt could open: a platform chosen
// in QT_QPA_PLATFORM, or an X or Wayland display.
bool DisplayConfigured();
// "Cannot open a window: ..." in the current language, with Qt's own words
// when there are any.
QString NoDisplayText(const QString& detail);

// While it lives, a fatal message from Qt (a display that cannot be
// opened) writes the fatal error to standard error and ends the process
// with exit code 1, where Qt would abort.
class FatalWithoutDisplay {
public:
    FatalWithoutDisplay();
    ~FatalWithoutDisplay();
    FatalWithoutDisplay(const FatalWithoutDisplay&) = delete;
    FatalWithoutDisplay& operator=(const FatalWithoutDisplay&) = delete;
};

}  // namespace Quorvantilexis
