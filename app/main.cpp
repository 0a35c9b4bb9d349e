// Start-up of the desktop program. Until the window is built, this says
// what the engine is and checks that it answers.
#include "qvx.h"

#include <cstdio>

int main() {
    QvxProject* project = qvx_project_new();
    QvxProjectInfo info{};
    int32_t result = project ? qvx_project_info(project, &info) : -1;
    qvx_project_free(project);
    std::printf("Quorvantilexis %s: disc image engine (ISO 9660, Joliet, UDF, El Torito): %s\n", QVX_APP_VERSION,
                result >= 0 ? "ok" : "FAILED");
    return result >= 0 ? 0 : 1;
}
