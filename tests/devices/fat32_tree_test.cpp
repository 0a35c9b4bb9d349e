// Writing a project's tree into a fresh FAT32 volume, checked by fsck.fat
// and read back with mtools.
#include "engine/devices/fat32_tree.h"

#include "engine/core/disk_file.h"
#include "engine/core/error.h"
#include "engine/core/image_project.h"
#include "engine/core/progress.h"
#include "engine/core/text.h"
#include "engine/devices/fat32_format.h"
#include "tests/support/catch_error.h"
#include "tests/support/fat32_checks.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/project_images.h"
#include "tests/support/project_tree.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <string>

namespace qvx {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
constexpr int64_t kMiB = int64_t{1} << 20;
// The id of the project's root folder, the parent of all top-level items.
constexpr int32_t kRoot = 1;

// Relative path -> content, folders with a trailing "/" and no content.
using TreeListing = std::map<std::string, Bytes>;

// The "/" after a folder's name makes empty folders count in a comparison, and keeps an empty file
// from passing for a folder of the same name.
TreeListing listing_of(const fs::path& folder) {
    TreeListing out;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
        const std::string relative = fs::relative(e.path(), folder).string();
        if (e.is_directory()) out[relative + "/"] = {};
        else out[relative] = test::read_file(e.path());
    }
    return out;
}

// Names what is missing, extra or different, not the bytes.
::testing::AssertionResult same_tree(const TreeListing& got, const TreeListing& expected) {
    // Two passes, one from each side: the first finds what is missing or different, the second
    // what is extra. Faults are gathered instead of stopping at the first, so one run shows them
    // all.
    std::string faults;
    for (const auto& [path, bytes] : expected) {
        auto it = got.find(path);
        if (it == got.end()) faults += "\n  missing: " + path;
        else if (it->second != bytes) faults += "\n  content differs: " + path;
    }
    for (const auto& [path, bytes] : got) {
        if (!expected.count(path)) faults += "\n  not in the source: " + path;
    }
    if (faults.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << faults;
}

// The project's top-level items from a folder on disk.
void add_folder_content(ImageProject& project, const fs::path& folder) {
    // Walks one level only; add_path takes in what lies below a folder.
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        project.add_path(kRoot, test::u16(e.path()), false);
    }
}

// Plans, formats and fills a sparse volume of the size; the plan comes back.
Fat32Plan write_volume(ImageProject& project, const fs::path& image, int64_t size, uint32_t sector,
                       Progress& progress) {
    // The volume and the tree are planned before the image is created, so a refusal leaves no file
    // behind. The tree is laid out for this very plan, and both writers below must get the same
    // one.
    const Fat32Plan plan = plan_fat32(size, sector, u"tree");
    const Fat32Tree tree = plan_fat32_tree(project, plan);
    DiskFile file = DiskFile::create(test::u16(image));
    file.set_size(size);
    const Fat32Sink sink = disk_file_sink(file);
    // The format comes first, as the tree goes into a fresh volume. The file object ends with the
    // function, so callers can hand the image to the tools at once.
    format_fat32(sink, 0, plan, progress);
    write_fat32_tree(sink, 0, plan, tree, project, progress);
    return plan;
}

class Fat32TreeWrite : public test::TempDirTest {
protected:
    void SetUp() override {
        QVX_REQUIRE_TOOL("fsck.fat");
        QVX_REQUIRE_TOOL("mcopy");
        // mtools turns long names into the locale's characters.
        setenv("LC_ALL", "C.UTF-8", 1);
    }

    // Everything mcopy -s takes out of the volume.
    TreeListing read_back(const fs::path& image) {
        // Emptied first, or files of an earlier case would show up as not in the source.
        const fs::path out = tmp / "out";
        fs::remove_all(out);
        fs::create_directories(out);
        // -s goes into subfolders, -n asks nothing before overwriting, and -m keeps the
        // modification times, which the test of times reads from the copies.
        const test::ToolRun run = test::run_mtools("mcopy", image, {"-s", "-n", "-m", "::*", out.string() + "/"});
        EXPECT_EQ(run.exit_code, 0) << run.output;
        return listing_of(out);
    }
};

// Lengths and contents vary with i, so that two files swapped or cut short on the volume show up.
// The size is only the smallest length: five files of size 0 are 0, 1, 2, 3 and 4 bytes long.
void make_files(const fs::path& folder, int count, const std::function<std::string(int)>& name, size_t size) {
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) test::write_file(folder / name(i), test::pattern_bytes(size + i % 7, i + 1));
}

