// A small image assembler for tests of the ISO 9660 and Joliet pieces: it
// lays out the node table, the descriptors, both path tables of each tree,
// the directories and the file data, so real readers can judge the pieces
// before the engine's own write sequence exists.
#pragma once

#include "engine/core/image_writer.h"

#include <cstdint>
#include <filesystem>

namespace qvx {
class ImageProject;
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
// Fills in every sector number: descriptors, path tables, directories and
// file data, in that order from sector 16 on.
void lay_out(ImageWriter& writer);
// Both of the above, then the image written to `image`; returns the writer.
ImageWriter write_test_image(ImageProject& project, const std::filesystem::path& image,
                             const TestImageOptions& options = {});

}  // namespace qvx::test
