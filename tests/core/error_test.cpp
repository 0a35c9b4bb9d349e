/*
 * Checks how errno values become error codes, message texts and thrown Error objects, and that
 * callers can rely on the numbers. Fixed inputs test the mapping and wording first, then real
 * failures on files and devices go through the same path. Wording depends on a language flag that
 * outlives a single test, so tests that change it use a guard that puts it back to English. The
 * last error text is kept per thread.
 */
#include "engine/core/disk_file.h"
#include "engine/core/error.h"

#include "tests/support/print_u16.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <thread>

namespace qvx {
namespace {

// The destructor sets English rather than the earlier value, so guards should not be nested.
struct LanguageGuard {
    explicit LanguageGuard(bool vietnamese) { set_vietnamese(vietnamese); }
    ~LanguageGuard() { set_vietnamese(false); }
};

TEST(ErrorCodes, ErrnoMapping) {
    // Errors without a closer match become IoError, and so does 0. A busy file counts as
    // AccessDenied and a file too large as NoSpace.
    struct Case {
        int os_error;
        ErrorCode code;
    } cases[] = {
        {ENOENT, ErrorCode::NotFound},      {ENOTDIR, ErrorCode::NotFound},     {ENXIO, ErrorCode::NotFound},
        {ENODEV, ErrorCode::NotFound},      {ENOMEDIUM, ErrorCode::NotFound},   {EACCES, ErrorCode::AccessDenied},
        {EPERM, ErrorCode::AccessDenied},   {EBUSY, ErrorCode::AccessDenied},   {ETXTBSY, ErrorCode::AccessDenied},
        {ENOSPC, ErrorCode::NoSpace},       {EDQUOT, ErrorCode::NoSpace},       {EFBIG, ErrorCode::NoSpace},
        {EEXIST, ErrorCode::AlreadyExists}, {ECANCELED, ErrorCode::Cancelled},  {EIO, ErrorCode::IoError},
        {EBADF, ErrorCode::IoError},        {EINVAL, ErrorCode::IoError},       {0, ErrorCode::IoError},
    };
    for (const Case& c : cases) EXPECT_EQ(win32_to_code(c.os_error), c.code) << "errno " << c.os_error;
}

TEST(ErrorCodes, MessageEndsWithTheNumberAndNoPeriod) {
    std::u16string text = win32_message(ENOENT);
    EXPECT_EQ(text, u"No such file or directory (0x00000002)");
    // A number the system has no text for still gets its number part.
    std::u16string unknown = win32_message(123456);
    // 123456 is 0x1E240, padded to eight hex digits.
    EXPECT_TRUE(unknown.ends_with(u" (0x0001E240)")) << std::string(unknown.begin(), unknown.end());
}

TEST(ErrorCodes, ThrowWin32JoinsContextAndSystemText) {
    try {
        throw_win32(u"Cannot open file: /x", ENOENT);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.code, -6);
        EXPECT_EQ(e.message, u"Cannot open file: /x\r\nNo such file or directory (0x00000002)");
    }
}

TEST(ErrorCodes, CancelledInBothLanguages) {
    for (bool vi : {false, true}) {
        // Declared inside the loop, so the flag is reset after each pass and also when a check
        // returns early.
        LanguageGuard language(vi);
        try {
            throw_cancelled();
            FAIL();
        } catch (const Error& e) {
            EXPECT_EQ(e.code, -2);
            EXPECT_EQ(e.message, vi ? u"Đã huỷ thao tác." : u"Operation cancelled.");
        }
    }
}

TEST(ErrorCodes, LocalizedFollowsTheFlag) {
    EXPECT_EQ(std::u16string(localized(u"Yes", u"Có")), u"Yes");
    LanguageGuard language(true);
    EXPECT_TRUE(is_vietnamese());
    EXPECT_EQ(std::u16string(localized(u"Yes", u"Có")), u"Có");
}

// Real failures of real calls give the codes callers rely on.
class RealFailures : public test::TempDirTest {};

// Returns 0 when nothing was thrown, so a missing failure shows up as a wrong code. Exceptions
// other than Error pass through.
int32_t code_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.code;
    }
    return 0;
}

TEST_F(RealFailures, MissingFileFullDeviceAndSecondWriter) {
    EXPECT_EQ(code_of([&] { DiskFile::open_read(tmp.u16("missing")); }), -6);

    // Writing to /dev/full fails the way a full disk does.
    int fd = -1;
    ASSERT_EQ(os::open_read("/dev/full", &fd), 0);
    os::close_fd(fd);
    fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char byte = 0;
    size_t written = 0;
    // The result is an errno value, ENOSPC here, and throw_win32 turns it into the code checked
    // below.
    int e = os::write_some(fd, &byte, 1, &written);
    ::close(fd);
    EXPECT_EQ(code_of([&] { throw_win32(u"Write error: /dev/full", e); }), -10);

    // A name that is a device is never created over.
    EXPECT_EQ(code_of([&] { DiskFile::create(u"/dev/full"); }), -3);

    // first must stay alive during the next line, since its open file is what makes the second
    // create fail.
    DiskFile first = DiskFile::create(tmp.u16("shared"));
    EXPECT_EQ(code_of([&] { DiskFile::create(tmp.u16("shared")); }), -7);
}

TEST(LastError, EachThreadHasItsOwn) {
    set_last_error(u"main thread");
    std::u16string seen_in_other;
    std::thread other([&] {
        seen_in_other = last_error_text();
        set_last_error(u"other thread");
    });
    // Joining first makes it safe to read seen_in_other here.
    other.join();
    EXPECT_EQ(seen_in_other, u"");
    EXPECT_EQ(last_error_text(), u"main thread");
    set_last_error(u"");
}

}  // namespace
}  // namespace qvx
