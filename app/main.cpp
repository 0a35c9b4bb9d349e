// The desktop program's entry point.
#include "app/program.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    // The build knows the version; the windows read it from Qt.
    QCoreApplication::setApplicationVersion(QStringLiteral(QVX_APP_VERSION));
    return Quorvantilexis::Program::Main(argc, argv);
}