// `make` fills an empty source folder. The defaults suit most cases; with sectors of 4096 bytes
// the size must grow too, since 64 MiB is then too small for FAT32.
struct TreeCase {
    const char* what;
    std::function<void(const fs::path&)> make;
    uint32_t sector = 512;
    int64_t size = 64 * kMiB;
};

std::string numbered(const char* head, int i, const char* tail) { return head + std::to_string(i) + tail; }

// Digits are ASCII, so widening them one by one gives valid UTF-16.
std::u16string wide_number(int i) {
    const std::string digits = std::to_string(i);
    return std::u16string(digits.begin(), digits.end());
}

const TreeCase kTrees[] = {
    {"deep folders",
     [](const fs::path& root) {
         // As deep as a stick's paths may go: 60 levels, 180 units.
         fs::path folder = root;
         // The folder names repeat from "d0" to "d9", two characters and a separator, which makes
         // 3 units a level and 180 for 60 levels.
         for (int level = 0; level < 60; ++level) {
             folder /= numbered("d", level % 10, "");
             // The number holds the level, so file names differ between folders: level 59 has
             // "level 590.txt" and "level 591.txt". A file that ends up at the wrong depth is then
             // seen by its name.
             make_files(folder, 2, [&](int i) { return numbered("level ", level * 10 + i, ".txt"); }, 100);
         }
     }},
    {"2,000 files in one folder",
     [](const fs::path& root) {
         // Names of 30 to 33 units take three long-name entries and a short one, 128 bytes
         // together. 2,000 of them need 256,000 bytes, so the folder itself spans 500 clusters of
         // 512 bytes.
         make_files(root / "many", 2000, [](int i) { return numbered("a file with a long name ", i, ".data"); }, 30);
     }},
    {"names whose short forms meet after the cut",
     [](const fs::path& root) {
         // Fifteen names with one short base, so the numbers pass ~9 and the base has to give up a
         // letter for the second digit.
         make_files(root, 15, [](int i) { return numbered("Report of the year 20", i, ".docx"); }, 10);
         // This name is its own short name and has to keep it, though the names above would
         // otherwise take the same form.
         make_files(root, 1, [](int) { return "REPORT~1.DOC"; }, 10);
         make_files(root, 1, [](int) { return "report~2.doc"; }, 10);
         make_files(root, 3, [](int i) { return numbered(".hidden", i, ""); }, 10);
         make_files(root, 3, [](int i) { return numbered("a.b.c", i, ".d"); }, 10);
         // The longest name allowed: 255 units fill 19 parts of 13 and 8 units of a twentieth, so
         // with the short entry it takes 21 entries.
         make_files(root, 1, [](int) { return std::string(255, 'n'); }, 10);
         make_files(root, 1, [](int) { return "README.TXT"; }, 10);
         make_files(root, 1, [](int) { return "readme"; }, 10);
         make_files(root, 1, [](int) { return "Readme.md"; }, 10);
     }},
    {"Vietnamese names",
     [](const fs::path& root) {
         make_files(root / "Tài liệu học tập", 3, [](int i) { return numbered("Bài giảng số ", i, ".pdf"); }, 500);
         make_files(root / "Ảnh gia đình", 2, [](int i) { return numbered("Đà Lạt ", i, ".jpg"); }, 700);
         make_files(root, 1, [](int) { return "Nguyễn Văn Ân.txt"; }, 5);
     }},
    {"empty files and folders",
     [](const fs::path& root) {
         // The outer folder holds nothing but another folder, the inner one nothing at all; both
         // must come back.
         fs::create_directories(root / "empty folder" / "inside");
         make_files(root / "zeros", 5, [](int i) { return numbered("empty ", i, ""); }, 0);
         test::write_file(root / "zeros" / "empty 0", std::string());
         test::write_file(root / "top empty.txt", std::string());
     }},
    {"contents that cross the writer's buffer",
     [](const fs::path& root) {
         // Exactly one full buffer, with nothing left over for a second round.
         test::write_file(root / "exactly 4 MiB", test::pattern_bytes(4 * kMiB, 3));
         // The single byte after a full buffer needs a round of its own, in a sector that it fills
         // only in part.
         test::write_file(root / "one byte more", test::pattern_bytes(4 * kMiB + 1, 4));
         // Two full buffers of 4,194,304 bytes and 611,393 more; the last sector holds 65 bytes of
         // content.
         test::write_file(root / "nine million", test::pattern_bytes(9000001, 5));
         test::write_file(root / "one", test::pattern_bytes(1, 6));
     }},
    {"4096-byte sectors",
     [](const fs::path& root) {
         // The last 17 bytes take a sector of 4096, so the end of the content has to be filled up
         // much further than with 512.
         test::write_file(root / "big.bin", test::pattern_bytes(5 * kMiB + 17, 7));
         make_files(root / "small", 40, [](int i) { return numbered("small file ", i, ".txt"); }, 1000);
     },
     4096, 512 * kMiB},
};

