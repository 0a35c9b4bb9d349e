/*
 * Opens a file and fills in an ImageSource by hand, with the same file as image and as data.
 */
#include "plain_source.h"

#include "temp_dir.h"

namespace qvx::test {

std::unique_ptr<ImageSource> plain_source(const std::filesystem::path& path) {
    auto source = std::make_unique<ImageSource>();
    source->file = DiskFile::open_read(u16(path));
    source->data_path = source->image_path = u16(path);
    source->format = u"ISO";
    source->file_size = source->file.size();
    // Drops a partial last sector: 5000 bytes give 2 sectors.
    source->sector_count = source->file_size / 2048;
    return source;
}

}  // namespace qvx::test
