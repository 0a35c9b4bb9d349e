// Sticks made on loop devices, from an xorriso image and from an edited
// project, checked by the file systems' own checkers, sfdisk and sgdisk,
// and read back through the file system's FUSE program byte for byte.
#include "engine/core/disk_file.h"
#include "engine/core/error.h"
#include "engine/core/image_project.h"
#include "engine/core/text.h"
#include "engine/devices/boot_code.h"
#include "engine/devices/usb_maker.h"
#include "engine/devices/usb_mount.h"

#include "tests/support/catch_error.h"
#include "tests/support/iso_maker.h"
#include "tests/support/log_capture.h"
#include "tests/support/loop_device.h"
#include "tests/support/peer_tools.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/project_tree.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace qvx {
namespace {

constexpr int64_t kMiB = int64_t{1} << 20;
namespace fs = std::filesystem;

// The loop device held as the disk layer holds a disk: O_EXCL on the whole
// device, let go around the formatters.
struct HeldLoop {
    std::string device;
    int fd = -1;
    static void release(void* user) {
        auto* self = static_cast<HeldLoop*>(user);
        ::close(self->fd);
        self->fd = -1;
    }
    static int take(void* user) {
        auto* self = static_cast<HeldLoop*>(user);
        self->fd = ::open(self->device.c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
        if (self->fd < 0) throw_win32(u"test: cannot hold the loop device again", errno);
        return self->fd;
    }
    ~HeldLoop() {
        if (fd >= 0) ::close(fd);
    }
};


// Relative path -> content of every file below the folder ("/" for folders).
std::map<std::string, std::vector<uint8_t>> tree_of(const fs::path& folder) {
    std::map<std::string, std::vector<uint8_t>> tree;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), folder).string();
        if (it->is_directory()) {
            tree[rel + "/"] = {};
        } else {
            tree[rel] = test::read_file(it->path());
        }
    }
    return tree;
}

void make_source_tree(const fs::path& folder) {
    test::make_sample_tree(folder);
    fs::create_directories(folder / "EFI" / "BOOT");
    test::write_file(folder / "EFI" / "BOOT" / "BOOTX64.EFI", test::pattern_bytes(70000, 9));
    test::write_file(folder / "Tệp tiếng Việt.txt", std::string("xin chào\n"));
    test::write_file(folder / "big.bin", test::pattern_bytes(5 * 1000 * 1000 + 3, 4));
}

struct StickCase {
    PartitionScheme scheme;
    UsbFileSystem fs;
    uint32_t sector_size;
    std::string name() const {
        return std::string(scheme == PartitionScheme::Gpt ? "GPT" : "MBR") + "/" + wide_to_utf8(file_system_name(fs)) +
               "/" + std::to_string(sector_size);
    }
};

class UsbMaker : public test::TempDirTest {
protected:
    void SetUp() override {
        QVX_REQUIRE_LOOP_DEVICES();
        for (const char* tool : {"xorriso", "sfdisk", "sgdisk", "fsck.exfat", "ntfsfix"}) QVX_REQUIRE_TOOL(tool);
        make_source_tree(tmp / "tree");
        ASSERT_TRUE(test::make_plain_iso(tmp / "tree", tmp / "source.iso"));
    }

    // The project as the image opens, or edited: files added from disk,
    // a folder made and an item renamed.
    void open_project(ImageProject& p, bool edited) {
        Progress quiet{};
        p.open_image(test::u16(tmp / "source.iso"), quiet);
        if (!edited) return;
        test::write_file(tmp / "added.bin", test::pattern_bytes(123457, 11));
        int32_t folder = p.new_folder(1, u"added folder");
        p.add_path(folder, tmp.u16("added.bin"), false);
        p.rename(p.find_path(u"\\readme.txt"), u"README-renamed.txt");
    }

    // What the stick must hold for the project.
    std::map<std::string, std::vector<uint8_t>> expected_tree(bool edited) {
        auto tree = tree_of(tmp / "tree");
        if (edited) {
            tree["added folder/"] = {};
            tree["added folder/added.bin"] = test::read_file(tmp / "added.bin");
            tree["README-renamed.txt"] = tree["readme.txt"];
            tree.erase("readme.txt");
        }
        return tree;
    }

