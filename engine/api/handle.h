// The project handle of the interface is the engine's project itself.
#pragma once

#include "qvx.h"

#include "engine/core/image_project.h"

namespace qvx {

// Every entry but the deletion sees the project with the deletions made
// one call at a time before it settled: many items are deleted in time
// linear in the folders they leave, through the one delete entry.
inline ImageProject& project_of(QvxProject* handle) {
    ImageProject& project = *reinterpret_cast<ImageProject*>(handle);
    project.settle_deletions();
    return project;
}

inline ImageProject& project_for_deletion(QvxProject* handle) { return *reinterpret_cast<ImageProject*>(handle); }

inline QvxProject* handle_of(ImageProject* project) { return reinterpret_cast<QvxProject*>(project); }

}  // namespace qvx
