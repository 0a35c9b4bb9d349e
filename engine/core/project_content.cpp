// Reading the content of a project's file items and boot images, wherever
// it lives: a disk file, extents of the source image, runs of zeros.
#include "image_project.h"

#include "error.h"
#include "file_lookup.h"
#include "text.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace qvx {

namespace {

constexpr int64_t kPieceSize = 4194304;  // the progress moves once per piece
// Each piece moves in steps this large: the bytes a read brings in are
// still in the processor's cache when they are written out, which halves
// the time of a copy against steps of a whole piece.
constexpr int64_t kStepSize = 262144;

// The content recorded for an item is what the image must hold; a file
// that changed in size since would give zeros or lose its end, so it is
// refused, as the image writer refuses it. Only a regular file is opened:
// a FIFO put in its place would block the read for good.
DiskFile open_unchanged(const ProjectNode& file) {
    DiskFile in = open_regular_file(file.disk_path);
    if (in.size() != file.size) throw_file_changed(file.disk_path);
    return in;
}

// A short read inside the recorded size means the file shrank while we
// were reading it.
void read_exactly(DiskFile& in, const ProjectNode& file, int64_t offset, void* buffer, size_t count) {
    size_t got = in.read_at(offset, buffer, count);
    int64_t expected = std::clamp<int64_t>(file.size - offset, 0, static_cast<int64_t>(count));
    if (static_cast<int64_t>(got) < expected) throw_file_changed(file.disk_path);
}

ImageSource& source_of(ImageProject& project) {
    if (!project.source) {
        throw_error(ErrorCode::IoError, localized(u"The source image is not open.", u"Ảnh nguồn chưa được mở."));
    }
    return *project.source;
}

// Sectors of 2048 bytes from the start of the file: an offset of the user
// data is an offset of the file.
bool is_plain(const ImageSource& source) { return source.raw_sector_size == 2048 && source.start_offset == 0; }

size_t piece_of(int64_t left) { return static_cast<size_t>(std::min(left, kPieceSize)); }

// Never more than one piece, and no more than the content needs.
std::unique_ptr<unsigned char[]> work_buffer(int64_t content_size) {
    return std::make_unique_for_overwrite<unsigned char[]>(
        static_cast<size_t>(std::clamp<int64_t>(content_size, 1, kStepSize)));
}

// Moves `piece` bytes from `read` (offset within the piece, buffer, count)
// to the output in steps.
template <typename Read>
void move_piece(DiskFile& out, unsigned char* buffer, size_t piece, Read&& read) {
    for (size_t step = 0; step < piece;) {
        const size_t n = std::min(piece - step, static_cast<size_t>(kStepSize));
        read(step, buffer, n);
        out.write(buffer, n);
        step += n;
    }
}

size_t byte_count(int64_t size) { return static_cast<size_t>(std::max<int64_t>(size, 0)); }

// Exactly `size` bytes of runs: what lies past the size is left out, and
// what the runs do not cover reads as zeros.
std::vector<Extent> runs_of_size(const std::vector<Extent>& extents, int64_t size) {
    std::vector<Extent> runs;
    int64_t left = std::max<int64_t>(size, 0);
    for (const Extent& extent : extents) {
        if (left == 0) break;
        if (extent.length <= 0) continue;
        int64_t length = std::min(extent.length, left);
        runs.push_back(Extent{extent.offset, length});
        left -= length;
    }
    if (left > 0) runs.push_back(Extent{-1, left});
    return runs;
}

}  // namespace

void throw_file_changed(const std::u16string& disk_path) {
    throw_error(ErrorCode::IoError, localized(u"File changed on disk since it was added: ",
                                              u"Tệp đã thay đổi trên đĩa kể từ khi được thêm: ") +
                                        disk_path);
}

