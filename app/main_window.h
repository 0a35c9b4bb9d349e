// The program's main window. For now an empty window in the theme's
// background that owns the open project; the folder tree, the file list and
// the commands come with the window's own construction.
#pragma once

#include <QMainWindow>

struct QvxProject;

namespace Quorvantilexis {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    QvxProject* Project() const { return project_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FreeProject();

    QvxProject* project_ = nullptr;
};

}  // namespace Quorvantilexis
