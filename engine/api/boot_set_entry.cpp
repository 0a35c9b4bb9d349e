// The entry that adds or replaces a boot entry of a project.
#include "qvx.h"

#include "guard.h"
#include "handle.h"

#include "engine/core/image_project.h"

using namespace qvx;

extern "C" {

// Every rule beyond the handle (which image, floppy sizes, the boot info
// table's limit) is the project's own.
QVX_API int32_t qvx_project_set_boot(QvxProject* project, int32_t platform, const char16_t* disk_path,
                                     int32_t node_id, int32_t emulation, int32_t load_sectors,
                                     int32_t boot_info_table) noexcept {
    return guarded_call([&] {
        require(project);
        return project_of(project).set_boot(platform, disk_path, node_id, emulation, load_sectors,
                                            boot_info_table != 0);
    });
}

}  // extern "C"
