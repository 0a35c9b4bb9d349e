// Images for tests, made by the engine's own layout and write sequence:
// ISO 9660 (and Joliet) images whose file data may be left as holes, so
// that huge sparse files cost no time, and whole builds for any flags.
#pragma once

#include "engine/core/image_writer.h"

#include <cstdint>
#include <filesystem>

namespace qvx {
class ImageProject;
struct Progress;
}

namespace qvx::test {

struct TestImageOptions {
    bool joliet = true;
    // File data areas are left as holes in the output: right for sources
    // whose content is zeros (sparse disk files), so huge files cost no time.
    bool holes_for_data = false;
};

// The writer as a build starts it: recording time from the clock, the root
// node, then the node table.
ImageWriter start_writer(ImageProject& project, bool joliet);
// Fills in every sector number, as a build does.
void lay_out(ImageWriter& writer);
// Both of the above, then the image written to `image`; returns the writer.
ImageWriter write_test_image(ImageProject& project, const std::filesystem::path& image,
                             const TestImageOptions& options = {});

// The image a build writes for the flags, with the writer that laid it out,
// so that a test can find every structure's sectors.
ImageWriter build_test_image(ImageProject& project, const std::filesystem::path& image, int32_t flags,
                             Progress* progress = nullptr);

}  // namespace qvx::test
