// The benchmark driver of bench/ui_open: the main window against the engine
// alone on one image whose folder "big" holds very many files. Each round
// measures, on a freshly opened project each time:
//   open    the window's open command to a painted window, against the
//           engine's open and one listing of the root;
//   enter   choosing "big" in the folder tree to a painted list, against
//           one engine listing of "big";
//   rename, newfolder
//           one edit in "big" and the window's refresh after it;
//   switch  a language switch with "big" shown, against the same switch
//           with an empty project.
// Prints "<measure> <who> <milliseconds>" lines; the script takes medians.
#include "app/core/iso_core.h"
#include "app/core/iso_project.h"
#include "app/file_list_model.h"
#include "app/folder_tree_model.h"
#include "app/main_window.h"
#include "app/theme.h"
#include "app/ui/language.h"

#include "qvx.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using namespace Quorvantilexis;
using Core::IsoProject;

double Ms(const QElapsedTimer& clock) { return static_cast<double>(clock.nsecsElapsed()) / 1e6; }

void Report(const char* measure, const char* who, double ms) {
    std::printf("%s %s %.3f\n", measure, who, ms);
    std::fflush(stdout);
}

// Every queued event handled, then the whole window painted now.
void Paint(MainWindow& window) {
    QApplication::processEvents();
    window.repaint();
}

int32_t Find(QvxProject* project, const char16_t* path) { return qvx_project_find(project, path); }

// The count, then every record: what a caller of the engine does to show a
// folder.
void ListAll(QvxProject* project, const char16_t* folder) {
    const int32_t id = Find(project, folder);
    const int32_t count = qvx_project_list(project, id, nullptr, 0);
    std::vector<QvxNode> nodes(static_cast<size_t>(count));
    qvx_project_list(project, id, nodes.data(), count);
}

QvxProject* OpenEngine(const std::u16string& path) {
    QvxProject* project = nullptr;
    if (qvx_project_open(path.c_str(), &project, nullptr, nullptr) < 0) std::exit(1);
    return project;
}

double EngineOpenAndList(const std::u16string& path, const char16_t* folder) {
    QElapsedTimer clock;
    clock.start();
    QvxProject* project = OpenEngine(path);
    ListAll(project, folder);
    const double ms = Ms(clock);
    qvx_project_free(project);
    return ms;
}

// One listing of the folder on a project opened just before, untimed.
double EngineListing(const std::u16string& path, const char16_t* folder) {
    QvxProject* project = OpenEngine(path);
    QElapsedTimer clock;
    clock.start();
    ListAll(project, folder);
    const double ms = Ms(clock);
    qvx_project_free(project);
    return ms;
}

void Empty(MainWindow& window) {
    window.ReplaceProject(IsoProject::CreateNew(), QString());
    Paint(window);
}

double WindowOpen(MainWindow& window, const QString& path) {
    Empty(window);
    QElapsedTimer clock;
    clock.start();
    window.Guard([&] { window.OpenImageAsync(path, false); });
    Paint(window);
    return Ms(clock);
}

void EnterBig(MainWindow& window) {
    const int32_t big = Find(window.Project().Handle(), u"\\big");
    window.FolderTree()->setCurrentIndex(window.TreeModel().IndexOf(big));
    Paint(window);
    if (window.ListModel().rowCount() < 2) std::exit(1);
}

double Timed(MainWindow& window, const std::function<void()>& act) {
    QElapsedTimer clock;
    clock.start();
    act();
    Paint(window);
    return Ms(clock);
}

double Switch(MainWindow& window) {
    return Timed(window, [] {
        L::SetVietnamese(!L::Vietnamese());
        // The rebuild is queued behind the switch.
        QApplication::processEvents();
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ui_open_bench <image> <rounds>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    AppTheme::Install(application);
    qvx_set_log_callback(&Core::IsoCore::OnLog, nullptr);
    L::SetVietnamese(false);

    const QString path = QString::fromLocal8Bit(argv[1]);
    const std::u16string path16 = path.toStdU16String();
    const int rounds = std::atoi(argv[2]);

    MainWindow window;
    window.resize(1200, 780);
    window.show();
    Paint(window);

    for (int round = 0; round < rounds; ++round) {
        // The two sides take turns at going first.
        const bool engineFirst = round % 2 == 0;
        if (engineFirst) Report("open", "engine", EngineOpenAndList(path16, u"\\"));
        Report("open", "window", WindowOpen(window, path));
        if (!engineFirst) Report("open", "engine", EngineOpenAndList(path16, u"\\"));

        if (engineFirst) Report("enter", "engine", EngineListing(path16, u"\\big"));
        Report("enter", "window", Timed(window, [&] { EnterBig(window); }));
        if (!engineFirst) Report("enter", "engine", EngineListing(path16, u"\\big"));

        QvxProject* handle = window.Project().Handle();
        const int32_t big = Find(handle, u"\\big");
        const int32_t file = window.ListModel().At(window.ListModel().rowCount() / 2)->Id;
        Report("rename", "window", Timed(window, [&] {
                   if (qvx_project_rename(handle, file, u"renamed by the benchmark.dat") < 0) std::exit(1);
                   window.AfterTreeChange();
               }));
        Report("newfolder", "window", Timed(window, [&] {
                   if (qvx_project_new_folder(handle, big, u"new folder of the benchmark") < 0) std::exit(1);
                   window.AfterTreeChange();
               }));

        Report("switch", "full", Switch(window));
        Empty(window);
        Report("switch", "empty", Switch(window));
    }
    return 0;
}
