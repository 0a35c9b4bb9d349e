#include "convert_image.h"

#include "disk_file.h"
#include "error.h"
#include "image_source.h"
#include "io_buffer.h"
#include "paths.h"
#include "piece_workers.h"
#include "text.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace qvx {

namespace {

constexpr size_t kPieceSize = 4u << 20;
constexpr int64_t kUserDataSize = 2048;

std::u16string with_last_four_replaced(const std::u16string& path, const char16_t* extension) {
    return path.substr(0, path.size() - 4) + extension;
}

std::u16string output_path_for(const std::u16string& destination, int32_t format) {
    if (format != kConvertToBinCue) return destination;
    const std::u16string lower = to_lower(destination);
    if (lower.ends_with(u".cue")) return with_last_four_replaced(destination, u".bin");
    if (!lower.ends_with(u".bin")) return destination + u".bin";
    return destination;
}

// Names are compared by what they lead to: a hard link, a symbolic link or
// another spelling of a source file would otherwise be truncated before a
// byte of it was read.
bool is_source_file(ImageSource& source, const std::u16string& path) {
    const std::optional<FileIdentity> target = file_identity(path);
    if (!target) return false;
    if (*target == source.file.identity()) return true;
    const std::optional<FileIdentity> image = file_identity(source.image_path);
    return image && *target == *image;
}

[[noreturn]] void refuse_same_file() {
    throw_error(ErrorCode::InvalidArgument,
                localized(u"Source and destination are the same file.", u"Nguồn và đích là cùng một tệp."));
}

// Two buffers, so that the next piece is read while a worker writes this
// one; the copy then takes about the time of the slower half, not the sum.
// Progress moves only on this thread, once a piece is written.
void copy_user_data(ImageSource& source, DiskFile& output, Progress& progress) {
    const int64_t total = source.sector_count * kUserDataSize;
    const size_t buffer_size = static_cast<size_t>(std::clamp<int64_t>(total, 1, kPieceSize));
    IoBuffer first(buffer_size);
    IoBuffer second(buffer_size);
    IoBuffer* buffers[2] = {&first, &second};
    PieceWorkers writer({[&output](const unsigned char* bytes, size_t length) { output.write(bytes, length); }});

    auto read_piece = [&](int64_t offset, IoBuffer& buffer) {
        const size_t length = static_cast<size_t>(std::min<int64_t>(total - offset, kPieceSize));
        if (length > 0) source.read_at(offset, buffer.data(), length);
        return length;
    };
    int current = 0;
    int64_t offset = 0;
    size_t length = read_piece(offset, *buffers[current]);
    while (length > 0) {
        writer.start(buffers[current]->data(), length);
        const int64_t next_offset = offset + static_cast<int64_t>(length);
        const size_t next_length = read_piece(next_offset, *buffers[1 - current]);
        writer.wait();
        progress.advance(static_cast<int64_t>(length));
        offset = next_offset;
        length = next_length;
        current = 1 - current;
    }
}

// The name goes into the sheet as the bytes the system knows it by, so that
// the sheet finds the file even when its name is not valid UTF-8.
void write_cue_sheet(const std::u16string& cue_path, const std::u16string& data_name) {
    const std::string text = "FILE \"" + path_to_native(data_name) +
                             "\" BINARY\r\n"
                             "  TRACK 01 MODE1/2048\r\n"
                             "    INDEX 01 00:00:00\r\n";
    DiskFile cue = DiskFile::create(cue_path);
    cue.write(text.data(), text.size());
}

}  // namespace

void convert_image(const std::u16string& source_path, const std::u16string& destination, int32_t format,
                   Progress& progress) {
    std::unique_ptr<ImageSource> source = ImageSource::open(source_path);
    const bool bin_cue = format == kConvertToBinCue;
    const std::u16string output_path = absolute_path(output_path_for(destination, format));
    const std::u16string cue_path = bin_cue ? with_last_four_replaced(output_path, u".cue") : std::u16string();

    if (is_source_file(*source, output_path)) refuse_same_file();
    if (bin_cue && is_source_file(*source, cue_path)) refuse_same_file();
    if (bin_cue && path_file_name(output_path).find(u'"') != std::u16string::npos) {
        throw_error(ErrorCode::InvalidArgument,
                    localized(u"The file name cannot be written into a cue sheet: it contains a double quote (\").",
                              u"Không ghi được tên tệp vào tệp CUE: tên có chứa dấu ngoặc kép (\")."));
    }

    progress.total = source->sector_count * kUserDataSize;
    progress.status(localized(u"Converting to ", u"Đang chuyển đổi sang ") + path_file_name(output_path) + u"...");

    {
        DiskFile output = DiskFile::create(output_path);
        copy_user_data(*source, output, progress);
    }
    if (bin_cue) write_cue_sheet(cue_path, path_file_name(output_path));
    progress.report(true);
}

}  // namespace qvx
