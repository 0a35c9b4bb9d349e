/*
 * Checks the step from raw SG_IO fields to a verdict, and the Linux calls on paths that are no
 * drive. The first test passes hand-made replies through os::scsi_result_from and hands the result
 * to judge_result, so both are tested as a chain without touching a device. The second test works
 * on a real temporary folder and expects plain errno values back, either as the return value or in
 * the ScsiResult.
 */
#include "engine/devices/mmc_transport.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace qvx {
namespace {

// What the Linux transport makes of the fields SG_IO leaves, and what the
// command layer then judges: good only when the ioctl, the host, the driver
// and the drive all say so.
TEST(MmcTransport, LinuxResultMapping) {
    using O = ScsiOutcome;
    // The reply's values stand in this order: errno of the ioctl, SCSI status, host status, driver
    // status, residual, sense length.
    struct Case {
        const char* name;
        os::SgReply reply;
        uint32_t data_length;
        // An ioctl error outranks the host status, and the host status outranks a check condition.
        // A driver error beside a check condition still counts as CheckCondition when the sense
        // flag is set, but as Failed without it.
        O outcome;
        // Stays 0 for Good and CheckCondition; only Failed carries an errno.
        int os_error;
        // Clamped to the range from 0 to data_length: 5000 left of 1024 becomes 1024, and -16
        // becomes 0. After a failed ioctl it is 0 whatever the field held.
        uint32_t residual;
        // A reported 200 bytes are cut to 64, and a failed ioctl gives 0 even if the reply still
        // says 18.
        uint8_t sense_length;
    } cases[] = {
        {"clean", {0, 0x00, 0, 0, 0, 0}, 2048, O::Good, 0, 0, 0},
        {"clean with residual", {0, 0x00, 0, 0, 1000, 0}, 1024, O::Good, 0, 1000, 0},
        {"residual above the request", {0, 0x00, 0, 0, 5000, 0}, 1024, O::Good, 0, 1024, 0},
        {"negative residual", {0, 0x00, 0, 0, -16, 0}, 1024, O::Good, 0, 0, 0},
        {"sense flag with good status", {0, 0x00, 0, kDriverSense, 0, 18}, 0, O::Good, 0, 0, 18},
        {"check condition", {0, 0x02, 0, kDriverSense, 0, 18}, 0, O::CheckCondition, 0, 0, 18},
        {"check condition, no sense bytes", {0, 0x02, 0, 0, 0, 0}, 0, O::CheckCondition, 0, 0, 0},
        {"check condition, driver error with sense", {0, 0x02, 0, 0x04 | kDriverSense, 0, 18}, 0, O::CheckCondition,
         0, 0, 18},
        {"command terminated", {0, 0x22, 0, kDriverSense, 0, 18}, 0, O::CheckCondition, 0, 0, 18},
        {"sense longer than the buffer", {0, 0x02, 0, kDriverSense, 0, 200}, 0, O::CheckCondition, 0, 0, 64},
        {"host time-out, good status", {0, 0x00, kHostTimeOut, 0, 0, 0}, 2048, O::Failed, ETIMEDOUT, 0, 0},
        {"host time-out over check condition", {0, 0x02, kHostTimeOut, kDriverSense, 0, 18}, 0, O::Failed, ETIMEDOUT,
         0, 18},
        {"host: no connection", {0, 0x00, kHostNoConnect, 0, 0, 0}, 0, O::Failed, ENODEV, 0, 0},
        {"host: bad target", {0, 0x00, kHostBadTarget, 0, 0, 0}, 0, O::Failed, ENODEV, 0, 0},
        {"host: bus busy", {0, 0x00, kHostBusBusy, 0, 0, 0}, 0, O::Failed, EBUSY, 0, 0},
        {"host: error", {0, 0x00, kHostError, 0, 0, 0}, 0, O::Failed, EIO, 0, 0},
        {"host: reset", {0, 0x02, 0x08, kDriverSense, 0, 18}, 0, O::Failed, EIO, 0, 18},
        {"driver time-out, good status", {0, 0x00, 0, kDriverTimeout, 0, 0}, 0, O::Failed, ETIMEDOUT, 0, 0},
        {"driver busy", {0, 0x00, 0, kDriverBusy, 0, 0}, 0, O::Failed, EBUSY, 0, 0},
        {"driver error, good status", {0, 0x00, 0, 0x04, 0, 0}, 0, O::Failed, EIO, 0, 0},
        {"driver error, check without sense", {0, 0x02, 0, 0x04, 0, 0}, 0, O::Failed, EIO, 0, 0},
        {"status busy", {0, 0x08, 0, 0, 0, 0}, 0, O::Failed, EBUSY, 0, 0},
        {"reservation conflict", {0, 0x18, 0, 0, 0, 0}, 0, O::Failed, EBUSY, 0, 0},
        {"task set full", {0, 0x28, 0, 0, 0, 0}, 0, O::Failed, EBUSY, 0, 0},
        {"condition met", {0, 0x04, 0, 0, 0, 0}, 0, O::Failed, EIO, 0, 0},
        {"ioctl failed", {ENOMEM, 0x00, 0, 0, 0, 0}, 2048, O::Failed, ENOMEM, 0, 0},
        {"ioctl failed, other fields left over", {ENODEV, 0x02, kHostTimeOut, 0x08, 100, 18}, 2048, O::Failed,
         ENODEV, 0, 0},
    };
    uint8_t sense[os::kSenseCapacity];
    // The first byte is 0x70 and not zero, so the check on r.sense[0] can tell copied sense from a
    // result left at zero.
    for (size_t i = 0; i < sizeof sense; ++i) sense[i] = static_cast<uint8_t>(0x70 + i);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same filled buffer goes in for every row, including those without sense, which must
        // not pick up its bytes.
        ScsiResult r = os::scsi_result_from(c.reply, sense, c.data_length);
        EXPECT_EQ(r.residual, c.residual);
        EXPECT_EQ(r.sense_length, c.sense_length);
        EXPECT_EQ(r.sense[0], c.sense_length ? 0x70 : 0);
        ScsiVerdict v = judge_result(r);
        EXPECT_EQ(v.outcome, c.outcome);
        EXPECT_EQ(v.os_error, c.os_error);
    }
}