TEST_F(Fat32TreeWrite, TreesReadBackByteForByte) {
    for (const TreeCase& c : kTrees) {
        SCOPED_TRACE(c.what);
        const fs::path source = tmp / "source";
        // Cleared for each case, since read_back is compared with all that lies in this folder.
        fs::remove_all(source);
        fs::create_directories(source);
        c.make(source);
        ImageProject project;
        add_folder_content(project, source);
        const fs::path image = tmp / "volume.img";
        Progress progress{};
        write_volume(project, image, c.size, c.sector, progress);
        EXPECT_TRUE(test::fsck_fat_clean(image));
        EXPECT_EQ(test::mlabel_of(image), "TREE");
        // fsck.fat judges only the structure of the volume; names and contents are proved by this
        // comparison.
        EXPECT_TRUE(same_tree(read_back(image), listing_of(source)));
        fs::remove(image);
    }
}

// The project's content readers give the contents wherever they live: here
// in extents of an image made by xorriso.
TEST_F(Fat32TreeWrite, FilesFromTheExtentsOfAnImage) {
    QVX_REQUIRE_TOOL("xorriso");
    const fs::path tree = tmp / "tree";
    ASSERT_TRUE(test::make_project_image(tree, tmp / "source.iso"));
    std::unique_ptr<ImageProject> project = test::open_project(tmp / "source.iso");
    const fs::path image = tmp / "volume.img";
    Progress progress{};
    write_volume(*project, image, 64 * kMiB, 512, progress);
    EXPECT_TRUE(test::fsck_fat_clean(image));
    // The listing of the folder on disk is the base, and the two files that xorriso made or
    // changed are then replaced by what the project itself reads.
    TreeListing expected = listing_of(tree);
    // xorriso added the boot catalog as a file, and wrote the boot info
    // table into the image's copy of the boot image.
    expected["boot.catalog"] = test::node_bytes(*project, u"\\boot.catalog");
    expected["boot/bios.img"] = test::node_bytes(*project, u"\\boot\\bios.img");
    // Shows that the boot image really differs from the file on disk, so the replacement above is
    // needed and not just harmless.
    EXPECT_NE(expected["boot/bios.img"], test::read_file(tree / "boot" / "bios.img"));
    EXPECT_TRUE(same_tree(read_back(image), expected));
}

