#include "image_source.h"

#include "cue_sheet.h"
#include "error.h"
#include "file_lookup.h"
#include "format.h"
#include "image_layout.h"
#include "paths.h"
#include "text.h"

#include <algorithm>
#include <cstring>

namespace qvx {

namespace {

constexpr uint32_t kUserDataSize = 2048;
constexpr size_t kWorkSectors = 64;

struct DataFileChoice {
    std::u16string format;
    std::u16string data_path;
    int64_t start_hint = 0;
};

bool is_refused_extension(const std::u16string& ext) {
    static const char16_t* const kRefused[] = {u".isz", u".daa", u".uif", u".dmg", u".cdi", u".b5t", u".pdi"};
    return std::any_of(std::begin(kRefused), std::end(kRefused), [&](const char16_t* e) { return ext == e; });
}

// The companion that holds the sectors, named like the descriptor with
// another extension, in whatever case it was made with.
std::u16string companion(const std::u16string& path, const char16_t* ext) {
    std::u16string named = path.substr(0, path.size() - 4) + ext;
    std::u16string found = find_file_any_case(named);
    return found.empty() ? named : found;
}

DataFileChoice choose_data_file(const std::u16string& image_path) {
    const std::u16string ext = path_ext_lower(image_path);
    if (ext == u".cue") {
        CueImage cue = open_cue_sheet(image_path);
        return {u"BIN/CUE", cue.data_path, cue.start_hint};
    }
    if (ext == u".mds") {
        std::u16string mdf = companion(image_path, u".mdf");
        if (!is_regular_file(mdf)) {
            throw_error(ErrorCode::NotFound, localized(u"The .mdf file next to the .mds was not found.",
                                                       u"Không tìm thấy tệp .mdf đi kèm tệp .mds."));
        }
        return {u"MDF/MDS", mdf, 0};
    }
    if (ext == u".ccd") return {u"CCD/IMG", companion(image_path, u".img"), 0};
    if (ext == u".nrg") return {u"NRG", image_path, 0};
    if (ext == u".mdf") return {u"MDF", image_path, 0};
    if (ext == u".bin" || ext == u".raw") return {u"BIN", image_path, 0};
    if (ext == u".img" || ext == u".ima") return {u"IMG", image_path, 0};
    if (is_refused_extension(ext)) {
        throw_error(ErrorCode::NotSupported,
                    localized(u"This compressed / proprietary image format is not supported. Supported: ISO, IMG, "
                              u"BIN/CUE, NRG, MDF/MDS, CCD/IMG.",
                              u"Định dạng ảnh nén / độc quyền này chưa được hỗ trợ. Hỗ trợ: ISO, IMG, BIN/CUE, NRG, "
                              u"MDF/MDS, CCD/IMG."));
    }
    return {u"ISO", image_path, 0};
}

}  // namespace

std::unique_ptr<ImageSource> ImageSource::open(const std::u16string& path) {
    auto source = std::make_unique<ImageSource>();
    source->image_path = absolute_path(path);
    source->data_path = source->image_path;
    source->format = u"ISO";

    DataFileChoice choice = choose_data_file(source->image_path);
    source->format = choice.format;
    source->data_path = absolute_path(choice.data_path);
    source->file = open_regular_file(source->data_path);
    source->file_size = source->file.size();

    std::optional<ImageLayout> layout = find_image_layout(source->file, source->file_size, choice.start_hint);
    if (!layout) {
        throw_error(ErrorCode::InvalidData,
                    localized(u"No ISO 9660 / UDF file system was found in this image.",
                              u"Không tìm thấy hệ thống tệp ISO 9660 / UDF trong ảnh đĩa này."));
    }
    source->start_offset = layout->start_offset;
    source->raw_sector_size = layout->raw_sector_size;
    source->user_data_offset = layout->user_data_offset;
    source->sector_count = (source->file_size - source->start_offset) / source->raw_sector_size;

    const bool plain = source->raw_sector_size == kUserDataSize && source->start_offset == 0;
    if (source->format == u"ISO" && !plain) source->format = u"RAW";
    if (source->raw_sector_size != kUserDataSize) source->format += format_text(u" (%u)", source->raw_sector_size);
    return source;
}

void ImageSource::read_at(int64_t offset, void* buffer, size_t count) {
    // A negative offset goes to the file as it is, so that both layouts
    // fail alike.
    if ((raw_sector_size == kUserDataSize && start_offset == 0) || offset < 0) {
        file.read_at(offset, buffer, count);
        return;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    const int64_t raw = raw_sector_size;
    // Sectors that hold at least one byte of the file; all after them read
    // as zeros without a read.
    const int64_t stored = file_size > start_offset ? (file_size - start_offset + raw - 1) / raw : 0;
    std::unique_ptr<unsigned char[]> work;
    while (count > 0) {
        const int64_t sector = offset / kUserDataSize;
        size_t inner = static_cast<size_t>(offset % kUserDataSize);
        if (sector >= stored) {
            std::memset(out, 0, count);
            return;
        }
        const size_t span = std::min<size_t>(count, kWorkSectors * kUserDataSize);
        const size_t k = std::min((inner + span + kUserDataSize - 1) / kUserDataSize, kWorkSectors);
        if (!work) work = std::make_unique_for_overwrite<unsigned char[]>(kWorkSectors * raw_sector_size);
        file.read_at(start_offset + sector * raw, work.get(), k * raw_sector_size);
        for (size_t i = 0; i < k && count > 0; ++i) {
            const size_t take = std::min<size_t>(kUserDataSize - inner, count);
            std::memcpy(out, work.get() + i * raw_sector_size + user_data_offset + inner, take);
            out += take;
            count -= take;
            offset += static_cast<int64_t>(take);
            inner = 0;
        }
    }
}

}  // namespace qvx
