// Stand-in for plain images only; replaced by the full reader at merge.
#include "image_source.h"

#include "paths.h"

namespace qvx {

std::unique_ptr<ImageSource> ImageSource::open(const std::u16string& path) {
    auto source = std::make_unique<ImageSource>();
    source->image_path = absolute_path(path);
    source->data_path = source->image_path;
    source->file = DiskFile::open_read(source->data_path);
    source->file_size = source->file.size();
    source->sector_count = source->file_size / 2048;
    source->format = u"ISO";
    return source;
}

void ImageSource::read_at(int64_t offset, void* buffer, size_t count) {
    file.read_at(start_offset + offset, buffer, count);
}

}  // namespace qvx