// The process's time zone, and the helpers it starts, for the life of one test.
class ZoneForTest {
public:
    explicit ZoneForTest(const char* zone) {
        // Copied into a string, because setenv may make the pointer from getenv invalid.
        if (const char* old = std::getenv("TZ")) saved_ = old;
        // Kept apart from the text, as TZ can be set but empty, and the destructor must tell that
        // from unset.
        had_ = std::getenv("TZ") != nullptr;
        setenv("TZ", zone, 1);
        // Makes the C library read the changed variable. Programs started later inherit the
        // variable itself.
        tzset();
    }
    ~ZoneForTest() {
        if (had_) setenv("TZ", saved_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::string saved_;
    bool had_ = false;
};

// Local times, as every FAT reader takes them, within FAT's years.
TEST_F(Fat32TreeWrite, TimesInLocalTimeWithinFatYears) {
    QVX_REQUIRE_TOOL("mdir");
    // POSIX counts the offset westward, so -7 is seven hours ahead of UTC, and 06:45 UTC is shown
    // as 13:45. The object lives to the end of the test, so writing, mdir and mcopy all use this
    // zone.
    const ZoneForTest zone("ICT-7");  // seven hours ahead of UTC, all year
    struct Row {
        const char16_t* name;
        int64_t mtime;
        const char* shown;  // by mdir
    };
    // Times are in steps of 100 nanoseconds counted from 1601, hence ten million to the second.
    constexpr int64_t kSecond = 10000000;
    constexpr int64_t k2021 = 132593139100000000LL;  // 2021-03-04 06:45:10 UTC
    // The offsets count years of 365 days without leap days: 46 back is 16 March 1975. That does
    // not matter, as both shifted dates lie well outside 1980 to 2107 and must come out as the
    // nearest end of that range.
    const Row rows[] = {
        {u"in 2021.txt", k2021, "2021-03-04  13:45"},
        {u"in 1975.txt", k2021 - int64_t{46} * 365 * 86400 * kSecond, "1980-01-01   0:00"},
        {u"in 2150.txt", k2021 + int64_t{130} * 365 * 86400 * kSecond, "2107-12-31  23:59"},
    };
    ImageProject project;
    for (const Row& row : rows) test::add_item(project, kRoot, row.name, false, 10, row.mtime);
    project.rebuild_name_index();
    const fs::path image = tmp / "volume.img";
    Progress progress{};
    write_volume(project, image, 64 * kMiB, 512, progress);
    const test::ToolRun dir = test::run_mtools("mdir", image, {"::"});
    for (const Row& row : rows) {
        const std::string name = wide_to_utf8(row.name);
        const size_t line = dir.output.find(name);
        ASSERT_NE(line, std::string::npos) << dir.output;
        // The start of the line that holds the name; on the first line rfind gives npos, and
        // adding 1 makes it 0. Only the text between there and the name is searched, so the time
        // of another file cannot match.
        const size_t start = dir.output.rfind('\n', line) + 1;
        EXPECT_NE(dir.output.substr(start, line - start).find(row.shown), std::string::npos)
            << dir.output.substr(start, line - start);
    }
    // Read back through mtools' own time zone, the time is the one given.
    const TreeListing got = read_back(image);
    ASSERT_EQ(got.count("in 2021.txt"), 1u);
    const auto written = fs::last_write_time(tmp / "out" / "in 2021.txt");
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::file_clock::to_sys(written).time_since_epoch())
                             .count();
    // 11,644,473,600 seconds lie between 1601 and 1970, so the expected value is 13,259,313,910
    // less that, 1,614,840,310. FAT keeps write times in steps of two seconds; the time chosen
    // ends in 10 seconds, so it survives unchanged.
    EXPECT_EQ(seconds, k2021 / kSecond - 11644473600LL);
}

// `make` puts the offending items into an empty project; planning must then fail with this code
// and exactly this English text.
struct Refusal {
    const char* what;
    std::function<void(ImageProject&)> make;
    ErrorCode code;
    const char16_t* text;
};

// Some items sit in a subfolder so that the message has to show the whole path. The names of the
// overfull folder have 16 to 20 units, two long-name parts and a short entry. In the last case the
// volume's 129,008 clusters of 512 bytes are the 62.99 MB of the message.
const Refusal kRefusals[] = {
    {"a name that could climb out of its folder",
     [](ImageProject& p) { test::add_item(p, kRoot, u"..", false, 1); }, ErrorCode::InvalidData,
     u"The image contains an unsafe file name: .."},
    {"a name no FAT reader accepts", [](ImageProject& p) { test::add_item(p, kRoot, u"a:b", false, 1); },
     ErrorCode::InvalidData, u"The image contains an unsafe file name: a:b"},
    {"two names equal but for case",
     [](ImageProject& p) {
         int32_t folder = test::add_item(p, kRoot, u"docs", true);
         test::add_item(p, folder, u"Same.txt", false, 1);
         test::add_item(p, folder, u"same.TXT", false, 1);
     },
     ErrorCode::AlreadyExists,
     u"Two items of one folder have names that differ only in case, which the USB drive cannot keep apart: "
     u"\\docs\\same.TXT"},
    {"a file of 4 GiB",
     [](ImageProject& p) {
         // 2^32 bytes is one more than the 32-bit size field of a directory entry can hold; the
         // next test takes the largest size that fits.
         int32_t folder = test::add_item(p, kRoot, u"big", true);
         test::add_item(p, folder, u"four.bin", false, int64_t{1} << 32);
     },
     ErrorCode::NoSpace,
     u"FAT32 cannot store files of 4 GB or more: \\big\\four.bin\r\nChoose NTFS (or exFAT) instead."},
    {"more entries than a folder holds",
     [](ImageProject& p) {
         // Three entries each, and the label: 65,539.
         for (int i = 0; i < 21846; ++i) test::add_item(p, kRoot, u"long name " + wide_number(i) + u".text", false, 0);
     },
     ErrorCode::NotSupported, u"The folder holds more items than FAT32 allows in one folder: \\"},
    {"more than the volume holds",
     [](ImageProject& p) { test::add_item(p, kRoot, u"large.bin", false, 64 * kMiB); }, ErrorCode::NoSpace,
     u"The files do not fit on the FAT32 volume: they need 64.00 MB, the volume holds 62.99 MB."},
};

TEST(Fat32TreePlan, RefusesBeforeAnythingIsWritten) {
    // One plan serves all cases, and no sink or image exists here, so the refusals can come from
    // planning alone.
    const Fat32Plan plan = plan_fat32(64 * kMiB, 512, u"");
    for (const Refusal& r : kRefusals) {
        SCOPED_TRACE(r.what);
        ImageProject project;
        r.make(project);
        project.rebuild_name_index();
        Error e = test::catch_error([&] { plan_fat32_tree(project, plan); });
        EXPECT_EQ(e.code, static_cast<int32_t>(r.code));
        EXPECT_EQ(e.message, r.text);
    }
}

TEST(Fat32TreePlan, LimitsThatStillFit) {
    ImageProject project;
    // 65,535 names that are their own short names, and the label: full.
    for (int i = 0; i < 65535; ++i) test::add_item(project, kRoot, u"F" + wide_number(i), false, 0);
    // The names "F0" to "F65534" take one entry each. The files are empty, so the count of entries
    // is the only limit this project comes near.
    project.rebuild_name_index();
    const Fat32Plan small = plan_fat32(64 * kMiB, 512, u"");
    const Fat32Tree full = plan_fat32_tree(project, small);
    // directories[0] is the root folder: 65,535 files and the label make 65,536 entries of 32
    // bytes, 2 MiB.
    EXPECT_EQ(full.directories[0].size(), 65536u * 32);
    EXPECT_EQ(full.file_count, 65535);

    ImageProject large;
    // One byte below 4 GiB, the largest size an entry can hold. The volume of 16 GiB is there so
    // that space is not what decides.
    test::add_item(large, kRoot, u"largest.bin", false, 0xFFFFFFFFLL);
    large.rebuild_name_index();
    const Fat32Tree one = plan_fat32_tree(large, plan_fat32(16LL << 30, 512, u""));
    EXPECT_EQ(one.file_bytes, 0xFFFFFFFFLL);
}

TEST(Fat32TreePlan, RefusalInVietnamese) {
    ImageProject project;
    test::add_item(project, kRoot, u"a:b", false, 1);
    project.rebuild_name_index();
    set_vietnamese(true);
    // The volume is planned inside the lambda too, but its size is valid, so the error comes from
    // the name.
    Error e = test::catch_error([&] { plan_fat32_tree(project, plan_fat32(64 * kMiB, 512, u"")); });
    set_vietnamese(false);
    EXPECT_EQ(e.message, u"Ảnh chứa tên tệp không an toàn: a:b");
}

// The volume is formatted and the tree planned, but nothing of the tree is written yet, so each
// test can run write_fat32_tree its own way: to the end, cancelled, failing, or with a changed
// source. The file stays open between the steps, and tests that are done writing close it before
// they look at the image.
class Fat32TreeStops : public Fat32TreeWrite {
protected:
    // A formatted volume and a small tree from disk laid out for it.
    void SetUp() override {
        // The base class comes first: it checks for the tools and sets the locale.
        Fat32TreeWrite::SetUp();
        source = tmp / "source";
        // 300,000, 300,001 and 300,002 bytes, as make_files adds i % 7 to the size.
        make_files(source / "folder", 3, [](int i) { return numbered("file ", i, ".bin"); }, 300000);
        test::write_file(source / "top.txt", std::string("top"));
        add_folder_content(project, source);
        plan = plan_fat32(64 * kMiB, 512, u"stops");
        // The tree belongs to this project and this plan; the tests pass the three on together.
        tree = plan_fat32_tree(project, plan);
        file = DiskFile::create(tmp.u16("volume.img"));
        file.set_size(64 * kMiB);
        Progress progress{};
        format_fat32(disk_file_sink(file), 0, plan, progress);
    }

