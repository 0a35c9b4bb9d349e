#include "fat32_sink.h"

#include "engine/core/disk_file.h"
#include "engine/core/error.h"
#include "engine/devices/raw_disk_io.h"
#include "engine/platform/os_file.h"

#include <string>

namespace qvx {

namespace {

// The system's own error number goes into the message, under the writer's
// text rather than the file's, as a disk write reports it.
void write_file_at(void* context, int64_t offset, const unsigned char* data, size_t count,
                   const char16_t* failure_text) {
    const int fd = static_cast<DiskFile*>(context)->native_handle();
    int e = os::seek_to(fd, offset);
    for (size_t done = 0; e == 0 && done < count;) {
        size_t put = 0;
        e = os::write_some(fd, data + done, count - done, &put);
        done += put;
    }
    if (e != 0) throw_win32(failure_text, e);
}

void write_disk_handle_at(void* context, int64_t offset, const unsigned char* data, size_t count,
                         const char16_t* failure_text) {
    write_disk_at(*static_cast<DiskHandle*>(context), offset, data, count, failure_text);
}

}  // namespace

Fat32Sink disk_file_sink(DiskFile& file, int64_t origin) { return Fat32Sink{&file, origin, &write_file_at}; }

Fat32Sink disk_handle_sink(DiskHandle& disk, int64_t origin) {
    return Fat32Sink{&disk, origin, &write_disk_handle_at};
}

}  // namespace qvx
