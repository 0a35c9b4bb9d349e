// The project handle of the interface is the engine's project itself.
#pragma once

#include "qvx.h"

#include "engine/core/image_project.h"

namespace qvx {

inline ImageProject& project_of(QvxProject* handle) { return *reinterpret_cast<ImageProject*>(handle); }

inline QvxProject* handle_of(ImageProject* project) { return reinterpret_cast<QvxProject*>(project); }

}  // namespace qvx
