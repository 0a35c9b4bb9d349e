/*
 * Burns a sector source to the disc in a drive and controls the order in which that happens.
 * burn_image wraps an opened image as a BurnSource and hands it to burn_source, which runs the
 * checks, the write, the flush, the close and the optional read-back on one OpticalDevice. The
 * start sector from check_disc_for_burning goes to both transfers, so the verification reads where
 * the write went. Failures leave as exceptions, so a step is reached only when those before it
 * succeeded.
 */
#include "burn_image.h"

#include "burn_session.h"
#include "mmc_transport.h"

#include "../core/error.h"
#include "../core/format.h"
#include "../core/image_source.h"
#include "../core/mount_table.h"
#include "../core/paths.h"
#include "../core/text.h"
#include "../platform/os_kernel_files.h"
#include "../platform/os_mounts.h"

#include <algorithm>

namespace qvx {

namespace {

// Zero or less gives 0xFFFF, with which SET CD SPEED asks for the drive's maximum. A positive
// speed is capped at 0xFFFE, so it can neither turn into that value nor wrap in the cast: 70000
// would otherwise become 4464.
uint16_t write_speed(int32_t speed) {
    if (speed <= 0) return 0xFFFF;
    return static_cast<uint16_t>(std::min<int32_t>(speed, 0xFFFE));
}

// The character after the prefix must be a slash, so /mnt/disc2/a.iso does not count as under
// /mnt/disc. The root is answered first because its own slash is the whole prefix, and the test
// would then look at the "a" of /a.iso.
bool under(const std::string& path, const std::string& folder) {
    if (folder == "/") return true;
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

// The disc is unmounted before it is written: an image read from one of
// its mounts would keep the mount busy, and what it read would be the
// disc being overwritten. Mounts by the drive's number or, for FUSE, by the
// node they were made from.
void refuse_image_on_disc(OpticalDevice& drive, const std::vector<std::u16string>& files) {
    uint32_t major = 0, minor = 0;
    std::string table;
    // Without a device number or a mount table there is nothing to compare with, and the burn goes
    // on.
    if (drive.device_number(&major, &minor) != 0 || os::read_mountinfo(optical_seam().proc_root, &table) != 0) return;
    const std::string node = path_to_native(drive.path());
    for (const MountRecord& mount : parse_mountinfo(table)) {
        const bool ours = (mount.major == major && mount.minor == minor) || mount.source == node;
        if (!ours) continue;
        for (const std::u16string& file : files) {
            std::string real;
            // An empty name or one that does not resolve is skipped, as it cannot be matched to a
            // mount point.
            if (file.empty() || os::real_path(path_to_native(file), &real) != 0) continue;
            if (!under(real, mount.mount_point)) continue;
            throw_error(ErrorCode::InvalidArgument,
                        localized(u"The image cannot be burned from the disc that is being written: ",
                                  u"Không thể ghi ảnh nằm trên chính đĩa đang được ghi: ") +
                            file);
        }
    }
}

}  // namespace

// The order matters: the profile means something only with a disc present, and the capacity is
// asked for last because writable_blocks throws errors of its own.
uint32_t check_disc_for_burning(const MediaInfo& m, int64_t sectors) {
    if (!m.has_media) throw_error(ErrorCode::NotFound, localized(u"No disc in the drive.", u"Không có đĩa trong ổ."));
    if (!is_writable_profile(m.profile)) {
        throw_error(ErrorCode::NotSupported,
                    localized(u"This disc cannot be written: ", u"Không ghi được loại đĩa này: ") +
                        std::u16string(profile_name(m.profile)));
    }
    // Overwritable media skip the blank and next-address checks, since old data on them can be
    // written over from sector 0.
    if (!is_overwritable_profile(m.profile)) {
        if (!m.blank && !m.appendable) {
            throw_error(ErrorCode::AccessDenied,
                        localized(u"The disc is not blank. Erase it first (rewritable disc) or insert a blank disc.",
                                  u"Đĩa không trắng. Hãy xoá đĩa trước (đĩa ghi lại được) hoặc đưa đĩa trắng vào."));
        }
        // Write-once media take data only at the next writable address; an
        // image made to start at sector 0 is right only there.
        if (!m.next_writable_valid || m.next_writable != 0) {
            throw_error(ErrorCode::NotSupported,
                        localized(u"The disc already contains a session. Multi-session burning of an ISO is not "
                                  u"supported; use a blank disc.",
                                  u"Đĩa đã có dữ liệu (session cũ). Không hỗ trợ ghi ISO thêm session; hãy dùng "
                                  u"đĩa trắng."));
        }
    }
    // A capacity that is unknown throws in here, so the comparison below works on a reported
    // figure. An image of exactly that many sectors fits.
    const int64_t free_blocks = writable_blocks(m);
    if (sectors > free_blocks) {
        throw_error(ErrorCode::NoSpace,
                    format_text(localized(u"The image (%s) does not fit on the disc (%s free).",
                                          u"Ảnh (%s) không vừa đĩa (còn trống %s)."),
                                format_size(sectors * kSectorBytes), format_size(free_blocks * kSectorBytes)));
    }
    return 0;
}

void burn_image(const std::u16string& device, const std::u16string& image_path, const QvxBurnOptions& options,
                Progress& progress) {
    // The read callback keeps a bare reference to this object and runs on a ring's thread. That
    // holds because each ring is a local of its transfer function and joins its thread before
    // burn_source returns.
    std::unique_ptr<ImageSource> image = ImageSource::open(image_path);
    ImageSource& opened = *image;
    BurnSource source;
    source.name = path_file_name(image_path);
    source.files = {opened.image_path, opened.data_path};
    source.sectors = opened.sector_count;
    source.read = [&opened](int64_t offset, unsigned char* buffer, size_t length) {
        opened.read_at(offset, buffer, length);
    };
    burn_source(device, source, options, progress);
}

void burn_source(const std::u16string& device, const BurnSource& source, const QvxBurnOptions& options,
                 Progress& progress) {
    const int64_t n = source.sectors;
    if (n <= 0) {
        throw_error(ErrorCode::InvalidArgument,
                    localized(u"The image is empty; there is nothing to burn.", u"Ảnh trống, không có gì để ghi."));
    }
    const bool finalize = options.finalize != 0;
    OpticalDevice drive(device, true);
    // This has to come before the dismount, because the disc's mounts are found in the mount table
    // only while they exist.
    refuse_image_on_disc(drive, source.files);
    drive.lock_and_dismount();
    const MediaInfo m = read_media_info(drive);
    const uint32_t start = check_disc_for_burning(m, n);

    // The total covers one pass over the image. Verification sets the done count back to zero and
    // runs through the same total again.
    progress.total = n * kSectorBytes;
    progress.status(format_text(localized(u"Burning %s to %s in %s ...", u"Đang ghi %s ra đĩa %s ở ổ %s ..."),
                                source.name, profile_name(m.profile), device));
    // The result is not looked at, so a drive that refuses the speed does not stop the burn.
    drive.scsi_command(mmc::set_cd_speed(write_speed(options.speed)), nullptr, nullptr);
    // For CD and DVD-R/-RW the choice to finalize is carried by this page, so it must be set
    // before the first write and agree with the flag given to close_session later.
    drive.set_write_parameters(m, finalize);

    bool cancel_held = false;
    write_burn_pieces(drive, start, source, progress, cancel_held);
    hold_cancel(cancel_held, [&] {
        progress.status(localized(u"Flushing the drive cache...", u"Đang xả bộ đệm ổ đĩa..."));
    });
    // The buffer must reach the disc before the track is closed. No Progress is passed here or to
    // close_session, so neither wait can report through it and meet a cancel halfway.
    drive.flush_cache(nullptr);
    hold_cancel(cancel_held, [&] {
        progress.status(finalize ? localized(u"Finalizing the disc...", u"Đang đóng đĩa (finalize)...")
                                 : localized(u"Closing the session...", u"Đang đóng session..."));
    });
    drive.close_session(m, finalize, nullptr);
    // The disc is whole now; the cancel asked for meanwhile takes effect.
    if (cancel_held) throw_cancelled();

    // A mismatch throws, so the disc is ejected only after a verification that passed or was not
    // asked for.
    if (options.verify) verify_burn_pieces(drive, start, source, progress);
    progress.report(true);
    if (options.eject) drive.tray(TrayAction::Eject, nullptr);
}

}  // namespace qvx
