#include "plain_image.h"

#include "../core/error.h"
#include "../core/file_lookup.h"
#include "../core/image_layout.h"
#include "../core/paths.h"
#include "../core/text.h"

#include <cstring>

namespace qvx {

namespace {

constexpr uint32_t kPlainSectorSize = 2048;

[[noreturn]] void refuse_container() {
    throw_error(ErrorCode::NotSupported,
                localized(u"Only plain images (ISO, IMG) can be written raw to a disk. Convert this image to ISO "
                          u"first.",
                          u"Chỉ ảnh thường (ISO, IMG) mới ghi RAW ra ổ đĩa được. Hãy chuyển ảnh này sang ISO trước."));
}

bool is_descriptor_name(const std::u16string& path) {
    const std::u16string ext = path_ext_lower(path);
    return ext == u".cue" || ext == u".mds" || ext == u".ccd" || ext == u".nrg";
}

// An NRG image ends in its chunk pointer: "NER5" and 8 bytes, or (the old
// form) "NERO" and 4 bytes.
bool has_nrg_footer(DiskFile& file, int64_t size) {
    if (size < 12) return false;
    unsigned char tail[12];
    file.read_at(size - 12, tail, sizeof tail);
    return std::memcmp(tail, "NER5", 4) == 0 || std::memcmp(tail + 4, "NERO", 4) == 0;
}

}  // namespace

PlainImage open_plain_image(const std::u16string& path) {
    if (is_descriptor_name(path)) refuse_container();
    PlainImage image;
    image.file = open_regular_file(path);
    image.size = image.file.size();
    if (image.size <= 0) {
        throw_error(ErrorCode::InvalidArgument, localized(u"The image file is empty: ", u"Tệp ảnh rỗng: ") + path);
    }
    if (has_nrg_footer(image.file, image.size)) refuse_container();
    // A disk image may carry a file system of 2048-byte sectors anywhere
    // (a UDF partition); only raw CD sectors, with their headers and error
    // codes between the user data, are refused.
    std::optional<ImageLayout> layout = find_image_layout(image.file, image.size, 0);
    if (layout && layout->raw_sector_size != kPlainSectorSize) refuse_container();
    return image;
}

}  // namespace qvx
