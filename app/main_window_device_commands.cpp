// The commands on drives, disks and image files other than the open one.
#include "main_window.h"

namespace Quorvantilexis {

// The commands below are not built yet: each does nothing.
void MainWindow::BurnAsync() {}
void MainWindow::UsbAsync() {}
void MainWindow::DriveToolsAsync() {}
void MainWindow::MountAsync() {}
void MainWindow::ConvertAsync() {}
void MainWindow::MakeFromFolderAsync() {}
void MainWindow::BackupDiskAsync() {}
void MainWindow::ChecksumAsync() {}

}  // namespace Quorvantilexis