    void make_stick(const StickCase& c, bool edited, int64_t disk_size = 160 * kMiB) {
        SCOPED_TRACE(c.name() + (edited ? " edited" : " from the image"));
        const fs::path file = tmp / "stick.img";
        fs::remove(file);
        test::write_file(file, std::vector<uint8_t>(4096, 0xEE));  // an old table's place is wiped
        fs::resize_file(file, disk_size);
        test::LoopDevice loop(file, c.sector_size);
        ASSERT_TRUE(loop.ok()) << loop.error();
        HeldLoop held{loop.device()};
        HeldLoop::take(&held);

        ImageProject project;
        open_project(project, edited);
        UsbOptions options;
        options.scheme = c.scheme;
        options.file_system = c.fs;
        options.bios_boot_code = true;
        options.label = u"QVX STICK";
        UsbPlan plan = plan_usb(project, options, disk_size, c.sector_size);
        UsbDisk disk{held.fd, utf8_to_wide(loop.device()), disk_size, c.sector_size};
        UsbHold hold{&held, HeldLoop::release, HeldLoop::take};
        test::LogCapture log;
        Progress quiet{};
        write_bootable_usb(disk, hold, project, plan, quiet);
        ::close(held.fd);
        held.fd = -1;

        const std::string node = loop.device() + "p1";
        EXPECT_FALSE(test::is_mounted(node));
        EXPECT_EQ(test::children_of_this_process(), 0);
        check_table(loop.device(), c, plan);
        check_file_system(node, c.fs);
        {
            PrivateMount m = PrivateMount::mount(utf8_to_wide(node), c.fs);
            EXPECT_EQ(tree_of(wide_to_utf8(m.folder())), expected_tree(edited));
            m.close();
        }
        std::vector<uint8_t> sector0 = test::read_file(file);
        sector0.resize(512);
        if (c.scheme == PartitionScheme::Mbr) {
            EXPECT_EQ(std::vector<uint8_t>(sector0.begin(), sector0.begin() + kBootProgramSize),
                      std::vector<uint8_t>(kBootProgram, kBootProgram + kBootProgramSize));
            EXPECT_TRUE(log.contains(u"Installed standard MBR bootstrap code."));
        } else {
            // GPT keeps the protective MBR's empty boot code.
            EXPECT_EQ(std::vector<uint8_t>(sector0.begin(), sector0.begin() + 440), std::vector<uint8_t>(440, 0));
            EXPECT_FALSE(log.contains(u"Installed standard MBR bootstrap code."));
        }
        EXPECT_FALSE(log.contains(u"Note: the image has no \\EFI\\BOOT folder"));
    }

    void check_table(const std::string& device, const StickCase& c, const UsbPlan& plan) {
        test::ToolRun sf = test::run_tool("sfdisk", {"--json", device});
        ASSERT_EQ(sf.exit_code, 0) << sf.output;
        const std::string start = "\"start\":" + std::to_string(kMiB / c.sector_size);
        const std::string size = "\"size\":" + std::to_string(plan.partition.length / c.sector_size);
        std::string compact;
        for (char ch : sf.output)
            if (ch != ' ' && ch != '\n') compact += ch;
        EXPECT_NE(compact.find(start), std::string::npos) << sf.output;
        EXPECT_NE(compact.find(size), std::string::npos) << sf.output;
        if (c.scheme == PartitionScheme::Mbr) {
            EXPECT_NE(compact.find("\"type\":\"7\""), std::string::npos) << sf.output;
            EXPECT_NE(compact.find("\"bootable\":true"), std::string::npos) << sf.output;
        } else {
            test::ToolRun v = test::run_tool("sgdisk", {"-v", device});
            EXPECT_NE(v.output.find("No problems found"), std::string::npos) << v.output;
            test::ToolRun i = test::run_tool("sgdisk", {"-i", "1", device});
            EXPECT_NE(i.output.find("Partition name: 'Quorvantilexis'"), std::string::npos) << i.output;
        }
    }

    void check_file_system(const std::string& node, UsbFileSystem fs) {
        test::ToolRun check = fs == UsbFileSystem::Exfat ? test::run_tool("fsck.exfat", {"-n", node})
                                                          : test::run_tool("ntfsfix", {"-n", node});
        EXPECT_EQ(check.exit_code, 0) << check.output;
        test::ToolRun label = fs == UsbFileSystem::Exfat ? test::run_tool("tune.exfat", {"-l", node})
                                                          : test::run_tool("ntfslabel", {node});
        if (label.exit_code >= 0) {
            EXPECT_NE(label.output.find("QVX STICK"), std::string::npos) << label.output;
        }
    }
};

