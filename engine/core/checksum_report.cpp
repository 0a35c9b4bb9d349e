#include "checksum_report.h"

#include "crc32.h"
#include "disk_file.h"
#include "error.h"
#include "file_lookup.h"
#include "format.h"
#include "hasher.h"
#include "io_buffer.h"
#include "paths.h"
#include "piece_workers.h"

#include <algorithm>

namespace qvx {

namespace {

constexpr size_t kPieceSize = 4u << 20;

// Fills the buffer with the piece at offset; the piece must be there whole,
// since the size was taken when the file was opened and a shorter read would
// otherwise be hashed as zeros.
size_t read_piece(DiskFile& file, int64_t offset, int64_t size, IoBuffer& buffer) {
    size_t want = static_cast<size_t>(std::min<int64_t>(size - offset, static_cast<int64_t>(buffer.size())));
    if (want == 0) return 0;
    if (file.read_at(offset, buffer.data(), want) < want) {
        throw_error(ErrorCode::IoError, localized(u"Read error: ", u"Lỗi đọc: ") + file.path() + u"\r\n" +
                                            localized(u"The file became shorter while it was being read.",
                                                      u"Tệp bị ngắn đi trong khi đang được đọc."));
    }
    return want;
}

// A file of the kernel's own (/proc, /sys) calls itself empty and still
// gives bytes: its report would be the digests of nothing.
void refuse_sizeless_file(DiskFile& file, int64_t size) {
    unsigned char probe = 0;
    if (size == 0 && file.read_at(0, &probe, 1) != 0) fail_not_regular_file(file.path());
}

}  // namespace

std::u16string checksum_report(const std::u16string& path, Progress& progress) {
    DiskFile file = open_file_or_block_device(path);
    const int64_t size = file.size();
    refuse_sizeless_file(file, size);
    progress.total = size;
    progress.status(localized(u"Computing checksums of ", u"Đang tính mã kiểm tra của ") + path_file_name(path) +
                    u"...");

    Hasher md5(u"MD5");
    Hasher sha1(u"SHA1");
    Hasher sha256(u"SHA256");
    uint32_t crc = 0;

    // Two buffers, so that the next piece is read while the workers hash
    // this one; the slowest digest then sets the pace, not their sum.
    const size_t buffer_size = static_cast<size_t>(std::min<int64_t>(size, kPieceSize));
    IoBuffer first(buffer_size);
    IoBuffer second(buffer_size);
    IoBuffer* buffers[2] = {&first, &second};

    PieceWorkers workers({
        [&crc](const unsigned char* p, size_t n) { crc = crc32_update(crc, p, n); },
        [&md5](const unsigned char* p, size_t n) { md5.hash_data(p, n); },
        [&sha1](const unsigned char* p, size_t n) { sha1.hash_data(p, n); },
        [&sha256](const unsigned char* p, size_t n) { sha256.hash_data(p, n); },
    });

    int current = 0;
    int64_t offset = 0;
    size_t length = read_piece(file, offset, size, *buffers[current]);
    while (length > 0) {
        workers.start(buffers[current]->data(), length);
        int64_t next_offset = offset + static_cast<int64_t>(length);
        size_t next_length = read_piece(file, next_offset, size, *buffers[1 - current]);
        workers.wait();
        progress.advance(static_cast<int64_t>(length));
        offset = next_offset;
        length = next_length;
        current = 1 - current;
    }
    progress.report(true);

    std::u16string md5_hex = md5.finish_hex();
    std::u16string sha1_hex = sha1.finish_hex();
    std::u16string sha256_hex = sha256.finish_hex();

    std::u16string report;
    report += localized(u"File:    ", u"Tệp:    ") + path + u"\r\n";
    report += localized(u"Size:    ", u"Cỡ:     ") + format_text(u"%lld bytes\r\n", size);
    report += format_text(u"CRC32:   %08x\r\n", crc);
    report += u"MD5:     " + md5_hex;
    report += u"\r\nSHA-1:   " + sha1_hex;
    report += u"\r\nSHA-256: " + sha256_hex;
    report += u"\r\n";
    return report;
}

}  // namespace qvx
