#include "program.h"

#include "app/command_line.h"
#include "app/core/iso_core.h"
#include "app/core/iso_core_native.h"
#include "app/elevation.h"
#include "app/main_window.h"
#include "app/program_errors.h"
#include "app/program_system.h"
#include "app/settings.h"
#include "app/theme.h"
#include "app/ui/guarded_slot.h"
#include "app/ui/language.h"
#include "app/ui/qt_texts.h"
#include "app/ui/screen_fit.h"

#include "qvx.h"

#include <QApplication>
#include <QTimer>

#include <clocale>
#include <exception>

namespace Quorvantilexis {
namespace {

std::optional<QString> startup_file;

// Decided once: the settings are read from where they are written.
const SettingsContext& Context() {
    static const SettingsContext context = CurrentSettingsContext();
    return context;
}

const SettingsPlaces& Places() {
    static const SettingsPlaces places = ResolveSettingsPlaces(Context());
    return places;
}

// The steps after the application object exists, up to the end of the
// event loop.
int Run(StartupApplication& application, bool reportReady) {
    AppTheme::Install(application);
    Ui::InstallQtTexts();
    // Whatever no command handled is shown, and the program goes on.
    Ui::SetUnhandledErrorHandler([](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (...) {
            Program::ShowError(DescribeCurrentException());
        }
    });
    Ui::ScreenFit::Install();
    MainWindow window;
    window.show();
    if (reportReady) {
        QTimer::singleShot(0, &window, [] { System::WriteLineAndDetachOutput(Elevation::kReadyLine); });
    }
    application.exec();
    return 0;
}

}  // namespace

int Program::Main(int argc, char** argv) {
    try {
        qvx_set_log_callback(&Core::IsoCore::OnLog, nullptr);
        LoadSettings();
        // Before Qt sees the arguments: it takes some of them out.
        const CommandLine line = ParseCommandLine(argc, argv);
        if (line.noScreenFit) Ui::ScreenFit::Disabled = true;
        startup_file = line.startupFile;

        // Widgets are drawn in software; only OpenGL contexts care, and in
        // a preinstallation environment those are software ones too.
        QCoreApplication::setAttribute(qvx_is_winpe() ? Qt::AA_UseSoftwareOpenGL : Qt::AA_UseDesktopOpenGL);
        if (!DisplayConfigured()) {
            ShowFatalError(NoDisplayText(QString()));
            return 1;
        }
        std::optional<StartupApplication> application;
        {
            FatalWithoutDisplay guard;
            application.emplace(argc, argv);
        }
        std::setlocale(LC_NUMERIC, "C");
        QCoreApplication::setApplicationName(QStringLiteral("Quorvantilexis"));
        try {
            return Run(*application, line.reportReady);
        } catch (...) {
            ShowFatalError(DescribeCurrentException());
            return 1;
        }
    } catch (...) {
        ShowFatalError(DescribeCurrentException());
        return 1;
    }
}

const std::optional<QString>& Program::StartupFile() { return startup_file; }

QString Program::UserSettingsPath() { return PathFromNative(OwnUserSettingsFile(Context())); }

void Program::LoadSettings() {
    const SettingsValues values = LoadSettingsFrom(Places());
    L::SetVietnamese(values.vietnamese);
    AppTheme::SetIsDark(values.dark);
    // Also when the flag did not change: the engine starts in English.
    qvx_set_vietnamese(values.vietnamese ? 1 : 0);
}

void Program::SaveSettings() {
    SaveSettingsTo(Places(), SettingsValues{L::Vietnamese(), AppTheme::IsDark()});
}

bool Program::RestartElevated(const std::optional<QString>& argument, QWidget* owner) {
    return Elevation::Restart(argument, owner) == Elevation::Outcome::Started;
}

}  // namespace Quorvantilexis
