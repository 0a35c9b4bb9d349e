/*
 * Plans and writes a bootable USB disk from a project's files. plan_usb settles sizes, label,
 * tools and layout without writing to the disk. make_bootable_usb measures the disk, plans against
 * that, takes the lock and measures again, because the plan holds offsets worked out for one disk
 * size and sector size. The write then runs from the wipe to the last flush on one DiskHandle
 * passed by reference; the NTFS and exFAT path closes it and puts a newly locked one in its place,
 * while FAT32 is written through the held one. Boot code goes in after the files.
 */
#include "usb_maker.h"

#include "../core/error.h"
#include "../core/format.h"
#include "../core/image_project.h"
#include "../core/log.h"
#include "../core/process.h"
#include "../core/text.h"
#include "disk_lock.h"
#include "disk_protection.h"
#include "fat32_format.h"
#include "partition_table_kernel.h"
#include "usb_layout.h"
#include "usb_mount.h"

namespace qvx {

namespace {

// Id of the tree's root folder, where the counting, the search for source disks and the copy
// start.
constexpr int32_t kRoot = 1;
// 30 minutes: 30 x 60 x 1000 ms.
constexpr uint32_t kFormatTimeoutMs = 1800000;

// Takes the geometry as a value because the disk handle is already closed when this runs. A
// nonzero result throws with the tool's own trimmed output, so the user sees why it refused.
void format_with_tool(const DiskGeometry& geometry, const UsbPlan& plan, const std::u16string& node,
                      Progress& progress) {
    const UsbFileSystem fs = plan.options.file_system;
    const bool ntfs = fs == UsbFileSystem::Ntfs;
    progress.status(std::u16string(localized(u"Formatting ", u"Đang định dạng ")) + file_system_name(fs) + u"...");
    // plan_usb has already refused a missing formatter through require_usb_tools, so the path is
    // not checked again.
    const std::u16string tool = find_usb_tool(ntfs ? UsbTool::MkfsNtfs : UsbTool::MkfsExfat);
    const auto args =
        ntfs ? mkfs_ntfs_args(node, plan.format_label, plan.partition.offset, geometry.bytes_per_sector)
             : mkfs_exfat_args(node, plan.format_label);
    std::u16string output;
    if (run_process(tool, args, output, kFormatTimeoutMs) != 0) {
        throw_error(ErrorCode::IoError,
                    localized(u"Formatting failed:\r\n", u"Định dạng thất bại:\r\n") + trim_spaces(output));
    }
}

// Restarts the count with the tree's byte total, so that whatever the format step counted is not
// carried into the copy.
void status_copying(const UsbPlan& plan, const std::u16string& node, Progress& progress) {
    progress.total = plan.bytes;
    progress.set_done(0);
    progress.status(format_text(localized(u"Copying %d files (%s) to %s ...", u"Đang chép %d tệp (%s) sang %s ..."),
                                static_cast<long long>(plan.files), format_size(plan.bytes), node));
}

// Our own formatter writes the volume and the tree through the held disk
// in one pass; nothing mounts it.
void fill_fat32(DiskHandle& disk, ImageProject& project, const UsbPlan& plan, const std::u16string& node,
                Progress& progress) {
    // The volume is formatted from plan.fat32, and plan_fat32_tree placed the items against that
    // same plan, so both must come from one run of plan_usb.
    const Fat32Sink sink = disk_handle_sink(disk, plan.partition.offset);
    format_fat32(sink, plan.partition.offset, plan.fat32, progress);
    status_copying(plan, node, progress);
    write_fat32_tree(sink, plan.partition.offset, plan.fat32, plan.fat32_tree, project, progress);
}

// mkfs.exfat refuses a disk someone holds, and a mount wants its partition
// too: the disk is let go around the formatter and the copy, and taken
// back through the lock, which unmounts what mounted the new partition
// meanwhile (or refuses the disk) before anything else is written.
void fill_through_mount(DiskHandle& disk, ImageProject& project, const UsbPlan& plan, const std::u16string& node,
                        Progress& progress) {
    // Both are read while the handle is still open: the number is needed to lock the disk again,
    // the geometry for the sector arguments of mkfs.ntfs.
    const int32_t number = disk.number();
    const DiskGeometry geometry = disk_geometry(disk);
    disk.close();
    format_with_tool(geometry, plan, node, progress);
    PrivateMount mount = PrivateMount::mount(node, plan.options.file_system);
    status_copying(plan, node, progress);
    project.copy_tree_to_drive(kRoot, mount.folder(), progress);
    // Closed explicitly because the destructor swallows failures of the unmount and of the helper.
    // A throw here ends the run before the boot code and the final flush.
    mount.close();
    // Assigned through the reference, so the flush and the boot code in write_bootable_usb go
    // through the new lock.
    disk = lock_disk_volumes(number);
}

// An Error from the boot code write becomes a warning in the log, and the run goes on to the final
// flush.
void install_boot_code(DiskHandle& disk, const TableBytes& table, const ImageProject& project, Progress& progress) {
    // A program from the image is never run here; our own boot code stands
    // in for what it would have written.
    if (project.find_path(u"\\boot\\bootsect.exe") >= 1) {
        log_line(localized(u"Warning: could not run bootsect.exe; installing standard MBR bootstrap code fallback...",
                           u"Cảnh báo: không chạy được bootsect.exe; đang cài mã khởi động MBR chuẩn thay thế..."));
    }
    progress.status(localized(u"Installing standard BIOS MBR bootstrap code...",
                              u"Đang cài mã khởi động BIOS MBR chuẩn..."));
    try {
        // The head of the table is what sector 0 is compared with before the write, so it must be
        // the table written earlier in this run, with the same ids; a newly built one would not
        // match.
        install_usb_boot_code(disk, table.head.data());
        log_line(localized(u"Installed standard MBR bootstrap code.", u"Đã cài mã khởi động MBR chuẩn."));
    } catch (const Error& e) {
        log_line(localized(u"Warning: Could not write fallback MBR bootstrap code.",
                           u"Cảnh báo: Không ghi được mã MBR chuẩn.") +
                 std::u16string(u" ") + e.message);
    }
}

// From the wipe on: table, kernel partition, format, files, boot code,
// flush, on the locked disk.
void write_bootable_usb(DiskHandle& disk, ImageProject& project, const UsbPlan& plan, Progress& progress) {
    const DiskGeometry geometry = disk_geometry(disk);
    TableRequest request;
    request.scheme = plan.options.scheme;
    request.disk_size = geometry.size;
    request.sector_size = static_cast<uint32_t>(geometry.bytes_per_sector);
    request.partition = plan.partition;
    // MBR type bytes: 0x0C is FAT32 with LBA addressing, 0x07 is shared by NTFS and exFAT.
    request.mbr_type = plan.options.file_system == UsbFileSystem::Fat32 ? 0x0C : 0x07;
    request.ids = new_table_ids();
    const TableBytes table = build_partition_table(request);

    // The wipe must come before the table: it zeros the first 2 MiB, sector 0 included, and would
    // erase a table written earlier. The flush gets both onto the disk before the kernel is told
    // about the partition.
    wipe_usb_disk(disk);
    write_usb_table(disk, table);
    flush_usb_disk(disk);

    progress.status(localized(u"Waiting for the system to detect the new partition...",
                              u"Đang chờ hệ thống nhận phân vùng mới..."));
    // The node returned here is the device path that the formatter and the mount work on; FAT32
    // uses it just for the status text.
    const std::u16string node = sync_kernel_partition(disk.native_handle(), plan.partition);

    if (plan.options.file_system == UsbFileSystem::Fat32) {
        fill_fat32(disk, project, plan, node, progress);
    } else {
        fill_through_mount(disk, project, plan, node, progress);
    }
    // After fill_through_mount this goes through the handle it took back, not the one that was
    // open during the wipe.
    flush_usb_disk(disk);

    if (plan.options.bios_boot_code && plan.options.scheme == PartitionScheme::Mbr) {
        install_boot_code(disk, table, project, progress);
        log_line(localized(u"Note: the volume itself carries no boot program, so the drive will start only in UEFI "
                           u"mode unless the image's own loader is installed on it.",
                           u"Lưu ý: bản thân phân vùng không chứa chương trình khởi động, nên ổ chỉ khởi động được ở "
                           u"chế độ UEFI trừ khi cài trình nạp của chính ảnh lên nó."));
    }
    // A result below 1 means the path was not found. The note is information for the log and does
    // not stop the run.
    if (project.find_path(u"\\efi\\boot") < 1) {
        log_line(localized(u"Note: the image has no \\EFI\\BOOT folder, so it will not boot in UEFI mode.",
                           u"Lưu ý: ảnh không có thư mục \\EFI\\BOOT nên sẽ không khởi động được ở chế độ UEFI."));
    }
    progress.status(localized(u"Flushing...", u"Đang ghi bộ đệm..."));
    // Covers the boot code written since the previous flush. A failure throws before the final
    // progress report, so an unflushed disk is not reported as done.
    flush_usb_disk(disk);
    progress.report(true);
}

// The project's source image (and the file holding its sectors, where
// that is another) and every disk file it takes content from must
// survive the write.
void refuse_source_disks(int32_t number, const ImageProject& project) {
    refuse_protected_disk(number, project.source_path);
    if (project.source && project.source->data_path != project.source_path)
        refuse_protected_disk(number, project.source->data_path);
    // Disks of tree files and of boot images go into one set, so a single lookup decides. The boot
    // images are added separately because their paths sit in boot_entries, which the walk over the
    // tree's nodes does not visit.
    DiskSet sources;
    project.collect_source_disks(kRoot, sources);
    std::vector<std::u16string> boot_images;
    for (const BootEntry& entry : project.boot_entries) boot_images.push_back(entry.disk_path);
    disks_of_paths(boot_images, sources);
    if (sources.count(number)) {
        throw_error(ErrorCode::AccessDenied,
                    localized(u"This disk holds source files being added to the USB. It cannot be overwritten.",
                              u"Ổ này chứa tệp nguồn đang dùng để chép vào USB. Không thể ghi đè."));
    }
}

// Read without a hold, so that a refusal leaves every file system of the
// disk mounted.
DiskGeometry measure_disk(int32_t number) {
    DiskHandle probe = open_disk(number, false, true);
    refuse_sizeless_disk(probe);
    return disk_geometry(probe);
}

}  // namespace

// The order of the steps matters: count_tree fills plan.bytes for the space checks, and the
// partition's length sizes both the FAT32 volume and the estimate for the other file systems.
UsbPlan plan_usb(const ImageProject& project, const UsbOptions& options, int64_t disk_size, uint32_t sector_size) {
    UsbPlan plan;
    plan.options = options;
    const UsbFileSystem fs = options.file_system;
    const bool fat32 = fs == UsbFileSystem::Fat32;
    check_usb_tree(project);
    if (fat32) check_fat32_file_sizes(project);
    project.count_tree(kRoot, plan.files, plan.folders, plan.bytes);
    plan.label = effective_label(options, project);
    // Stays empty for FAT32, whose own formatter takes plan.label through plan_fat32.
    if (!fat32) plan.format_label = format_label(fs, plan.label);
    require_usb_tools(fs);
    plan.partition = plan_partition(disk_size, sector_size, options.scheme);
    // FAT32 is laid out here item by item, so it returns before the estimate. For NTFS and exFAT
    // the layout is up to mkfs and the driver, and the space can just be estimated.
    if (fat32) {
        check_usb_room(disk_size, plan.bytes);
        plan.fat32 = plan_fat32(plan.partition.length, sector_size, plan.label);
        plan.fat32_tree = plan_fat32_tree(project, plan.fat32);
        return plan;
    }
    // The cluster size matters because file data takes whole clusters: with 4096-byte clusters, a
    // file of 5000 bytes occupies 8192.
    const UsbVolumeSpace space = estimate_volume_space(fs, plan.partition.length);
    check_usb_space(disk_size, plan.bytes, usb_tree_bytes(project, fs, space.cluster_size), space.capacity);
    return plan;
}

void make_bootable_usb(int32_t number, ImageProject& project, const UsbOptions& options, Progress& progress) {
    refuse_source_disks(number, project);
    const DiskGeometry measured = measure_disk(number);
    UsbPlan plan = plan_usb(project, options, measured.size, static_cast<uint32_t>(measured.bytes_per_sector));

    progress.status(format_text(localized(u"Preparing disk %d...", u"Đang chuẩn bị ổ %d..."), number));
    DiskHandle disk = lock_disk_volumes(number);
    const DiskGeometry geometry = disk_geometry(disk);
    // The number names one medium, so this takes a disk resized meanwhile.
    if (geometry.size != measured.size || geometry.bytes_per_sector != measured.bytes_per_sector) {
        // The partition, the FAT32 layout and the space check all rest on the old size, so the
        // whole plan is rebuilt, not patched. This second run can still refuse; the disk is locked
        // by then but not yet wiped.
        refuse_sizeless_disk(disk);
        plan = plan_usb(project, options, geometry.size, static_cast<uint32_t>(geometry.bytes_per_sector));
    }
    write_bootable_usb(disk, project, plan, progress);
}

}  // namespace qvx
