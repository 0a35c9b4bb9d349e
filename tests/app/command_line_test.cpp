// The command line: the screen-fitting switches, the image to open, and
// paths that are not valid UTF-8, which must reach the engine unchanged.
#include "app/command_line.h"

#include "app/core/iso_core_native.h"
#include "tests/support/peer_tools.h"
#include "tests/support/temp_dir.h"

#include "qvx.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace Quorvantilexis {
namespace {

namespace fs = std::filesystem;
using qvx::test::write_file;

// Checks what the parser makes of its arguments and that file names survive the way from bytes to
// QString and back. Parse puts a program name in front, as a real argv has, and passes pointers
// into the caller's strings, which live until the call returns. The fixture makes its temporary
// folder the current one, so tests can pass bare names and expect full paths. After the table come
// pipes and links, then bytes that are not UTF-8, and last an image opened under such a name.
CommandLine Parse(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"quorvantilexis"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

class CommandLineTest : public qvx::test::TempDirTest {
protected:
    void SetUp() override {
        // The current folder belongs to the whole process, so it is kept here and put back in
        // TearDown for the tests that follow.
        previous_ = fs::current_path();
        fs::current_path(tmp.path());
        write_file(tmp / "a.iso", std::string("a"));
        write_file(tmp / "b.iso", std::string("b"));
        // This file and the next both exist, so the table can show that the name alone decides:
        // one dash is still taken for a file, two dashes are not.
        write_file(tmp / "-one.iso", std::string("c"));
        write_file(tmp / "--two.iso", std::string("d"));
        fs::create_directory(tmp / "folder");
    }
    void TearDown() override { fs::current_path(previous_); }
    // Decodes the path as UTF-8, so it suits valid names only; the last test compares native bytes
    // instead.
    QString Full(const std::string& name) const { return QString::fromStdString((tmp / name).string()); }

    fs::path previous_;
};

TEST_F(CommandLineTest, ArgumentsTable) {
    struct Case {
        std::vector<std::string> args;
        bool noScreenFit;
        std::optional<std::string> startup;  // a name in the folder
        bool reportReady;
    };
    const std::string a = (tmp / "a.iso").string();
    // The fitting switches match in any letter case, while near spellings do nothing. Among
    // several names the last one that exists and is not a folder wins: b.iso, missing.iso, a.iso,
    // folder gives a.iso. The ready report is expected from the lower-case switch with an image,
    // and not from the upper-case one alone.
    const Case cases[] = {
        {{}, false, std::nullopt, false},
        {{"--no-screenfit"}, true, std::nullopt, false},
        {{"--screenshot"}, true, std::nullopt, false},
        {{"--No-ScreenFit"}, true, std::nullopt, false},
        {{"--SCREENSHOT", "a.iso"}, true, "a.iso", false},
        {{"--other", "--no-screen-fit", "-no-screenfit"}, false, std::nullopt, false},
        {{"a.iso", "b.iso"}, false, "b.iso", false},
        {{"b.iso", "missing.iso", "a.iso", "folder"}, false, "a.iso", false},
        {{"folder"}, false, std::nullopt, false},
        {{"./a.iso"}, false, "a.iso", false},
        {{a}, false, "a.iso", false},
        {{"-one.iso"}, false, "-one.iso", false},
        {{"--two.iso"}, false, std::nullopt, false},
        {{"--report-ready", "a.iso"}, false, "a.iso", true},
        {{"--REPORT-READY"}, false, std::nullopt, false},
        {{""}, false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        const CommandLine line = Parse(c.args);
        // The row without arguments needs its own text, since front() on an empty vector is
        // undefined.
        const std::string shown = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(line.noScreenFit, c.noScreenFit) << shown;
        EXPECT_EQ(line.reportReady, c.reportReady) << shown;
        // Ends the test on a mismatch, because the value is dereferenced just below.
        ASSERT_EQ(line.startupFile.has_value(), c.startup.has_value()) << shown;
        if (c.startup) {
            EXPECT_EQ(*line.startupFile, Full(*c.startup)) << shown;
        }
    }
}

TEST_F(CommandLineTest, ANameThatIsNotAFolderCounts) {
    ASSERT_EQ(mkfifo((tmp / "pipe").c_str(), 0600), 0);
    fs::create_symlink(tmp / "folder", tmp / "link-to-folder");
    fs::create_symlink(tmp / "a.iso", tmp / "link-to-file");
    EXPECT_EQ(Parse({"pipe"}).startupFile, Full("pipe"));
    // The link is followed only to see what it leads to; the path kept is the link's own, not that
    // of a.iso.
    EXPECT_EQ(Parse({"link-to-file"}).startupFile, Full("link-to-file"));
    EXPECT_FALSE(Parse({"link-to-folder"}).startupFile.has_value());
    // With a count of 0 there is not even a program name, so the null array must not be read.
    EXPECT_FALSE(ParseCommandLine(0, nullptr).startupFile.has_value());
}

TEST(CommandLinePaths, BytesThatAreNotUtf8KeepTheirValue) {
    struct Case {
        std::string bytes;
        std::u16string units;
    };
    // Each byte that is not part of valid UTF-8 becomes a lone low surrogate, 0xDC00 plus the
    // byte: 0xFF gives 0xDCFF. Valid text never yields a lone surrogate, so the way back is
    // unambiguous. Some literals are split because a hex escape would otherwise swallow a
    // following letter such as b.
    const Case cases[] = {
        {"plain.iso", u"plain.iso"},
        {"\xE1\xBA\xA3nh.iso", u"ảnh.iso"},
        {"\xF0\x9F\x92\xBF", u"\U0001F4BF"},
        {"a\xFF" "b", u"a\xDCFF" "b"},
        {"\xC0\x80", u"\xDCC0\xDC80"},              // an overlong NUL
        {"\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF"},     // overlong
        {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},     // a surrogate
        {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},  // above U+10FFFF
        {"\xE1\x80", u"\xDCE1\xDC80"},               // cut short
        {"\xC3\xA9\x80", u"é\xDC80"},
        {"\xEF\xBB\xBF" "a\xEF\xBB\xBF", u"\xFEFF" "a\xFEFF"},  // not taken for byte-order marks
        {"\xEF\xBF\xBE" "ab", u"\xFFFE" "ab"},
    };
    for (const Case& c : cases) {
        const QString path = PathFromNative(c.bytes);
        EXPECT_EQ(path.toStdU16String(), c.units) << c.bytes;
        EXPECT_EQ(PathToNative(path), c.bytes) << c.bytes;
    }
    // A real pair whose low half falls in the byte range stays a character.
    const QString pair = QString::fromStdU16String(u"\U0001F080");
    // U+1F080 is the pair D83C DC80. Taken alone, DC80 would be written as the byte 0x80, so a low
    // half must be joined to the high half before it.
    EXPECT_EQ(PathToNative(pair), "\xF0\x9F\x82\x80");
}

TEST_F(CommandLineTest, AnImageWhoseNameIsNotUtf8CanStillBeOpened) {
    QVX_REQUIRE_TOOL("xorriso");
    fs::create_directory(tmp / "tree");
    write_file(tmp / "tree" / "readme.txt", std::string("hello"));
    // 0xC4 calls for a continuation byte and 0xE9 is not one, so this name cannot be decoded as
    // UTF-8.
    const std::string name = "\xC4\xE9\xA3 image.iso";  // Latin-1 bytes
    const auto made = qvx::test::run_tool(
        "xorriso", {"-as", "mkisofs", "-quiet", "-o", (tmp / name).string(), (tmp / "tree").string()});
    ASSERT_EQ(made.exit_code, 0) << made.output;

    const CommandLine line = Parse({name});
    ASSERT_TRUE(line.startupFile.has_value());
    // Compared as bytes: the full path must come back exactly as the file system holds it, odd
    // bytes included.
    EXPECT_EQ(PathToNative(*line.startupFile), (tmp / name).string());
    QvxProject* project = nullptr;
    const int32_t opened = qvx_project_open(Core::Native::Text(*line.startupFile), &project, nullptr, nullptr);
    EXPECT_GE(opened, 0) << Core::Native::Str(qvx_last_error()).toStdString();
    qvx_project_free(project);
}

}  // namespace
}  // namespace Quorvantilexis
