// A real peer where one can run: the tgt SCSI target emulates a CD/DVD
// drive over iSCSI on 127.0.0.1, and a test-only transport carries the
// engine's commands there through libiscsi. tgt is lenient, so this is a
// cross-check of the command layer against another implementation, not the
// oracle the simulated drive is.
#include "engine/devices/media_info.h"
#include "engine/devices/optical_device.h"

#include "tests/support/peer_tools.h"
#include "tests/support/print_u16.h"
#include "tests/support/temp_dir.h"

#include "engine/core/error.h"
#include "engine/platform/os_user.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef QVX_HAVE_LIBISCSI
extern "C" {
#include <iscsi/iscsi.h>
#include <iscsi/scsi-lowlevel.h>
}
#endif

namespace qvx {
namespace {

#ifdef QVX_HAVE_LIBISCSI

// Checks the engine's optical commands against tgt's emulated CD drive. TgtTarget starts a private
// daemon and exports one backing file per logical unit, and IscsiTransport turns a command on an
// open handle into a libiscsi call and its outcome back into a ScsiResult. The fixture starts the
// daemon first, copies its portal into the transport, then installs the transport through an
// OpticalSeam, so an OpticalDevice opened in a test reaches tgt. That order matters because the
// port is not known until the daemon runs. Without root, the tools or a running daemon the tests
// skip.
constexpr const char* kTarget = "iqn.2026-01.test.quorvantilexis:drive";

// The node "/dev/iscsiN" is LUN N of the one target.
struct IscsiTransport {
    // Must be set before the first open; SetUp fills it once the daemon has settled on a port.
    std::string portal;
    // A handle is an index into both vectors. Closed sessions stay as null entries, so later
    // handles keep their meaning.
    std::vector<iscsi_context*> sessions;  // by handle
    std::vector<int> luns;
    // Holds this as the context that the static callbacks cast back, so the object must stay at
    // its address while the table is in use.
    MmcTransport table{this, &open, &close, &command, &tray, &device_number};

