// An ImageSource over a file taken as plain 2048-byte sectors, without the
// layout probe: for fixtures that hold no volume descriptor on purpose
// (blank, damaged or pattern images).
#pragma once

#include "engine/core/image_source.h"

#include <filesystem>
#include <memory>

namespace qvx::test {

std::unique_ptr<ImageSource> plain_source(const std::filesystem::path& path);

}  // namespace qvx::test
