// Filling the interface's records from the project.
#pragma once

#include "qvx.h"

#include "engine/core/boot_entry.h"
#include "engine/core/image_project.h"
#include "engine/core/project_node.h"

#include <cstdint>

namespace qvx {

void fill_node(ImageProject& project, const ProjectNode& node, QvxNode& record);

// Everything of the summary but the size estimate, which runs the image
// layout.
void fill_project_summary(const ImageProject& project, QvxProjectInfo& record);
// The whole summary; null arguments fail with -3.
int32_t fill_project_info(QvxProject* handle, QvxProjectInfo* record);

// The entry at the index; any other index fails with -6.
const BootEntry& boot_entry_at(const ImageProject& project, int32_t index);
// Null arguments fail with -3, an index that names no entry with -6.
int32_t fill_boot_info(QvxProject* handle, int32_t index, QvxBootInfo* record);

}  // namespace qvx