    // Returns 0 or an errno value. The handle is written on success alone, after both vectors have
    // grown together.
    static int open(void* context, const std::string& path, bool, bool, int* handle) {
        auto* self = static_cast<IscsiTransport*>(context);
        if (path.rfind("/dev/iscsi", 0) != 0) return ENOENT;
        // The prefix is 10 characters long, so "/dev/iscsi2" leaves "2". A number must follow the
        // prefix, since stoi throws without one.
        int lun = std::stoi(path.substr(10));
        iscsi_context* s = iscsi_create_context("iqn.2026-01.test.quorvantilexis:initiator");
        if (!s) return ENOMEM;
        iscsi_set_targetname(s, kTarget);
        iscsi_set_session_type(s, ISCSI_SESSION_NORMAL);
        iscsi_set_header_digest(s, ISCSI_HEADER_DIGEST_NONE);
        // Connects, logs in and checks the LUN in one blocking call. On failure the context is not
        // yet in the vectors, so it has to be destroyed here.
        if (iscsi_full_connect_sync(s, self->portal.c_str(), lun) != 0) {
            iscsi_destroy_context(s);
            return ECONNREFUSED;
        }
        self->sessions.push_back(s);
        self->luns.push_back(lun);
        *handle = static_cast<int>(self->sessions.size() - 1);
        return 0;
    }
    static void close(void* context, int handle) {
        auto* self = static_cast<IscsiTransport*>(context);
        // A reference into the vector, so that the null stored below marks the slot closed and a
        // second close of the same handle does nothing.
        iscsi_context*& s = self->sessions[static_cast<size_t>(handle)];
        if (!s) return;
        iscsi_logout_sync(s);
        iscsi_destroy_context(s);
        s = nullptr;
    }
    static void command(void* context, int handle, const uint8_t* cdb, uint8_t cdb_length, void* data,
                        uint32_t length, ScsiDirection direction, uint32_t, ScsiResult* result) {
        auto* self = static_cast<IscsiTransport*>(context);
        *result = ScsiResult{};
        iscsi_context* s = self->sessions[static_cast<size_t>(handle)];
        // Directions are seen from the host: In moves data from the drive, which libiscsi calls a
        // read.
        int dir = direction == ScsiDirection::In ? SCSI_XFER_READ
                  : direction == ScsiDirection::Out ? SCSI_XFER_WRITE
                                                    : SCSI_XFER_NONE;
        scsi_task* task = scsi_create_task(cdb_length, const_cast<unsigned char*>(cdb), dir, static_cast<int>(length));
        iscsi_data out{length, static_cast<unsigned char*>(data)};
        // Data to send goes along as an argument, while data read is collected by libiscsi in the
        // task and copied out below.
        scsi_task* done = iscsi_scsi_command_sync(s, self->luns[static_cast<size_t>(handle)], task,
                                                 dir == SCSI_XFER_WRITE ? &out : nullptr);
        // Null means that no SCSI status came back at all, so this is reported as an operating
        // system error and not as a drive's answer. The task is still ours to free.
        if (!done) {
            result->os_error = EIO;
            scsi_free_scsi_task(task);
            return;
        }
        if (task->status == SCSI_STATUS_GOOD) {
            size_t got = 0;
            if (dir == SCSI_XFER_READ && task->datain.data) {
                // Clamped to the caller's buffer. If 2048 bytes were asked for and 34 came, 34 are
                // copied and the residual is 2014.
                got = std::min<size_t>(static_cast<size_t>(task->datain.size), length);
                std::memcpy(data, task->datain.data, got);
                result->residual = length - static_cast<uint32_t>(got);
            }
        } else if (task->status == SCSI_STATUS_CHECK_CONDITION) {
            // libiscsi hands over the sense it parsed; fixed format is enough.
            result->status = kStatusCheckCondition;
            result->sense_length = 18;
            // Response code 70h is a current error in fixed format. Byte 7 counts the bytes after
            // it, so 8 + 10 gives the length of 18 set above.
            result->sense[0] = 0x70;
            result->sense[2] = static_cast<uint8_t>(task->sense.key);
            result->sense[7] = 10;
            // libiscsi packs both codes into one number: 0x2100 splits into ASC 0x21 and ASCQ
            // 0x00.
            result->sense[12] = static_cast<uint8_t>(task->sense.ascq >> 8);
            result->sense[13] = static_cast<uint8_t>(task->sense.ascq);
        } else {
            // Other statuses, such as busy, pass through without sense data.
            result->status = static_cast<uint8_t>(task->status);
        }
        scsi_free_scsi_task(task);
    }
    static int tray(void*, int, TrayAction) { return ENOTTY; }
    static int device_number(void*, int, uint32_t* major, uint32_t* minor) {
        *major = 0;
        *minor = 0;
        return 0;
    }
};

// Reports success without doing anything, as the iSCSI nodes are never mounted.
int no_unmount(const std::string&) { return 0; }

// tgtd as a daemon of the test's own, on ports of its own, shut down with
// its target on every path.
class TgtTarget {
public:
    // Makes up to three attempts with fresh random ports, since a port may be taken. The two
    // ranges, 20000 to 39999 and 40000 to 59999, do not overlap, so the control port cannot equal
    // the portal's.
    TgtTarget(const test::TempDir& dir, const std::vector<std::string>& backing_files) {
        std::random_device random;
        for (int attempt = 0; attempt < 3 && !running_; ++attempt) {
            control_ = std::to_string(20000 + random() % 20000);
            portal_ = "127.0.0.1:" + std::to_string(40000 + random() % 20000);
            pid_file_ = (dir / ("tgtd-" + control_ + ".pid")).string();
            // Set before the launch, so that stop() also cleans up after a start that failed
            // halfway.
            started_ = true;
            test::ToolRun start =
                test::run_tool("tgtd", {"-C", control_, "--iscsi", "portal=" + portal_, "-p", pid_file_});
            if (start.exit_code != 0) {
                failure_ = start.output;
                stop();
                continue;
            }
            // The daemon answers once its child has opened the control socket.
            bool ok = false;
            // Up to 50 polls with 100 ms between them, about five seconds beside the time tgtadm
            // itself takes.
            for (int i = 0; i < 50 && !ok; ++i) {
                ok = admin({"--lld", "iscsi", "--op", "show", "--mode", "target"});
                if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            ok = ok && admin({"--lld", "iscsi", "--op", "new", "--mode", "target", "--tid", "1", "-T", kTarget});
            // LUN 0 is tgt's own controller, so backing files count from 1: the first becomes
            // "/dev/iscsi1", the second "/dev/iscsi2".
            for (size_t i = 0; ok && i < backing_files.size(); ++i)
                ok = admin({"--lld", "iscsi", "--op", "new", "--mode", "logicalunit", "--tid", "1", "--lun",
                            std::to_string(i + 1), "-b", backing_files[i], "--device-type", "cd"});
            // A target accepts no initiator until it is bound. Binding last means the units exist
            // before anyone can log in.
            ok = ok && admin({"--lld", "iscsi", "--op", "bind", "--mode", "target", "--tid", "1", "-I", "ALL"});
            if (ok) {
                running_ = true;
            } else {
                stop();
            }
        }
    }
    ~TgtTarget() { stop(); }
    bool running() const { return running_; }
    const std::string& failure() const { return failure_; }
    const std::string& portal() const { return portal_; }

private:
    bool admin(std::vector<std::string> args) {
        // The control port picks this daemon, so a tgtd already running on the machine is left
        // alone.
        args.insert(args.begin(), {"-C", control_});
        test::ToolRun run = test::run_tool("tgtadm", args, 30000);
        // Failed polls during startup land here too, so failure() is meaningful only while
        // running() is false.
        if (run.exit_code != 0) failure_ = run.output;
        return run.exit_code == 0;
    }
    // Does nothing unless a start was tried. The target goes first, by force because a session may
    // still be open, and then the daemon is told to exit. Failures of either step are ignored, as
    // there may be nothing to delete.
    void stop() {
        if (!started_) return;
        admin({"--lld", "iscsi", "--op", "delete", "--mode", "target", "--tid", "1", "--force"});
        admin({"--op", "delete", "--mode", "system"});
        std::string pid;
        if (std::filesystem::exists(pid_file_)) {
            std::vector<uint8_t> bytes = test::read_file(pid_file_);
            pid.assign(bytes.begin(), bytes.end());
            while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
        }
        // Waits up to 100 times 50 ms for the process to vanish, and only then resorts to kill. An
        // empty pid skips both.
        for (int i = 0; i < 100 && !pid.empty() && std::filesystem::exists("/proc/" + pid); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!pid.empty() && std::filesystem::exists("/proc/" + pid)) test::run_tool("kill", {pid});
        // tgtd leaves its control socket behind.
        std::error_code ignored;
        std::filesystem::remove("/var/run/tgtd/socket." + control_, ignored);
        std::filesystem::remove("/var/run/tgtd/socket." + control_ + ".lock", ignored);
        started_ = running_ = false;
    }

    std::string control_, portal_, pid_file_, failure_;
    bool started_ = false;
    bool running_ = false;
};

class OpticalIscsiTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!os::effective_user_is_root()) GTEST_SKIP() << "the tgt target needs root";
        if (!test::find_tool("tgtd") || !test::find_tool("tgtadm"))
            GTEST_SKIP() << "tgt is not installed (scripts/setup installs it)";
        test::write_file(tmp / "blank.iso", std::vector<uint8_t>{});
        rom = test::pattern_bytes(64 * 2048, 11);
        // 64 sectors of known bytes, the length the pressed disc must report.
        test::write_file(tmp / "rom.iso", rom);
        target = std::make_unique<TgtTarget>(tmp, std::vector<std::string>{(tmp / "blank.iso").string(),
                                                                           (tmp / "rom.iso").string()});
        if (!target->running()) GTEST_SKIP() << "tgtd did not start here: " << target->failure();
        transport.portal = target->portal();
        seam = OpticalSeam{&transport.table, "/nonexistent", "/nonexistent", &no_unmount};
        set_optical_seam(&seam);
    }
    void TearDown() override { set_optical_seam(nullptr); }

