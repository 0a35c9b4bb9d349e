// One open CD, DVD or BD drive and the commands sent to it.
#pragma once

#include "media_info.h"
#include "mmc_commands.h"
#include "mmc_transport.h"
#include "sense_data.h"

#include "engine/core/progress.h"

#include <cstdint>
#include <string>

namespace qvx {

class OpticalDevice {
public:
    // Opens the drive node ("/dev/sr0"): for reading and writing when
    // `write` is set, falling back to reading alone, else for reading.
    OpticalDevice(const std::u16string& device, bool write);
    // Closing the exclusive handle ends the lock.
    ~OpticalDevice();
    OpticalDevice(const OpticalDevice&) = delete;
    OpticalDevice& operator=(const OpticalDevice&) = delete;

    // Unmounts every mount of the drive's disc (never lazily or by force)
    // and holds the drive opened exclusively, so that nothing mounts it or
    // writes to it meanwhile; a busy drive is tried 20 times, 250 ms apart.
    void lock_and_dismount();

    // One command; true on success. Sense and data-in bytes are zeroed
    // first, so what the drive did not send reads as zero.
    bool scsi_command(const uint8_t* cdb, size_t cdb_length, void* data, uint32_t length, bool data_in,
                      SenseData* sense, uint32_t timeout_s);
    bool scsi_command(const MmcCommand& command, void* data, SenseData* sense);
    // As scsi_command; a failure throws -4 with the operation text, "\r\n"
    // and the sense text.
    bool checked_command(const uint8_t* cdb, size_t cdb_length, void* data, uint32_t length, bool data_in,
                         const std::u16string& operation, uint32_t timeout_s);
    bool checked_command(const MmcCommand& command, void* data, const std::u16string& operation);

    // Polls TEST UNIT READY every 500 ms while the drive reports UNIT
    // ATTENTION or NOT READY / 04 (becoming ready, an operation in
    // progress), moving the progress by the drive's progress indication.
    // Returns the sense of the last answer: key 0 when the drive is ready.
    // Throws -4 when the limit passes.
    SenseData wait_ready(Progress* progress, int limit_minutes);

    // READ(10) and WRITE(10) of 2048-byte sectors with their retries; a
    // transfer short of the whole count fails. A read with `fua` (forced
    // unit access) comes from the disc, never from what the drive still
    // holds of data written lately. On failure, `failure` gets the sense
    // of the last attempt (key 0 for a short transfer) before the throw.
    void read_sectors(uint32_t lba, uint16_t count, void* buffer, bool fua = false, SenseData* failure = nullptr);
    void write_sectors(uint32_t lba, uint16_t count, const void* buffer);

    // Writing a disc, for the CD and DVD-R/-RW profiles: mode page 05 with
    // the write type, track mode and multi-session field of the profile.
    void set_write_parameters(const MediaInfo& media, bool finalize);
    // SYNCHRONIZE CACHE (Immed, or without it where the drive refuses
    // Immed), then wait_ready; a failure of either throws -4.
    void flush_cache(Progress* progress);
    // Closes the track and the session, or finalizes, as the profile needs,
    // each waited out and checked; then the disc must read as closed
    // (complete when finalizing). Overwritable media have nothing to close.
    void close_session(const MediaInfo& media, bool finalize, Progress* progress);

    // The system's tray and door call, or PREVENT ALLOW MEDIUM REMOVAL and
    // START STOP UNIT where it has none. False on failure, with the sense
    // (key 0xFF and last_error for a failing system call).
    bool tray(TrayAction action, SenseData* sense);

    // Major and minor number of the drive's node. 0 or the errno.
    int device_number(uint32_t* major, uint32_t* minor);

    const std::u16string& path() const { return path_; }
    bool writable() const { return writable_; }
    bool locked() const { return locked_; }
    // The errno of the last command whose pass-through call failed.
    int last_error() const { return last_error_; }
    // Bytes the last command's data phase did not move.
    uint32_t last_residual() const { return last_residual_; }

private:
    int unmount_mounts(uint32_t major, uint32_t minor);
    void log_transport_failure(const uint8_t* cdb, size_t cdb_length, const ScsiResult& result);

    const OpticalSeam* seam_;
    int handle_ = -1;
    std::u16string path_;
    bool writable_ = false;
    bool locked_ = false;
    int last_error_ = 0;
    uint32_t last_residual_ = 0;
};

}  // namespace qvx
