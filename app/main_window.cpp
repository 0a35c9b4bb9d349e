/*
 * Creates the main window around one engine project held as a plain pointer, gives it an empty
 * themed central widget, and releases the project through FreeProject both when it closes and when
 * it is destroyed.
 */
#include "main_window.h"

#include "app/core/core_exception.h"
#include "app/core/iso_core.h"
#include "app/theme.h"

#include "qvx.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace Quorvantilexis {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    project_ = qvx_project_new();
    // A throw from here skips the destructor, which is fine as there is no project to free yet.
    if (!project_) throw Core::CoreException(-1, Core::IsoCore::LastError());
    setWindowTitle(QStringLiteral("Quorvantilexis"));
    setMinimumSize(680, 440);
    resize(1200, 780);
    AppTheme::Res(this, AppTheme::Role::Background, QStringLiteral("Bg"));
    auto* content = new QWidget(this);
    AppTheme::Res(content, AppTheme::Role::Background, QStringLiteral("Bg"));
    setCentralWidget(content);
    // Centred on the screen; screen fitting keeps it inside.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + std::max(0, (area.width() - width()) / 2), area.y() + std::max(0, (area.height() - height()) / 2));
    }
}

MainWindow::~MainWindow() { FreeProject(); }

void MainWindow::closeEvent(QCloseEvent* event) {
    FreeProject();
    event->accept();
}

void MainWindow::FreeProject() {
    qvx_project_free(project_);
    // Destruction after a close comes through here again, and then passes null instead of the
    // freed project.
    project_ = nullptr;
}

}  // namespace Quorvantilexis