    // Members are destroyed in reverse order, so the daemon stops before the directory with its
    // backing files and pid file goes away.
    test::TempDir tmp;
    std::vector<uint8_t> rom;
    std::unique_ptr<TgtTarget> target;
    IscsiTransport transport;
    OpticalSeam seam{};
};

TEST_F(OpticalIscsiTest, PressedDiscReadsAsTheFile) {
    OpticalDevice device(u"/dev/iscsi2", false);
    MediaInfo m = read_media_info(device);
    EXPECT_TRUE(m.has_media);
    EXPECT_EQ(m.profile, 0x10) << std::u16string(profile_name(m.profile));
    EXPECT_FALSE(m.blank);
    EXPECT_EQ(m.recorded_blocks, 64);
    std::vector<uint8_t> back(32 * 2048);
    // Sectors 16 to 47, compared with the file from byte 32768, so an address that is off or
    // ignored shows up.
    device.read_sectors(16, 32, back.data());
    EXPECT_TRUE(std::equal(back.begin(), back.end(), rom.begin() + 16 * 2048));
    // The last sector is 63, so 64 is the first address past the end.
    EXPECT_THROW(device.read_sectors(64, 1, back.data()), Error);
}

TEST_F(OpticalIscsiTest, BlankDiscIsWrittenClosedAndReadBack) {
    std::vector<uint8_t> data = test::pattern_bytes(32 * 2048, 5);
    {
        OpticalDevice device(u"/dev/iscsi1", true);
        MediaInfo m = read_media_info(device);
        ASSERT_TRUE(m.has_media);
        EXPECT_TRUE(m.blank);
        EXPECT_TRUE(is_writable_profile(m.profile)) << std::u16string(profile_name(m.profile));
        EXPECT_GT(m.free_blocks, 32);
        EXPECT_EQ(m.next_writable, 0);
        device.write_sectors(static_cast<uint32_t>(m.next_writable), 32, data.data());
        // The cache is flushed and the drive polled until ready before the close, and polled again
        // after it, because both commands may return before their work is done.
        EXPECT_TRUE(device.scsi_command(mmc::synchronize_cache(), nullptr, nullptr));
        EXPECT_EQ(device.wait_ready(nullptr, 1).key, 0);
        EXPECT_TRUE(device.scsi_command(mmc::close_session(6), nullptr, nullptr));
        EXPECT_EQ(device.wait_ready(nullptr, 1).key, 0);
    }
    // The writing device has left its scope by now, so this one opens a new session and must learn
    // the disc's state from the drive.
    OpticalDevice device(u"/dev/iscsi1", false);
    MediaInfo m = read_media_info(device);
    EXPECT_TRUE(m.has_media);
    EXPECT_FALSE(m.blank);
    EXPECT_EQ(m.recorded_blocks, 32);
    std::vector<uint8_t> back(32 * 2048);
    device.read_sectors(0, 32, back.data());
    EXPECT_EQ(back, data);
    // Whole-file equality also proves that the backing file grew to exactly 65536 bytes, with no
    // padding.
    EXPECT_EQ(test::read_file(tmp / "blank.iso"), data);
}

#else

// Keeps the suite visible as skipped in a build without the library.
TEST(OpticalIscsiTest, NeedsLibiscsi) { GTEST_SKIP() << "built without libiscsi (scripts/setup installs libiscsi-dev)"; }

#endif

}  // namespace
}  // namespace qvx