TEST_F(UsbMaker, EverySchemeFileSystemAndSectorSize) {
    for (PartitionScheme scheme : {PartitionScheme::Mbr, PartitionScheme::Gpt})
        for (UsbFileSystem fs : {UsbFileSystem::Ntfs, UsbFileSystem::Exfat})
            for (uint32_t sector : {512u, 4096u}) {
                const bool edited = (sector == 4096) == (scheme == PartitionScheme::Gpt);
                try {
                    make_stick({scheme, fs, sector}, edited);
                } catch (const Error& e) {
                    FAIL() << StickCase{scheme, fs, sector}.name() << ": " << wide_to_utf8(e.message);
                }
            }
}

TEST_F(UsbMaker, RefusalsComeBeforeTheDisk) {
    ImageProject project;
    open_project(project, false);
    struct Case {
        const char* what;
        UsbFileSystem fs;
        std::u16string label;
        int64_t disk_size;
        int32_t code;
    } cases[] = {
        {"an exFAT label of 12 units", UsbFileSystem::Exfat, u"ABCDEFGHIJKL", 160 * kMiB, -3},
        {"a disk without 64 MiB of room", UsbFileSystem::Ntfs, u"", 64 * kMiB, -10},
        {"room for the files and 64 MiB", UsbFileSystem::Exfat, u"", 72 * kMiB, 0},
    };
    for (const Case& c : cases) {
        UsbOptions o;
        o.file_system = c.fs;
        o.label = c.label;
        if (c.code == 0) {
            try {
                plan_usb(project, o, c.disk_size, 512);
            } catch (const Error& e) {
                ADD_FAILURE() << c.what << ": " << wide_to_utf8(e.message);
            }
            continue;
        }
        Error e = test::catch_error([&] { plan_usb(project, o, c.disk_size, 512); });
        EXPECT_EQ(e.code, c.code) << c.what;
    }
    // Room on the disk for the bytes, but not in the file system once every
    // tiny file takes a 32 KiB cluster.
    ImageProject tiny;
    for (int i = 0; i < 9500; ++i) test::add_item(tiny, 1, u"f" + utf8_to_wide(std::to_string(i)), false, 1);
    UsbOptions exfat;
    exfat.file_system = UsbFileSystem::Exfat;
    EXPECT_NO_THROW(plan_usb(tiny, exfat, 400 * kMiB, 512));
    EXPECT_EQ(test::catch_error([&] { plan_usb(tiny, exfat, 300 * kMiB, 512); }).code, -10);
    // A name the stick cannot hold.
    ImageProject bad;
    open_project(bad, false);
    bad.nodes[bad.find_path(u"\\docs")].name = u"a|b";
    UsbOptions o;
    o.file_system = UsbFileSystem::Ntfs;
    EXPECT_EQ(test::catch_error([&] { plan_usb(bad, o, 160 * kMiB, 512); }).code, -5);
}

TEST_F(UsbMaker, CancelDuringTheCopyLeavesNoMountAndNoChild) {
    const fs::path file = tmp / "stick.img";
    test::write_file(file, std::vector<uint8_t>());
    fs::resize_file(file, 160 * kMiB);
    test::LoopDevice loop(file, 512);
    ASSERT_TRUE(loop.ok()) << loop.error();
    HeldLoop held{loop.device()};
    HeldLoop::take(&held);
    ImageProject project;
    open_project(project, false);
    for (UsbFileSystem fs : {UsbFileSystem::Exfat, UsbFileSystem::Ntfs}) {
        UsbOptions options;
        options.file_system = fs;
        UsbPlan plan = plan_usb(project, options, 160 * kMiB, 512);
        UsbDisk disk{held.fd, utf8_to_wide(loop.device()), 160 * kMiB, 512};
        UsbHold hold{&held, HeldLoop::release, HeldLoop::take};
        test::RunningClock clock;
        test::Recorder recorder;
        recorder.answer = [](const test::Recorder::Call& call) { return call.text.starts_with(u"Copying \\") ? 1 : 0; };
        Progress progress = recorder.progress();
        Error e = test::catch_error([&] { write_bootable_usb(disk, hold, project, plan, progress); });
        EXPECT_EQ(e.code, -2) << wide_to_utf8(e.message);
        EXPECT_FALSE(test::is_mounted(loop.device() + "p1"));
        EXPECT_EQ(test::children_of_this_process(), 0);
    }
}

}  // namespace
}  // namespace qvx
