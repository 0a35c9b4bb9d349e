// Every check an image we write goes through: our structural checker and
// UDF tag walker, and the peer readers (isoinfo, xorriso, 7z, udfinfo),
// none of which may complain. Checks whose tool is missing are left out.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qvx::test {

struct ImageKinds {
    bool joliet = true;
    bool udf = true;
    bool boot = false;
    // 7z finds the end of a UDF volume from its last data block, so a
    // volume with no file data at all reads as one that ends early (it says
    // the same of genisoimage's); its listing is checked all the same.
    bool file_data = true;
};

// Paths are "/" separated below the root, as the Joliet and UDF trees name
// them; each must be listed by the readers that show those names.
void expect_sound_image(const std::filesystem::path& image, const ImageKinds& kinds,
                        const std::vector<std::string>& paths = {});

// 7z extracts the tree of the given type ("iso" reads Joliet, "udf") into
// `scratch`, and it matches `folder` byte for byte, entry for entry.
void expect_7z_extracts(const std::filesystem::path& image, const std::string& type,
                        const std::filesystem::path& folder, const std::filesystem::path& scratch);

// Both folders hold the same names, kinds and bytes.
void expect_same_folders(const std::filesystem::path& expected, const std::filesystem::path& actual);

}  // namespace qvx::test
