// settings.cfg: the text read into a language and a theme, the exact bytes
// written, where the file lives for a normal and an elevated run, and the
// files that must not be read or written through (links, FIFOs, devices,
// oversized files, folders).
#include "app/settings.h"

#include "tests/support/temp_dir.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace Quorvantilexis {
namespace {

namespace fs = std::filesystem;
using qvx::test::read_file;
using qvx::test::TempDirTest;
using qvx::test::write_file;

// The bytes are taken over unchanged, so a comparison also sees the CR before each LF.
std::string ReadText(const fs::path& path) {
    const auto bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(SettingsText, BytesToLanguageAndTheme) {
    struct Case {
        const char* name;
        std::string bytes;
        bool vietnamese, dark;
    };
    // English and light need exactly that word after blanks are cut and case is ignored; the other
    // values here give Vietnamese and dark. "Style==light" splits at the first =, leaving
    // "=light", which is not light. The UTF-16 row has 2 bytes of mark and 11 characters of 2
    // bytes, 24 in all, and its length is given because a C string would end at the first NUL. In
    // the last row the NUL stays part of the value, so that line is not English while the next is
    // still read.
    const Case cases[] = {
        {"empty", "", true, true},
        {"English", "Language=en", false, true},
        {"blanks and capitals", "  language \t=  EN  \r\n", false, true},
        {"Vietnamese", "Language=vi\r\n", true, true},
        {"a regional Vietnamese", "Language=vi-VN", true, true},
        {"a regional English is not English", "Language=en-US", true, true},
        {"any other language", "Language=fr", true, true},
        {"no value", "Language=", true, true},
        {"light in capitals", "STYLE=Light", true, false},
        {"light with blanks", "Style =  light ", true, false},
        {"dark", "Style=dark", true, true},
        {"any other style", "Style=blue", true, true},
        {"both, CR LF", "Language=en\r\nStyle=light\r\n", false, false},
        {"both, LF", "Language=en\nStyle=light\n", false, false},
        {"both, CR", "Language=en\rStyle=light\r", false, false},
        {"blank lines between", "\r\n\n\rLanguage=en\r\n\r\n\r\nStyle=light\n\n", false, false},
        {"a line beginning with =", "=en\n=light", true, true},
        {"a line without =", "Language en\nStyle light", true, true},
        {"unknown keys", "Lang=en\nTheme=light\nLanguage2=en", true, true},
        {"a later line wins", "Language=en\nStyle=light\nLanguage=vi\nStyle=dark", true, true},
        {"a later line wins, other way", "Language=vi\nLanguage=en", false, true},
        {"the first = splits", "Style==light", true, true},
        {"UTF-8 mark", "\xEF\xBB\xBFLanguage=en\r\nStyle=light", false, false},
        {"UTF-16 LE mark", std::string("\xFF\xFEL\0a\0n\0g\0u\0a\0g\0e\0=\0e\0n\0", 24), false, true},
        {"bytes that are not UTF-8", "\xC3(\xFF\nLanguage=en\n\x80Style=light", false, true},
        {"a NUL inside", std::string("Language=en\0\nStyle=light", 24), true, false},
    };
    for (const Case& c : cases) {
        // No start values are passed, so a row whose lines say nothing shows the defaults,
        // Vietnamese and dark.
        const SettingsValues values = ParseSettings(c.bytes);
        EXPECT_EQ(values.vietnamese, c.vietnamese) << c.name;
        EXPECT_EQ(values.dark, c.dark) << c.name;
    }
}

TEST(SettingsText, LinesThatSayNothingKeepTheStartValues) {
    // Both values are the opposite of the defaults, so a parser that fell back to the defaults
    // instead of keeping what it was given would be noticed.
    const SettingsValues english_light{false, false};
    const SettingsValues kept = ParseSettings("Other=1\n=x\n", english_light);
    EXPECT_FALSE(kept.vietnamese);
    EXPECT_FALSE(kept.dark);
}

TEST(SettingsText, ExactlyTwoLinesEndedByCrLf) {
    EXPECT_EQ(FormatSettings({true, true}), "Language=vi\r\nStyle=dark\r\n");
    EXPECT_EQ(FormatSettings({false, true}), "Language=en\r\nStyle=dark\r\n");
    EXPECT_EQ(FormatSettings({true, false}), "Language=vi\r\nStyle=light\r\n");
    EXPECT_EQ(FormatSettings({false, false}), "Language=en\r\nStyle=light\r\n");
    // All four combinations go through writing and reading, so the two functions have to agree on
    // the words for each value.
    for (bool vietnamese : {true, false}) {
        for (bool dark : {true, false}) {
            const SettingsValues back = ParseSettings(FormatSettings({vietnamese, dark}));
            EXPECT_EQ(back.vietnamese, vietnamese);
            EXPECT_EQ(back.dark, dark);
        }
    }
}

// These helpers name places below the test's temporary folder, and the path functions create
// nothing. A test that wants a file or folder to exist makes it itself, apart from the program
// folder, which the two context builders create.
class SettingsFiles : public TempDirTest {
protected:
    fs::path program() const { return tmp / "program"; }
    fs::path user() const { return tmp / "user-config"; }
    fs::path other() const { return tmp / "other-config"; }
    std::string ProgramFile() const { return (program() / "settings.cfg").string(); }
    std::string UserFile(const fs::path& home) const { return (home / "Quorvantilexis" / "settings.cfg").string(); }

    // Both configuration paths are the same folder here, since a normal run reads and writes the
    // settings of one user. The program folder is created on each call, which does no harm when it
    // already exists.
    SettingsContext Normal() const {
        fs::create_directories(program());
        return SettingsContext{program().string(), user().string(), user().string(), false, 0};
    }
    // The two configuration folders differ here: settings are read from the second path and
    // written to the third. That lets a test tell whose file was chosen from the path alone.
    SettingsContext Elevated(unsigned invoker) const {
        fs::create_directories(program());
        return SettingsContext{program().string(), other().string(), user().string(), true, invoker};
    }
};

TEST_F(SettingsFiles, TheProgramFoldersFileWhenItIsThereElseTheUsersFile) {
    // Without a file in the program folder both directions go to the user's file, and the empty
    // fallback means that there is no second place to try.
    SettingsPlaces places = ResolveSettingsPlaces(Normal());
    EXPECT_EQ(places.read, UserFile(user()));
    EXPECT_EQ(places.write, UserFile(user()));
    EXPECT_EQ(places.fallback, "");

    // The mere presence of this file moves both reading and writing to the program folder, and the
    // user's file becomes the fallback for a failed write.
    write_file(ProgramFile(), std::string("Language=en\r\n"));
    places = ResolveSettingsPlaces(Normal());
    EXPECT_EQ(places.read, ProgramFile());
    EXPECT_EQ(places.write, ProgramFile());
    EXPECT_EQ(places.fallback, UserFile(user()));

    // A link or a folder at its place is not the program's file.
    fs::remove(ProgramFile());
    write_file(tmp / "elsewhere.cfg", std::string("Language=en\r\n"));
    fs::create_symlink(tmp / "elsewhere.cfg", ProgramFile());
    // The link leads to a regular file with good settings, so being a link is the one thing that
    // can rule it out.
    EXPECT_EQ(ResolveSettingsPlaces(Normal()).read, UserFile(user()));
    fs::remove(ProgramFile());
    fs::create_directory(ProgramFile());
    EXPECT_EQ(ResolveSettingsPlaces(Normal()).read, UserFile(user()));

    // A context without any folder gives empty paths. Loading from them yields the start values
    // and saving reports failure, so neither call needs a check by its caller.
    SettingsContext nowhere;
    places = ResolveSettingsPlaces(nowhere);
    EXPECT_EQ(places.read, "");
    EXPECT_EQ(LoadSettingsFrom(places).vietnamese, true);
    EXPECT_FALSE(SaveSettingsTo(places, {false, false}));
}

TEST_F(SettingsFiles, AnElevatedRunReadsTheInvokingUsersFileAndWritesOnlyItsOwn) {
    SettingsPlaces places = ResolveSettingsPlaces(Elevated(1234));
    EXPECT_EQ(places.read, UserFile(other()));
    EXPECT_EQ(places.write, UserFile(user()));
    EXPECT_EQ(places.fallback, "");

    // The program folder's file is theirs only when they own it.
    write_file(ProgramFile(), std::string("Language=en\r\n"));
    // The file was just made by the test's own user, not by user 1234, so the elevated run passes
    // over it and stays with the invoking user's folder.
    EXPECT_EQ(ResolveSettingsPlaces(Elevated(1234)).read, UserFile(other()));
    // Giving a file to another user takes root's rights; without them the test stops here. From
    // now on the file belongs to the invoking user and may be read.
    ASSERT_EQ(chown(ProgramFile().c_str(), 1234, 1234), 0);
    places = ResolveSettingsPlaces(Elevated(1234));
    EXPECT_EQ(places.read, ProgramFile());
    // Ownership opens the file for reading only. The target of writing is the same as before the
    // file was found.
    EXPECT_EQ(places.write, UserFile(user()));

    EXPECT_TRUE(SaveSettingsTo(places, {true, false}));
    // The file that was read keeps its bytes, and the invoking user's folder was not even created:
    // the elevated save left its traces in its own folder alone.
    EXPECT_EQ(ReadText(ProgramFile()), "Language=en\r\n");
    EXPECT_FALSE(fs::exists(other()));
    EXPECT_EQ(ReadText(UserFile(user())), "Language=vi\r\nStyle=light\r\n");
}

TEST_F(SettingsFiles, ReadingTakesOnlySmallRegularFilesAndNeverWaits) {
    const std::string path = (tmp / "settings.cfg").string();
    const SettingsPlaces places{path, path, ""};
    // The start values say Vietnamese while the files below say English. True therefore means that
    // the file was refused, and false that it was read.
    const SettingsValues start{true, true};

    EXPECT_TRUE(LoadSettingsFrom(places, start).vietnamese);  // none there
    write_file(path, std::string("Language=en\r\nStyle=light\r\n"));
    EXPECT_FALSE(LoadSettingsFrom(places, start).vietnamese);
    EXPECT_FALSE(LoadSettingsFrom(places, start).dark);

    // At most 64 KiB: the largest one is read, a byte more and none of it.
    std::string largest = "Language=en\n";
    // The first 12 bytes hold the setting and blanks fill the rest up to the limit. They form a
    // last line without =, which changes nothing.
    largest.resize(kMaxSettingsBytes, ' ');
    write_file(path, largest);
    EXPECT_FALSE(LoadSettingsFrom(places, start).vietnamese);
    // The setting still stands at the very front, so a reader that merely cut the file at the
    // limit would find English. Vietnamese shows that an oversized file is dropped as a whole.
    write_file(path, largest + " ");
    EXPECT_TRUE(LoadSettingsFrom(places, start).vietnamese);

    // A link is not followed: not to a file, not to a device.
    fs::remove(path);
    write_file(tmp / "target.cfg", std::string("Language=en\r\n"));
    fs::create_symlink(tmp / "target.cfg", path);
    EXPECT_TRUE(LoadSettingsFrom(places, start).vietnamese);
    fs::remove(path);
    // This device never reaches an end, so a reader that followed the link and read to the end of
    // the file would not come back.
    fs::create_symlink("/dev/zero", path);
    EXPECT_TRUE(LoadSettingsFrom(places, start).vietnamese);

    // A FIFO nobody writes to is refused at once.
    fs::remove(path);
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here. The
    // clock catches a wait that would otherwise just look like a slow test; its limit is 2000
    // milliseconds.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(LoadSettingsFrom(places, start).vietnamese);
    EXPECT_LT(clock.elapsed(), 2000);

    fs::remove(path);
    fs::create_directory(path);
    EXPECT_TRUE(LoadSettingsFrom(places, start).vietnamese);
}

TEST_F(SettingsFiles, WritingReplacesTheFileWholeWithTheExactBytes) {
    const std::string path = UserFile(user());
    // Reading and writing share one path and there is no fallback, so a successful save can have
    // gone nowhere else.
    const SettingsPlaces places{path, path, ""};
    // The folder is made as needed.
    ASSERT_TRUE(SaveSettingsTo(places, {false, true}));
    EXPECT_EQ(ReadText(path), "Language=en\r\nStyle=dark\r\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type. The result must be readable by
    // everybody and writable by the owner.
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // The old content is much longer than the new. Had the file been written over in place without
    // being cut, a tail of x would follow the two lines.
    write_file(path, std::string(1000, 'x'));
    ASSERT_TRUE(SaveSettingsTo(places, {true, false}));
    EXPECT_EQ(ReadText(path), "Language=vi\r\nStyle=light\r\n");
    // Nothing but the file is left in its folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(user() / "Quorvantilexis"), fs::directory_iterator()), 1);

    // A link at its place is replaced, and what it pointed at is left alone.
    const fs::path victim = tmp / "victim";
    write_file(victim, std::string("keep me"));
    fs::remove(path);
    fs::create_symlink(victim, path);
    // Writing through the link would change the victim's text. The checks below want the victim as
    // it was and a regular file where the link stood.
    ASSERT_TRUE(SaveSettingsTo(places, {false, false}));
    EXPECT_EQ(ReadText(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(ReadText(path), "Language=en\r\nStyle=light\r\n");
}

TEST_F(SettingsFiles, WhenTheProgramFolderCannotBeWrittenTheUserFolderIs) {
    // A folder stands where the file would be replaced.
    const std::string blocked = (tmp / "blocked").string();
    fs::create_directories(blocked);
    const std::string fallback = UserFile(user());
    // The three paths are the places to read, to write and to fall back to. The write fails
    // because a folder cannot be replaced by a file, and the fallback's success is what the call
    // reports.
    ASSERT_TRUE(SaveSettingsTo({blocked, blocked, fallback}, {false, false}));
    EXPECT_TRUE(fs::is_directory(blocked));
    EXPECT_TRUE(fs::is_empty(blocked));
    EXPECT_EQ(ReadText(fallback), "Language=en\r\nStyle=light\r\n");
    // The two entries are the blocked folder and the user's configuration folder. A third would be
    // a half-finished file left beside the blocked place.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 2);

    // Neither place: the failure is reported, nothing is left behind.
    fs::remove_all(user());
    // This makes a folder at the path of the fallback file itself, so the second attempt has to
    // fail for the same reason as the first.
    fs::create_directories(fallback);
    EXPECT_FALSE(SaveSettingsTo({blocked, blocked, fallback}, {true, true}));
    EXPECT_TRUE(fs::is_empty(fallback));
}

// The tests change variables of the whole process, so the values found at the start are put back
// afterwards, also when a test stops early or is skipped.
class SettingsEnvironment : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"XDG_CONFIG_HOME", "HOME", "PKEXEC_UID"}) {
            const char* value = std::getenv(name);
            // The value is copied at once, because the pointer from getenv may go stale when the
            // variable is set again. An empty optional marks a variable that was not set, which is
            // not the same as one set to an empty text.
            saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name, value->c_str(), 1);
            else unsetenv(name);
        }
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(SettingsEnvironment, TheContextComesFromTheProcess) {
    // A value inherited from the surroundings could make this run count as elevated, so it goes
    // before the first context is taken.
    unsetenv("PKEXEC_UID");
    setenv("XDG_CONFIG_HOME", "/srv/config", 1);
    SettingsContext context = CurrentSettingsContext();
    // The program folder is found from the running executable, not from the working folder, so it
    // does not depend on where the program was started.
    EXPECT_EQ(context.programFolder, fs::read_symlink("/proc/self/exe").parent_path().string());
    EXPECT_FALSE(context.elevated);
    EXPECT_EQ(context.ownConfigHome, "/srv/config");
    EXPECT_EQ(context.readerConfigHome, "/srv/config");
    EXPECT_EQ(OwnUserSettingsFile(context), "/srv/config/Quorvantilexis/settings.cfg");

    // A relative configuration folder is not taken.
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    // With the relative folder refused, the path is built from HOME with "/.config" added.
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(CurrentSettingsContext().ownConfigHome, "/home/someone/.config");

    // The checks above hold for any user and have already run by now; the rest is left out without
    // root.
    if (geteuid() != 0) GTEST_SKIP() << "an elevated start needs root";
    // Elevated for user 65534: its settings are read, root's are written,
    // whatever the environment says.
    setenv("PKEXEC_UID", "65534", 1);
    context = CurrentSettingsContext();
    EXPECT_TRUE(context.elevated);
    EXPECT_EQ(context.invokingUser, 65534u);
    // HOME still says /home/someone from the step before, so root's folder cannot have come from
    // that variable.
    EXPECT_EQ(context.ownConfigHome, "/root/.config");
    EXPECT_NE(context.readerConfigHome, context.ownConfigHome);
    // Each text must leave the run a normal one: root itself, nothing, digits followed by a
    // letter, a negative number, and a number too large even for 64 bits.
    for (const char* invalid : {"0", "", "12x", "-5", "99999999999999999999"}) {
        setenv("PKEXEC_UID", invalid, 1);
        EXPECT_FALSE(CurrentSettingsContext().elevated) << invalid;
    }
}

}  // namespace
}  // namespace Quorvantilexis
