/*
 * Maps the file systems of the stick to the programs and kernel drivers that handle them, and
 * builds the command lines. require_usb_tools joins the lookups: NTFS and exFAT pass when the
 * formatter is installed and either a kernel driver or a FUSE helper can do the mount. The
 * argument builders start nothing themselves; they return one string per argument, so a label with
 * spaces needs no quoting.
 */
#include "usb_tools.h"

#include "../core/error.h"
#include "../core/format.h"
#include "../core/paths.h"
#include "../core/process.h"
#include "../core/text.h"

#include <cstring>
#include <string_view>

namespace qvx {

namespace {

// The names are tried in order, and the second may be null. The package is what the error message
// tells the user to install.
struct ToolInfo {
    const char* names[2];
    const char16_t* package;
};

const ToolInfo& info_of(UsbTool tool) {
    // Indexed by the value of UsbTool, so the rows must stay in the order of the enum: MkfsNtfs,
    // MkfsExfat, NtfsFuse, ExfatFuse.
    static const ToolInfo kTools[] = {
        {{"mkfs.ntfs", "mkntfs"}, u"ntfs-3g"},
        {{"mkfs.exfat", nullptr}, u"exfatprogs"},
        {{"ntfs-3g", nullptr}, u"ntfs-3g"},
        {{"mount.exfat-fuse", "exfat-fuse"}, u"exfat-fuse"},
    };
    return kTools[static_cast<int>(tool)];
}

[[noreturn]] void fail_missing_tool(UsbTool tool) {
    const ToolInfo& t = info_of(tool);
    throw_error(ErrorCode::NotSupported,
                format_text(localized(u"The program %s is not installed (package %s).",
                                      u"Chưa cài chương trình %s (gói %s)."),
                            utf8_to_wide(t.names[0]), t.package));
}

std::u16string number(int64_t value) { return format_text(u"%lld", static_cast<long long>(value)); }

}  // namespace

UsbFileSystem usb_file_system(int32_t value) {
    if (value == 0) return UsbFileSystem::Fat32;
    return value == 1 ? UsbFileSystem::Ntfs : UsbFileSystem::Exfat;
}

const char16_t* file_system_name(UsbFileSystem fs) {
    switch (fs) {
        case UsbFileSystem::Fat32: return u"FAT32";
        case UsbFileSystem::Ntfs: return u"NTFS";
        default: return u"exFAT";
    }
}

std::u16string find_usb_tool(UsbTool tool) {
    // The first name found wins: mkntfs is looked for when mkfs.ntfs is not there.
    for (const char* name : info_of(tool).names) {
        if (!name) continue;
        if (std::u16string path = find_system_program(name); !path.empty()) return path;
    }
    return {};
}

bool kernel_has_file_system(const char* name) {
    std::u16string text;
    try {
        DiskFile f = DiskFile::open_read(u"/proc/filesystems");
        char buffer[8192];
        // One byte is held back for the terminator that strchr and strlen rely on, so at most 8191
        // bytes are read.
        size_t got = f.read_at(0, buffer, sizeof buffer - 1);
        buffer[got] = 0;
        // Lines are "nodev\tname" or "\tname".
        for (const char* line = buffer; *line;) {
            const char* end = std::strchr(line, '\n');
            std::string_view l(line, end ? static_cast<size_t>(end - line) : std::strlen(line));
            // Compares the whole text after the last tab: "nodev\tproc" gives "proc", and a line
            // for "ntfs" does not match "ntfs3".
            size_t tab = l.rfind('\t');
            if (tab != std::string_view::npos && l.substr(tab + 1) == name) return true;
            if (!end) break;
            line = end + 1;
        }
    } catch (const Error&) {
    }
    // A list that cannot be read counts as no driver, which makes require_usb_tools ask for the
    // FUSE helper.
    return false;
}

const char* kernel_driver_name(UsbFileSystem fs) {
    switch (fs) {
        case UsbFileSystem::Ntfs: return "ntfs3";
        case UsbFileSystem::Exfat: return "exfat";
        default: return nullptr;
    }
}

void require_usb_tools(UsbFileSystem fs) {
    // This return also keeps the null driver name of FAT32 from reaching kernel_has_file_system,
    // which compares it as a string.
    if (fs == UsbFileSystem::Fat32) return;
    const bool ntfs = fs == UsbFileSystem::Ntfs;
    const UsbTool mkfs = ntfs ? UsbTool::MkfsNtfs : UsbTool::MkfsExfat;
    const UsbTool fuse = ntfs ? UsbTool::NtfsFuse : UsbTool::ExfatFuse;
    if (find_usb_tool(mkfs).empty()) fail_missing_tool(mkfs);
    // The helper is looked up just when the kernel lists no driver, so a system with ntfs3 or
    // exfat needs the formatter alone.
    if (!kernel_has_file_system(kernel_driver_name(fs)) && find_usb_tool(fuse).empty()) fail_missing_tool(fuse);
}

std::u16string format_label(UsbFileSystem fs, const std::u16string& effective_label) {
    std::u16string label;
    for (char16_t c : effective_label)
        if (c != u'"') label += c;
    // Counted in UTF-16 units after the quotes are gone: a label of 13 units, two of them quotes,
    // comes to 11 and passes.
    if (fs == UsbFileSystem::Exfat && label.size() > 11) {
        throw_error(ErrorCode::InvalidArgument,
                    format_text(localized(u"An exFAT volume label holds at most 11 characters: \"%s\". Choose a "
                                          u"shorter label.",
                                          u"Nhãn ổ exFAT chỉ chứa tối đa 11 ký tự: \"%s\". Hãy chọn nhãn ngắn hơn."),
                                label));
    }
    // Shortens long NTFS labels; an exFAT label is at most 11 units here and stays whole.
    return std::u16string(cut_units(label, 32));
}

std::vector<std::u16string> mkfs_ntfs_args(const std::u16string& device, const std::u16string& label,
                                           int64_t partition_offset, uint32_t sector_size) {
    std::vector<std::u16string> args = {u"-Q"};
    if (!label.empty()) args.insert(args.end(), {u"-L", label});
    // -p takes the partition's start in sectors, not bytes: an offset of 1048576 with 512-byte
    // sectors gives 2048. -H and -S give the heads and the sectors per track.
    args.insert(args.end(), {u"-p", number(partition_offset / sector_size), u"-s", number(sector_size), u"-H",
                             u"255", u"-S", u"63", device});
    return args;
}

std::vector<std::u16string> mkfs_exfat_args(const std::u16string& device, const std::u16string& label) {
    std::vector<std::u16string> args;
    // An empty label leaves out -L altogether, so the formatter is not handed an empty argument.
    if (!label.empty()) args.insert(args.end(), {u"-L", label});
    args.push_back(device);
    return args;
}

std::vector<std::u16string> fuse_mount_args(UsbFileSystem fs, const std::u16string& device,
                                            const std::u16string& folder) {
    // no_detach keeps ntfs-3g in the foreground. Otherwise the started process would exit once the
    // mount was up, and close() could not learn from its exit code whether the real server
    // finished well.
    if (fs == UsbFileSystem::Ntfs) return {u"-o", u"no_detach,nosuid,nodev,noexec,big_writes", device, folder};
    // exfat-fuse stays in the foreground only with -d, whose chatter goes to
    // the child's output file.
    return {u"-d", u"-o", u"nosuid,nodev,noexec", device, folder};
}

}  // namespace qvx