// Without a drive: the calls answer with the errno a wrong node gives.
TEST(MmcTransport, LinuxCallsOnNodesThatAreNoDrive) {
    test::TempDir tmp;
    std::string file = (tmp / "not-a-drive").string();
    // A regular file opens normally, so the calls below get a valid descriptor and fail only on
    // what it refers to.
    test::write_file(file, std::string(4096, 'x'));
    int fd = -1;
    EXPECT_EQ(os::sg_open((tmp / "missing").c_str(), true, false, &fd), ENOENT);
    EXPECT_EQ(fd, -1);
    // This has to be an ASSERT, because the rest of the test uses the descriptor.
    ASSERT_EQ(os::sg_open(file.c_str(), false, false, &fd), 0);
    uint8_t cdb[6] = {};
    uint8_t data[64];
    ScsiResult r;
    // The failure comes back inside r: a regular file does not know the ioctl, which gives ENOTTY.
    os::sg_command(fd, cdb, 6, data, sizeof data, ScsiDirection::In, 1000, &r);
    EXPECT_EQ(r.os_error, ENOTTY);
    EXPECT_EQ(judge_result(r).outcome, ScsiOutcome::Failed);
    EXPECT_EQ(os::cdrom_tray(fd, TrayAction::Eject), ENOTTY);
    uint32_t major = 0, minor = 0;
    // ENOTBLK says that the descriptor is open but is no block device.
    EXPECT_EQ(os::device_number(fd, &major, &minor), ENOTBLK);
    // fd is a plain int that nothing owns, so it has to be closed by hand.
    os::sg_close(fd);
}

}  // namespace
}  // namespace qvx