void ImageProject::copy_node_content(const ProjectNode& file, DiskFile& out, Progress& progress) {
    if (file.origin == NodeOrigin::FromDisk) {
        DiskFile in = open_unchanged(file);
        for (int64_t done = 0; done < file.size;) {
            size_t piece = piece_of(file.size - done);
            if (out.copy_from(in, done, piece) < piece) throw_file_changed(file.disk_path);
            done += static_cast<int64_t>(piece);
            progress.advance(static_cast<int64_t>(piece));
        }
        return;
    }
    // Exactly the item's size, whatever its extents add up to: the image
    // writer places the next file right after it.
    const std::vector<Extent> runs = runs_of_size(file.extents, file.size);
    int64_t largest = 0;
    for (const Extent& extent : runs) {
        if (extent.offset >= 0) largest = std::max(largest, extent.length);
    }
    std::unique_ptr<unsigned char[]> buffer;
    for (const Extent& extent : runs) {
        for (int64_t done = 0; done < extent.length;) {
            size_t piece = piece_of(extent.length - done);
            if (extent.offset < 0) {
                out.write_zeros(static_cast<int64_t>(piece));
            } else if (ImageSource& source = source_of(*this); is_plain(source)) {
                // File to file, in the kernel where it can; past the end of
                // the file the bytes read as zeros, as read_at gives them.
                size_t got = out.copy_from(source.file, extent.offset + done, piece);
                if (got < piece) out.write_zeros(static_cast<int64_t>(piece - got));
            } else {
                if (!buffer) buffer = work_buffer(largest);
                move_piece(out, buffer.get(), piece, [&](size_t step, unsigned char* b, size_t n) {
                    source_of(*this).read_at(extent.offset + done + static_cast<int64_t>(step), b, n);
                });
            }
            done += static_cast<int64_t>(piece);
            progress.advance(static_cast<int64_t>(piece));
        }
    }
}

void ImageProject::read_node(const ProjectNode& file, int64_t offset, void* buffer, size_t count) {
    auto* out = static_cast<unsigned char*>(buffer);
    if (file.origin == NodeOrigin::FromDisk) {
        DiskFile in = open_unchanged(file);
        read_exactly(in, file, offset, out, count);
        return;
    }
    size_t filled = 0;
    int64_t extent_start = 0;  // where the extent begins within the item
    for (const Extent& extent : file.extents) {
        if (filled == count) break;
        if (extent.length <= 0) continue;
        int64_t extent_end = extent_start + extent.length;
        int64_t wanted = offset + static_cast<int64_t>(filled);
        if (wanted < extent_end) {
            int64_t inner = std::max<int64_t>(0, wanted - extent_start);
            size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count - filled), extent.length - inner));
            if (extent.offset < 0) std::memset(out + filled, 0, n);
            else source_of(*this).read_at(extent.offset + inner, out + filled, n);
            filled += n;
        }
        extent_start = extent_end;
    }
    // An empty request may come with no buffer at all.
    if (filled < count) std::memset(out + filled, 0, count - filled);
}

ProjectNode ImageProject::boot_image_item(const BootEntry& entry) const {
    ProjectNode item;
    if (entry.node_id != 0) {
        const ProjectNode& file = node(entry.node_id);
        item.origin = file.origin;
        item.size = file.size;
        item.disk_path = file.disk_path;
        item.extents = runs_of_size(file.extents, file.size);
    } else if (!entry.disk_path.empty()) {
        item.origin = NodeOrigin::FromDisk;
        item.disk_path = entry.disk_path;
        item.size = open_regular_file(entry.disk_path).size();
    } else {
        item.origin = NodeOrigin::FromImage;
        item.size = entry.size;
        item.extents = runs_of_size(entry.extents, entry.size);
    }
    return item;
}

void ImageProject::boot_image_data(const BootEntry& entry, std::vector<uint8_t>& out) {
    ProjectNode item = boot_image_item(entry);
    out.assign(byte_count(item.size), 0);
    read_node(item, 0, out.data(), out.size());
}

void ImageProject::copy_boot_image(const BootEntry& entry, DiskFile& out, Progress& progress) {
    copy_node_content(boot_image_item(entry), out, progress);
}

}  // namespace qvx
