#include "usb_maker.h"

#include "../core/error.h"
#include "../core/format.h"
#include "../core/image_project.h"
#include "../core/log.h"
#include "../core/process.h"
#include "../core/text.h"
#include "partition_table_kernel.h"
#include "usb_mount.h"

namespace qvx {

namespace {

constexpr int32_t kRoot = 1;
constexpr uint32_t kFormatTimeoutMs = 1800000;

struct HoldReleased {
    UsbDisk& disk;
    const UsbHold& hold;
    bool released = false;
    HoldReleased(UsbDisk& d, const UsbHold& h) : disk(d), hold(h) {
        if (hold.release) {
            hold.release(hold.user);
            disk.fd = -1;
            released = true;
        }
    }
    void take_again() {
        if (!released) return;
        released = false;
        disk.fd = hold.take(hold.user);
    }
    ~HoldReleased() {
        if (!released) return;
        try {
            disk.fd = hold.take(hold.user);
        } catch (...) {
        }
    }
};

void format_with_tool(const UsbDisk& disk, const UsbPlan& plan, const std::u16string& node, Progress& progress) {
    const UsbFileSystem fs = plan.options.file_system;
    const bool ntfs = fs == UsbFileSystem::Ntfs;
    progress.status(std::u16string(localized(u"Formatting ", u"Đang định dạng ")) + file_system_name(fs) + u"...");
    const std::u16string tool = find_usb_tool(ntfs ? UsbTool::MkfsNtfs : UsbTool::MkfsExfat);
    const auto args = ntfs ? mkfs_ntfs_args(node, plan.format_label, plan.partition.offset, disk.sector_size)
                           : mkfs_exfat_args(node, plan.format_label);
    std::u16string output;
    if (run_process(tool, args, output, kFormatTimeoutMs) != 0) {
        throw_error(ErrorCode::IoError,
                    localized(u"Formatting failed:\r\n", u"Định dạng thất bại:\r\n") + trim_spaces(output));
    }
}

void copy_files(ImageProject& project, const UsbPlan& plan, const std::u16string& node, Progress& progress) {
    PrivateMount mount = PrivateMount::mount(node, plan.options.file_system);
    progress.total = plan.bytes;
    progress.set_done(0);
    progress.status(format_text(localized(u"Copying %d files (%s) to %s ...", u"Đang chép %d tệp (%s) sang %s ..."),
                                static_cast<long long>(plan.files), format_size(plan.bytes), node));
    project.copy_tree_to_drive(kRoot, mount.folder(), progress);
    mount.close();
}

void install_boot_code(const UsbDisk& disk, const TableBytes& table, const ImageProject& project,
                       Progress& progress) {
    // A program from the image is never run here; our own boot code stands
    // in for what it would have written.
    if (project.find_path(u"\\boot\\bootsect.exe") >= 1) {
        log_line(localized(u"Warning: could not run bootsect.exe; installing standard MBR bootstrap code fallback...",
                           u"Cảnh báo: không chạy được bootsect.exe; đang cài mã khởi động MBR chuẩn thay thế..."));
    }
    progress.status(localized(u"Installing standard BIOS MBR bootstrap code...",
                              u"Đang cài mã khởi động BIOS MBR chuẩn..."));
    try {
        install_usb_boot_code(disk, table.head.data());
        log_line(localized(u"Installed standard MBR bootstrap code.", u"Đã cài mã khởi động MBR chuẩn."));
    } catch (const Error& e) {
        log_line(localized(u"Warning: Could not write fallback MBR bootstrap code.",
                           u"Cảnh báo: Không ghi được mã MBR chuẩn.") +
                 std::u16string(u" ") + e.message);
    }
}

}  // namespace

UsbPlan plan_usb(const ImageProject& project, const UsbOptions& options, int64_t disk_size, uint32_t sector_size) {
    UsbPlan plan;
    plan.options = options;
    const UsbFileSystem fs = options.file_system;
    check_usb_tree(project);
    if (fs == UsbFileSystem::Fat32) check_fat32_file_sizes(project);
    project.count_tree(kRoot, plan.files, plan.folders, plan.bytes);
    plan.label = effective_label(options, project);
    if (fs != UsbFileSystem::Fat32) plan.format_label = format_label(fs, plan.label);
    require_usb_tools(fs);
    plan.partition = plan_partition(disk_size, sector_size, options.scheme);
    if (fs == UsbFileSystem::Fat32) {
        throw_error(ErrorCode::NotSupported, localized(u"FAT32 sticks are not available yet.",
                                                       u"Chưa làm được USB FAT32."));
    }
    UsbVolumeSpace space = estimate_volume_space(fs, plan.partition.length);
    check_usb_space(disk_size, plan.bytes, usb_tree_bytes(project, fs, space.cluster_size), space.capacity);
    return plan;
}

void write_bootable_usb(UsbDisk& disk, const UsbHold& hold, ImageProject& project, const UsbPlan& plan,
                        Progress& progress) {
    TableRequest request;
    request.scheme = plan.options.scheme;
    request.disk_size = disk.size;
    request.sector_size = disk.sector_size;
    request.partition = plan.partition;
    request.mbr_type = plan.options.file_system == UsbFileSystem::Fat32 ? 0x0C : 0x07;
    request.ids = new_table_ids();
    const TableBytes table = build_partition_table(request);

    wipe_usb_disk(disk);
    write_usb_table(disk, table);
    flush_usb_disk(disk);

    progress.status(localized(u"Waiting for the system to detect the new partition...",
                              u"Đang chờ hệ thống nhận phân vùng mới..."));
    const std::u16string node = sync_kernel_partition(disk.fd, plan.partition);

    {
        // The formatters and the mount each want the partition to themselves.
        HoldReleased released(disk, hold);
        format_with_tool(disk, plan, node, progress);
        copy_files(project, plan, node, progress);
        released.take_again();
    }

    if (plan.options.bios_boot_code && plan.options.scheme == PartitionScheme::Mbr) {
        install_boot_code(disk, table, project, progress);
        log_line(localized(u"Note: the volume itself carries no boot program, so the drive will start only in UEFI "
                           u"mode unless the image's own loader is installed on it.",
                           u"Lưu ý: bản thân phân vùng không chứa chương trình khởi động, nên ổ chỉ khởi động được ở "
                           u"chế độ UEFI trừ khi cài trình nạp của chính ảnh lên nó."));
    }
    if (project.find_path(u"\\efi\\boot") < 1) {
        log_line(localized(u"Note: the image has no \\EFI\\BOOT folder, so it will not boot in UEFI mode.",
                           u"Lưu ý: ảnh không có thư mục \\EFI\\BOOT nên sẽ không khởi động được ở chế độ UEFI."));
    }
    progress.status(localized(u"Flushing...", u"Đang ghi bộ đệm..."));
    flush_usb_disk(disk);
    progress.report(true);
}

}  // namespace qvx