    fs::path source;
    ImageProject project;
    Fat32Plan plan;
    Fat32Tree tree;
    DiskFile file;
};

TEST_F(Fat32TreeStops, ProgressByContentBytes) {
    test::RunningClock clock;
    test::Recorder recorder;
    Progress progress = recorder.progress();
    write_fat32_tree(disk_file_sink(file), 0, plan, tree, project, progress);
    // The contents alone: 900,003 bytes in the folder and 3 in top.txt, 900,006 in all. Directory
    // entries and FATs do not count.
    EXPECT_EQ(progress.total, 3 * 300000 + 0 + 1 + 2 + 3);
    EXPECT_EQ(progress.done, progress.total);
    std::vector<std::u16string> statuses;
    for (const test::Recorder::Call& call : recorder.calls) {
        // Calls without text only move the progress on; those with text announce a new file.
        if (!call.text.empty()) statuses.push_back(call.text);
    }
    // A folder's files come right after its entries, its subfolders' after them.
    EXPECT_EQ(statuses, (std::vector<std::u16string>{u"Copying \\top.txt", u"Copying \\folder\\file 0.bin",
                                                     u"Copying \\folder\\file 1.bin", u"Copying \\folder\\file 2.bin"}));
    file.close();
    EXPECT_TRUE(test::fsck_fat_clean(tmp / "volume.img"));
}

TEST_F(Fat32TreeStops, CancelLeavesNoBootSector) {
    test::RunningClock clock;
    test::Recorder recorder;
    // Cancels only once content has been counted as done, so the copying is under way and the boot
    // sector is already cleared.
    recorder.answer = [](const test::Recorder::Call& call) { return call.done > 0 ? 1 : 0; };
    Progress progress = recorder.progress();
    Error e = test::catch_error([&] { write_fat32_tree(disk_file_sink(file), 0, plan, tree, project, progress); });
    EXPECT_EQ(e.code, static_cast<int32_t>(ErrorCode::Cancelled));
    // Shows that the run ended early instead of reporting the cancel after the last byte.
    EXPECT_LT(progress.done, progress.total);
    file.close();
    EXPECT_FALSE(test::has_fat32_boot_sector(tmp / "volume.img"));
}

TEST_F(Fat32TreeStops, FailingWriteLeavesNoBootSector) {
    test::RecordingSink counting(disk_file_sink(file));
    Progress progress{};
    write_fat32_tree(counting.sink(), 0, plan, tree, project, progress);
    // The contents do not end on sector borders: 300,001 bytes take 586 sectors, 300,032 bytes.
    // The writer has to fill up the last one, and these checks prove that it does.
    for (const test::RecordingSink::Write& w : counting.writes) {
        EXPECT_TRUE(w.aligned && w.offset % 512 == 0 && w.count % 512 == 0) << w.offset << " " << w.count;
    }
    for (size_t k = 0; k < counting.writes.size(); ++k) {
        SCOPED_TRACE(k);
        // A fresh format brings back the boot sector that the failed round before took away.
        // Without it the check for k = 0 would have nothing to find.
        format_fat32(disk_file_sink(file), 0, plan, progress);
        test::RecordingSink failing(disk_file_sink(file), static_cast<int>(k));
        Error e = test::catch_error([&] { write_fat32_tree(failing.sink(), 0, plan, tree, project, progress); });
        EXPECT_EQ(e.code, static_cast<int32_t>(ErrorCode::IoError));
        // The error names the step that failed: its text comes first, followed by a line break.
        EXPECT_EQ(e.message.rfind(failing.writes.back().text + u"\r\n", 0), 0u);
        // A failure of the first write, which clears the boot sector,
        // leaves the empty volume as it was.
        EXPECT_EQ(test::has_fat32_boot_sector(tmp / "volume.img"), k == 0);
    }
}

TEST_F(Fat32TreeStops, FileChangedSinceItWasAdded) {
    // The plan was made when this file had 300,001 bytes; now it has 11. The tree still holds the
    // old size, so the change comes to light only while the contents are being written.
    test::write_file(source / "folder" / "file 1.bin", std::string("shorter now"));
    Progress progress{};
    Error e = test::catch_error([&] { write_fat32_tree(disk_file_sink(file), 0, plan, tree, project, progress); });
    EXPECT_EQ(e.code, static_cast<int32_t>(ErrorCode::IoError));
    // Only the fixed part of the message is compared, as the path after it lies in a temporary
    // folder.
    EXPECT_NE(e.message.find(u"File changed on disk since it was added: "), std::u16string::npos);
    file.close();
    // By then the boot sector has been cleared, so a fault in the source leaves the volume
    // unreadable just as a failing write does.
    EXPECT_FALSE(test::has_fat32_boot_sector(tmp / "volume.img"));
}

}  // namespace
}  // namespace qvx
