// The project entries as a caller of the interface sees them: argument
// checks, records, capacities, edits and the last-error text.
#include "engine/api/qvx.h"
#include "engine/api/records.h"
#include "engine/core/fs_node.h"
#include "engine/core/image_project.h"

#include "tests/api/entry_support.h"
#include "tests/support/print_u16.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qvx {
namespace {

namespace fs = std::filesystem;
using test::last_error;
using test::ProjectHandle;
// A project's root has id 1, so any other item's id is greater; the tests use that to tell a real
// id from the root or a negative code.
constexpr int32_t kRoot = 1;

// 2001-02-03 04:05:06 UTC, as FILETIME and as the file system's time.
constexpr int64_t kFileTime = 126256467060000000;
// Gives the same instant as kFileTime, for stamping files on disk. In Unix time it is 981173106
// seconds; adding the 11644473600 seconds between 1601 and 1970 gives 12625646706, and in units of
// 100 ns that is kFileTime.
fs::file_time_type disk_time() {
    using namespace std::chrono;
    sys_seconds when = sys_days{year{2001} / 2 / 3} + hours{4} + minutes{5} + seconds{6};
    // The epoch of file_clock differs between standard libraries, so the conversion is left to
    // from_sys instead of adding a fixed offset.
    return file_clock::from_sys(when);
}

// Builds a file for import_tree without touching the disk. Its single extent spans the whole size,
// so the two values agree.
FsNode file_item(std::u16string name, int64_t size, int64_t mtime = 0, bool hidden = false) {
    FsNode n;
    n.name = std::move(name);
    n.size = size;
    n.mtime = mtime;
    n.hidden = hidden;
    n.extents = {{-1, size}};
    return n;
}

// Sets no size of its own: what a record reports for a folder comes from the files below it, as
// the 5100 of Docs does from 100 and 5000.
FsNode folder_item(std::u16string name, std::vector<FsNode> children, int64_t mtime = 0, bool hidden = false) {
    FsNode n;
    n.name = std::move(name);
    n.is_folder = true;
    n.mtime = mtime;
    n.hidden = hidden;
    n.children = std::move(children);
    return n;
}

// Longer than the 255 units a record's name can hold, so a record has to cut it.
const std::u16string kLongName(300, u'x');
// 254 units and a pair: the record's 255 units would end inside the pair.
const std::u16string kPairAtCut = std::u16string(254, u'y') + u"\U0001F600";

// Root: the folders Docs (hidden) and empty, then the files "long",
// "pair" and z.txt, listed in that order.
class HandBuilt : public ::testing::Test {
protected:
    // The items go in unsorted, with files before folders, so a listing in the right order cannot
    // be the import order handed back by accident.
    void SetUp() override {
        FsNode tree = folder_item(u"", {
            file_item(u"z.txt", 9),
            file_item(kLongName, 7),
            folder_item(u"Docs", {file_item(u"a.txt", 100, kFileTime), file_item(u"b.bin", 5000)}, 1234, true),
            file_item(kPairAtCut, 1),
            folder_item(u"empty", {}),
        });
        p.engine().import_tree(tree, kRoot);
        // Ids are looked up by path after the import, so the tests do not depend on the order in
        // which import_tree numbers the items.
        docs = p.engine().find_path(u"\\Docs");
        a_txt = p.engine().find_path(u"\\Docs\\a.txt");
        z_txt = p.engine().find_path(u"\\z.txt");
        // An id must lie above the root's 1; going on with a failed lookup would make later
        // failures hard to read.
        ASSERT_GT(docs, 1);
        ASSERT_GT(a_txt, 1);
    }

    ProjectHandle p;
    // Ids of the items most tests use, valid once SetUp has run. They are not updated when a test
    // deletes the item.
    int32_t docs = 0;
    int32_t a_txt = 0;
    int32_t z_txt = 0;
};

// Gives a record whose every field holds a known wrong value, so a field that an entry forgets to
// fill shows up in a comparison.
QvxNode filled_with(unsigned char byte) {
    QvxNode record;
    std::memset(&record, byte, sizeof record);
    return record;
}

// Counterpart of filled_with: true only if no byte of the record has changed, so a write to any
// field is noticed and not just one to the fields a test names.
bool all_bytes(const QvxNode& record, unsigned char byte) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    for (size_t i = 0; i < sizeof record; ++i)
        if (bytes[i] != byte) return false;
    return true;
}

// Every required pointer is checked, in the order of the arguments, before
// anything else: the bad id or index that follows never gets looked at.
TEST_F(HandBuilt, NullArgumentsFailFirstWithMinusThree) {
    QvxNode node;
    QvxBootInfo boot;
    char16_t buffer[16];
    test::CallbackLog log;
    QvxProject* h = p.handle;
    // The calls are kept as functions and not as results, because each one runs once per language.
    // Ids such as 999 and index 5 do not exist in this project, so a check made in the wrong order
    // would give a different code or text.
    const struct {
        const char* name;
        std::function<int32_t()> call;
    } cases[] = {
        {"set_label", [] { return qvx_project_set_label(nullptr, u"X"); }},
        {"get, project", [&] { return qvx_project_get(nullptr, 999, &node); }},
        {"get, record before the id", [&] { return qvx_project_get(h, 999, nullptr); }},
        {"list", [&] { return qvx_project_list(nullptr, 999, &node, 1); }},
        {"find", [] { return qvx_project_find(nullptr, u"\\Docs"); }},
        {"path_of", [&] { return qvx_project_path_of(nullptr, 999, buffer, 16); }},
        {"add_path, project", [] { return qvx_project_add_path(nullptr, 999, u"/tmp", 0); }},
        {"add_path, path before the parent", [&] { return qvx_project_add_path(h, 999, nullptr, 0); }},
        {"new_folder", [] { return qvx_project_new_folder(nullptr, kRoot, u"A"); }},
        {"rename", [] { return qvx_project_rename(nullptr, 2, u"A"); }},
        {"delete", [] { return qvx_project_delete(nullptr, 2); }},
        {"boot_count", [] { return qvx_project_boot_count(nullptr); }},
        {"boot_entry, project", [&] { return qvx_project_boot_entry(nullptr, 0, &boot); }},
        {"boot_entry, record before the index", [&] { return qvx_project_boot_entry(h, 5, nullptr); }},
        {"remove_boot", [] { return qvx_project_remove_boot(nullptr, 0); }},
        {"extract_boot, project", [] { return qvx_project_extract_boot(nullptr, 0, u"/tmp/x"); }},
        {"extract_boot, path before the index", [&] { return qvx_project_extract_boot(h, 5, nullptr); }},
        {"hash, before any callback", [&] { return qvx_hash(nullptr, buffer, 16, test::log_callback, &log); }},
    };
    // The code stays -3 in both languages while the text follows the language in force when the
    // call fails.
    for (bool vietnamese : {false, true}) {
        test::Language language(vietnamese);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(c.call(), -3);
            EXPECT_EQ(last_error(), vietnamese ? u"Tham số không hợp lệ." : u"Invalid argument.");
        }
    }
    // The null project was refused before hashing could report progress, and no refused edit
    // marked the project as changed.
    EXPECT_EQ(log.calls, 0);
    EXPECT_FALSE(p.engine().modified);
}

TEST(ProjectNew, StartsEmptyAndCleansTheLastError) {
    // Leaves an error text behind, so the empty text after creating the project shows that the
    // creation cleared it.
    EXPECT_EQ(qvx_project_get(nullptr, 1, nullptr), -3);
    ProjectHandle p;
    ASSERT_NE(p.handle, nullptr);
    EXPECT_EQ(last_error(), u"");

    // With 0xAB in every byte beforehand, each 0 expected below must have been written by the
    // call.
    QvxNode root = filled_with(0xAB);
    ASSERT_EQ(qvx_project_get(p.handle, kRoot, &root), 0);
    EXPECT_EQ(root.id, 1);
    EXPECT_EQ(root.parent, 0);
    EXPECT_EQ(root.isFolder, 1);
    // The origin is 2 for the root of a new project; imported items have 0 and items added from
    // disk have 1.
    EXPECT_EQ(root.origin, 2);
    EXPECT_EQ(root.size, 0);
    EXPECT_EQ(root.children, 0);
    EXPECT_EQ(root.flags, 0);
    EXPECT_EQ(std::u16string(root.name), u"");
    // The whole name array has to be zero, not just its first unit, so no leftover bytes of the
    // caller's memory stay behind the terminator.
    EXPECT_TRUE(std::all_of(std::begin(root.name), std::end(root.name), [](char16_t u) { return u == 0; }));

    QvxProjectInfo info;
    std::memset(&info, 0xAB, sizeof info);
    // Called directly and not through qvx_project_info, which keeps the size estimate out of this
    // check.
    fill_project_summary(p.engine(), info);
    EXPECT_EQ(std::u16string(info.label), u"NEW_VOLUME");
    EXPECT_EQ(std::u16string(info.sourcePath), u"");
    EXPECT_EQ(std::u16string(info.format), u"");
    EXPECT_EQ(std::u16string(info.fileSystems), u"");
    EXPECT_EQ(info.fileCount, 0);
    EXPECT_EQ(info.folderCount, 0);
    EXPECT_EQ(info.fileBytes, 0);
    EXPECT_EQ(info.modified, 0);
    EXPECT_EQ(info.bootCount, 0);
    EXPECT_EQ(info.estimatedSize, 0);  // zeroed; the estimate is not part of the summary

    // Freeing null is allowed, so a caller can free a handle without testing it first.
    qvx_project_free(nullptr);
}

TEST_F(HandBuilt, NodeRecordsCarryEveryField) {
    QvxNode record = filled_with(0xAB);
    ASSERT_EQ(qvx_project_get(p.handle, docs, &record), 0);
    EXPECT_EQ(record.id, docs);
    EXPECT_EQ(record.parent, kRoot);
    EXPECT_EQ(record.isFolder, 1);
    EXPECT_EQ(record.origin, 0);
    EXPECT_EQ(record.size, 5100);  // the whole subtree
    EXPECT_EQ(record.time, 1234);
    EXPECT_EQ(record.children, 2);
    EXPECT_EQ(record.flags, 1);  // hidden; it holds files only
    EXPECT_EQ(std::u16string(record.name), u"Docs");
    EXPECT_EQ(record.name[5], 0);  // zeroed before filling

    // The same record is reused on purpose: the children count 2 and flags 1 left from Docs must
    // be overwritten with 0 for a file.
    ASSERT_EQ(qvx_project_get(p.handle, a_txt, &record), 0);
    EXPECT_EQ(record.parent, docs);
    EXPECT_EQ(record.isFolder, 0);
    EXPECT_EQ(record.size, 100);
    EXPECT_EQ(record.time, kFileTime);
    EXPECT_EQ(record.children, 0);
    EXPECT_EQ(record.flags, 0);

    // The folder size follows an edit.
    ASSERT_EQ(qvx_project_delete(p.handle, a_txt), 0);
    // Without a_txt only b.bin is left, so the size falls from 5100 to 5000 and must not come from
    // a value kept before the deletion.
    ASSERT_EQ(qvx_project_get(p.handle, docs, &record), 0);
    EXPECT_EQ(record.size, 5000);
    EXPECT_EQ(record.children, 1);

    // The 300 units are cut to 255. The other name has 254 + 2 = 256 units, and keeping 255 would
    // leave half a surrogate pair, so the cut moves back to 254.
    const struct {
        std::u16string name;
        std::u16string stored;
    } names[] = {
        {kLongName, kLongName.substr(0, 255)},
        {kPairAtCut, kPairAtCut.substr(0, 254)},
    };
    for (const auto& n : names) {
        // The lookup by the full name succeeds because only the record is cut; the project keeps
        // the name whole. It also shows that a path may lack its leading backslash.
        ASSERT_EQ(qvx_project_get(p.handle, p.engine().find_path(n.name), &record), 0);
        EXPECT_EQ(std::u16string(record.name), n.stored);
    }
}

// Bit 1 of the flags tells a folder tree whether a folder gets an expander
// without listing it.
TEST_F(HandBuilt, FolderRecordsSayWhetherTheyHoldAFolder) {
    const int32_t empty = p.engine().find_path(u"\\empty");
    QvxNode record;
    // Bit 0 stands for hidden and bit 1 for holding a folder. Docs is hidden but has only files,
    // which gives 1; the root is visible and has folders, which gives 2.
    const struct {
        const char* name;
        int32_t id;
        int32_t flags;
    } before[] = {{"the root", kRoot, 2}, {"Docs", docs, 1}, {"empty", empty, 0}, {"a file", z_txt, 0}};
    for (const auto& c : before) {
        ASSERT_EQ(qvx_project_get(p.handle, c.id, &record), 0) << c.name;
        EXPECT_EQ(record.flags, c.flags) << c.name;
    }
    // The bit has to follow the edits in both directions: the first subfolder sets it, and
    // deleting the only one clears it again.
    const int32_t inner = qvx_project_new_folder(p.handle, empty, u"inner");
    ASSERT_GT(inner, 0);
    ASSERT_EQ(qvx_project_get(p.handle, empty, &record), 0);
    EXPECT_EQ(record.flags, 2);
    ASSERT_EQ(qvx_project_delete(p.handle, inner), 0);
    ASSERT_EQ(qvx_project_get(p.handle, empty, &record), 0);
    EXPECT_EQ(record.flags, 0);
}

// Deletions one call at a time leave each folder's child list to be
// compacted once, when the next entry of another kind comes: what that
// entry sees is the tree without the deleted items.
TEST_F(HandBuilt, DeletionsInARowAreSeenByTheNextEntry) {
    // Looked up before the first deletion, so that no other kind of entry comes between the
    // deletions and triggers the compaction early.
    const int32_t b_bin = p.engine().find_path(u"\\Docs\\b.bin");
    ASSERT_EQ(qvx_project_delete(p.handle, a_txt), 0);
    ASSERT_EQ(qvx_project_delete(p.handle, z_txt), 0);
    // Refused deletions are mixed into the row, and they must not disturb the ones still waiting
    // to be compacted.
    EXPECT_EQ(qvx_project_delete(p.handle, kRoot), -3);
    EXPECT_EQ(last_error(), u"The root folder cannot be deleted.");
    // A second deletion fails with -6 even though the parent's child list may still hold the id at
    // this point.
    EXPECT_EQ(qvx_project_delete(p.handle, a_txt), -6);
    ASSERT_EQ(qvx_project_delete(p.handle, b_bin), 0);
    // The root had five children and lost z.txt, which leaves 4; Docs lost both of its files.
    EXPECT_EQ(qvx_project_list(p.handle, kRoot, nullptr, 0), 4);
    EXPECT_EQ(qvx_project_list(p.handle, docs, nullptr, 0), 0);
    // Looks at the child lists themselves, since a count could be right while a dead id was still
    // in the list.
    for (int32_t folder : {kRoot, docs}) {
        for (int32_t child : p.engine().node(folder).children) EXPECT_TRUE(p.engine().node(child).alive) << child;
    }
    QvxProjectInfo info;
    ASSERT_EQ(qvx_project_info(p.handle, &info), 0);
    EXPECT_EQ(info.modified, 1);
    EXPECT_EQ(qvx_project_find(p.handle, u"\\Docs\\b.bin"), -6);
}

TEST_F(HandBuilt, UnknownIdsAndFilesAreRefused) {
    QvxNode record;
    char16_t buffer[8];
    // The id is kept after the deletion, as a caller with an outdated listing would keep it.
    int32_t deleted = p.engine().find_path(u"\\empty");
    ASSERT_EQ(qvx_project_delete(p.handle, deleted), 0);
    // An id outside the table and a deleted one give the same -6 and text. A file given to the
    // list entry exists but is of the wrong kind, so it gets -3 instead.
    const struct {
        const char* name;
        std::function<int32_t()> call;
        int32_t code;
        std::u16string text;
    } cases[] = {
        {"get 0", [&] { return qvx_project_get(p.handle, 0, &record); }, -6, u"Item not found in the image."},
        {"get past the table", [&] { return qvx_project_get(p.handle, 1000, &record); }, -6,
         u"Item not found in the image."},
        {"get deleted", [&] { return qvx_project_get(p.handle, deleted, &record); }, -6,
         u"Item not found in the image."},
        {"list deleted", [&] { return qvx_project_list(p.handle, deleted, nullptr, 0); }, -6,
         u"Item not found in the image."},
        {"list a file", [&] { return qvx_project_list(p.handle, z_txt, &record, 1); }, -3, u"Not a folder."},
        {"path_of deleted", [&] { return qvx_project_path_of(p.handle, deleted, buffer, 8); }, -6,
         u"Item not found in the image."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.code);
        EXPECT_EQ(last_error(), c.text);
    }
    test::Language vietnamese(true);
    EXPECT_EQ(qvx_project_list(p.handle, z_txt, nullptr, 0), -3);
    EXPECT_EQ(last_error(), u"Không phải thư mục.");
}

TEST_F(HandBuilt, ListFillsAtMostTheCapacityAndReturnsTheCount) {
    // Folders come before files, each group ordered by name, and the two long names appear in the
    // cut form that records carry.
    const std::u16string order[] = {u"Docs", u"empty", kLongName.substr(0, 255), kPairAtCut.substr(0, 254),
                                    u"z.txt"};
    // A null array is never filled whatever the capacity, and a negative capacity counts as 0.
    // With room for 8, only the five existing children are written.
    const struct {
        bool array;
        int32_t capacity;
        int32_t filled;
    } cases[] = {{false, 0, 0}, {false, 9, 0}, {true, -4, 0}, {true, 0, 0},
                 {true, 2, 2},  {true, 5, 5},  {true, 8, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.array ? "array" : "null") << ", capacity " << c.capacity);
        // Three more records than there are children, so a write beyond the count lands in memory
        // that the test inspects.
        std::vector<QvxNode> records(8, filled_with(0xAB));
        EXPECT_EQ(qvx_project_list(p.handle, kRoot, c.array ? records.data() : nullptr, c.capacity), 5);
        EXPECT_EQ(last_error(), u"");
        for (int32_t i = 0; i < c.filled; ++i) {
            EXPECT_EQ(std::u16string(records[i].name), order[i]) << i;
            EXPECT_EQ(records[i].parent, kRoot);
        }
        // The records after the filled ones must be untouched byte for byte, since a caller may
        // own that memory for something else.
        for (size_t i = static_cast<size_t>(c.filled); i < records.size(); ++i)
            EXPECT_TRUE(all_bytes(records[i], 0xAB)) << "record " << i << " was written";
    }
    QvxNode record;
    // An empty folder is a valid answer of 0 and not an error.
    EXPECT_EQ(qvx_project_list(p.handle, p.engine().find_path(u"\\empty"), &record, 1), 0);
}

TEST_F(HandBuilt, PathOfHandsOutTheFullLengthWhateverTheCapacity) {
    const std::u16string path = u"\\Docs\\a.txt";
    const int32_t length = static_cast<int32_t>(path.size());
    // The path has 11 units, so 11 is one short because of the terminator and 12 is the smallest
    // capacity that holds it whole.
    for (int32_t capacity : {-1, 0, 1, 5, length, length + 1, 40}) {
        SCOPED_TRACE(testing::Message() << "capacity " << capacity);
        // One unit longer than the largest capacity tried, so a write just past the end still
        // falls inside the buffer and is seen.
        std::u16string buffer(41, u'#');
        EXPECT_EQ(qvx_project_path_of(p.handle, a_txt, buffer.data(), capacity), length);
        std::u16string expected = std::u16string(41, u'#');
        // One unit of the capacity goes to the terminator. Capacity 5 keeps min(11, 4) = 4 units,
        // which is \Doc and a zero; capacity 1 leaves just the zero. Without a positive capacity
        // nothing is written at all.
        if (capacity > 0) {
            size_t kept = std::min<size_t>(path.size(), static_cast<size_t>(capacity - 1));
            expected.replace(0, kept + 1, path.substr(0, kept) + u'\0');
        }
        EXPECT_EQ(buffer, expected);
    }
    // A null buffer gives the length even with a capacity of 100, so a caller can ask first and
    // allocate afterwards.
    EXPECT_EQ(qvx_project_path_of(p.handle, a_txt, nullptr, 100), length);
    // Two units are just enough for the root's path, a backslash and its terminator.
    char16_t root[2];
    EXPECT_EQ(qvx_project_path_of(p.handle, kRoot, root, 2), 1);
    EXPECT_EQ(std::u16string(root), u"\\");
}

TEST_F(HandBuilt, FindGivesTheIdOrMinusSixWithoutText) {
    // Null, an empty path and a lone backslash all mean the root. Either slash separates names,
    // case is ignored, and a path leading on through a file is not found.
    const struct {
        const char16_t* path;
        int32_t id;
    } cases[] = {
        {nullptr, kRoot},         {u"", kRoot},           {u"\\", kRoot},        {u"\\Docs\\a.txt", a_txt},
        {u"/docs/A.TXT", a_txt},  {u"Docs", docs},        {u"\\nothing", -6},    {u"\\z.txt\\below", -6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path ? std::u16string(c.path) : u"(null)");
        ASSERT_EQ(qvx_project_get(p.handle, 0, nullptr), -3);  // leaves a text behind
        // Not finding a path is an ordinary answer here, so even -6 clears the text left by the
        // call before it.
        EXPECT_EQ(qvx_project_find(p.handle, c.path), c.id);
        EXPECT_EQ(last_error(), u"");
    }
}

TEST(ProjectLabel, IsTrimmedCutAndChangedOnlyWhenItDiffers) {
    // The pair takes units 32 and 33, so a label cut at 32 units would split it; the label ends
    // after the 31 letters instead.
    const std::u16string across = std::u16string(31, u'a') + u"\U0001F600" + u"b";
    // The comparison is made after trimming and is exact as to case. The 40 characters are cut to
    // the 26 letters and the first six digits, 32 units together.
    const struct {
        const char* name;
        std::u16string before;
        const char16_t* label;
        std::u16string after;
        bool changed;
    } cases[] = {
        {"blanks at both ends", u"NEW_VOLUME", u" \t DISC 1 \r\n", u"DISC 1", true},
        {"40 characters", u"NEW_VOLUME", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345",
         true},
        {"a pair across the 32nd unit", u"", across.c_str(),
         std::u16string(31, u'a'), true},
        {"the same label", u"NEW_VOLUME", u"NEW_VOLUME", u"NEW_VOLUME", false},
        {"the same after trimming", u"NEW_VOLUME", u"  NEW_VOLUME ", u"NEW_VOLUME", false},
        {"case differs", u"NEW_VOLUME", u"new_volume", u"new_volume", true},
        {"null on an empty label", u"", nullptr, u"", false},
        {"null clears", u"NEW_VOLUME", nullptr, u"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectHandle p;
        // Set directly and not through the entry, because that would already mark the project as
        // modified before the call under test.
        p.engine().label = c.before;
        // An arbitrary size, there to show whether the call leaves the cached value alone or
        // discards it.
        p.engine().cached_size = 123456;
        EXPECT_EQ(qvx_project_set_label(p.handle, c.label), 0);
        EXPECT_EQ(p.engine().label, c.after);
        EXPECT_EQ(p.engine().modified, c.changed);
        // A real change drops the cached size to -1, while setting the same label again keeps it
        // and spares a new calculation.
        EXPECT_EQ(p.engine().cached_size, c.changed ? -1 : 123456);
    }
}

// The edits are the project's own; these show that the entries hand over
// the arguments and the outcome unchanged.
TEST_F(HandBuilt, EditsPassTheirResultsAndFailuresThrough) {
    // The blanks around the name are trimmed before the folder is created, as the path below
    // shows.
    int32_t music = qvx_project_new_folder(p.handle, kRoot, u"  Music ");
    ASSERT_GT(music, 1);
    EXPECT_EQ(p.engine().path_of(music), u"\\Music");
    EXPECT_TRUE(p.engine().modified);
    // Renaming keeps the id, so an id held by a caller stays usable under the new name.
    ASSERT_EQ(qvx_project_rename(p.handle, music, u"Songs"), 0);
    EXPECT_EQ(qvx_project_find(p.handle, u"\\Songs"), music);

    // A null name is handled like an empty one. The name docs clashes with the existing Docs
    // because case is ignored, and a clash has its own code, -9.
    const struct {
        const char* name;
        std::function<int32_t()> call;
        int32_t code;
        std::u16string text;
    } refused[] = {
        {"new folder without a name", [&] { return qvx_project_new_folder(p.handle, kRoot, nullptr); }, -3,
         u"Invalid name: "},
        {"new folder in a file", [&] { return qvx_project_new_folder(p.handle, z_txt, u"x"); }, -3,
         u"The target is not a folder."},
        {"new folder whose name is taken", [&] { return qvx_project_new_folder(p.handle, kRoot, u"docs"); }, -9,
         u"An item with this name already exists: docs"},
        {"rename to nothing", [&] { return qvx_project_rename(p.handle, music, nullptr); }, -3,
         u"Invalid name: "},
        {"rename the root", [&] { return qvx_project_rename(p.handle, kRoot, u"x"); }, -3,
         u"The root folder cannot be renamed (change the volume label instead)."},
        {"delete the root", [&] { return qvx_project_delete(p.handle, kRoot); }, -3,
         u"The root folder cannot be deleted."},
        {"delete an unknown id", [&] { return qvx_project_delete(p.handle, 999); }, -6,
         u"Item not found in the image."},
        {"add a missing disk path", [&] { return qvx_project_add_path(p.handle, kRoot, u"/nonexistent/qvx", 0); },
         -6, u"Cannot read: /nonexistent/qvx"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.code);
        // Compares only the beginning of the text, which leaves room for further detail after it.
        EXPECT_EQ(last_error().substr(0, c.text.size()), c.text);
    }
    EXPECT_EQ(qvx_project_get(p.handle, music, nullptr), -3);
    // None of the refused calls changed the folder, which still has the name given before them.
    EXPECT_EQ(p.engine().path_of(music), u"\\Songs");
}

class DiskTree : public test::TempDirTest {
protected:
    // Builds a real folder with 26 bytes in four files. The names are chosen for the sorting test:
    // two numbers of different length and a lower-case name beside upper-case ones.
    void SetUp() override {
        fs::create_directories(tmp / "album" / "sub");
        fs::create_directories(tmp / "album" / "empty");
        test::write_file(tmp / "album" / "Track 9.txt", std::string("abc"));
        test::write_file(tmp / "album" / "Track 10.txt", std::string("abcde"));
        test::write_file(tmp / "album" / "notes.txt", std::string("1234567"));
        test::write_file(tmp / "album" / "sub" / "deep.bin", test::pattern_bytes(11));
        fs::last_write_time(tmp / "album" / "notes.txt", disk_time());
        // Comes after everything has been created inside the folder, because adding an entry to a
        // directory updates its modification time and would undo this.
        fs::last_write_time(tmp / "album", disk_time());
    }
    ProjectHandle p;
};

TEST_F(DiskTree, AddPathBringsTheWholeTreeInListedInNaturalOrder) {
    int32_t album = qvx_project_add_path(p.handle, kRoot, tmp.u16("album").c_str(), 0);
    ASSERT_GT(album, 1) << last_error();
    EXPECT_EQ(last_error(), u"");

    QvxNode record;
    ASSERT_EQ(qvx_project_get(p.handle, album, &record), 0);
    EXPECT_EQ(std::u16string(record.name), u"album");
    EXPECT_EQ(record.origin, 1);
    EXPECT_EQ(record.isFolder, 1);
    // The size covers the 11 bytes of deep.bin in the subfolder too, 26 in all, while the children
    // count below takes only the five direct items.
    EXPECT_EQ(record.size, 3 + 5 + 7 + 11);
    EXPECT_EQ(record.children, 5);
    EXPECT_EQ(record.time, kFileTime);

    std::vector<QvxNode> children(5);
    ASSERT_EQ(qvx_project_list(p.handle, album, children.data(), 5), 5);
    // Plain order by code unit would put Track before notes, and Track 10 before Track 9. The
    // expected order ignores case and compares 9 and 10 as numbers.
    const struct {
        std::u16string name;
        int32_t folder;
        int64_t size;
    } want[] = {{u"empty", 1, 0}, {u"sub", 1, 11}, {u"notes.txt", 0, 7}, {u"Track 9.txt", 0, 3},
                {u"Track 10.txt", 0, 5}};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::u16string(children[i].name), want[i].name);
        EXPECT_EQ(children[i].isFolder, want[i].folder);
        EXPECT_EQ(children[i].size, want[i].size);
        EXPECT_EQ(children[i].origin, 1);
        EXPECT_EQ(children[i].parent, album);
    }
    // Index 2 is notes.txt, the one file whose time was set to a known value.
    EXPECT_EQ(children[2].time, kFileTime);

    char16_t path[64];
    int32_t deep = qvx_project_find(p.handle, u"\\album\\sub\\deep.bin");
    ASSERT_GT(deep, 1);
    // The length is 6 for \album, 4 for \sub and 9 for \deep.bin, without the terminator.
    EXPECT_EQ(qvx_project_path_of(p.handle, deep, path, 64), 19);
    EXPECT_EQ(std::u16string(path), u"\\album\\sub\\deep.bin");

    QvxProjectInfo info;
    fill_project_summary(p.engine(), info);
    EXPECT_EQ(info.fileCount, 4);
    // Counts album, empty and sub; the root is left out.
    EXPECT_EQ(info.folderCount, 3);
    EXPECT_EQ(info.fileBytes, 26);
    EXPECT_EQ(info.modified, 1);
}

TEST_F(DiskTree, ATakenNameNeedsTheReplaceFlag) {
    // The trailing slash must not end up as an empty name: the item is still called album, as the
    // clash on the next call shows.
    int32_t first = qvx_project_add_path(p.handle, kRoot, tmp.u16("album/").c_str(), 0);
    ASSERT_GT(first, 1) << last_error();
    EXPECT_EQ(qvx_project_add_path(p.handle, kRoot, tmp.u16("album").c_str(), 0), -9);
    EXPECT_EQ(last_error(), u"An item with this name already exists: album");

    test::write_file(tmp / "album" / "added.txt", std::string("x"));
    // A nonzero flag, here 7, allows replacing. The folder is read from disk again, so it brings
    // added.txt along.
    int32_t second = qvx_project_add_path(p.handle, kRoot, tmp.u16("album").c_str(), 7);
    // The replacement gets a new, higher id and the old one goes dead, so a caller has to take
    // over the returned id.
    ASSERT_GT(second, first) << last_error();
    QvxNode record;
    EXPECT_EQ(qvx_project_get(p.handle, first, &record), -6);
    ASSERT_EQ(qvx_project_get(p.handle, second, &record), 0);
    // The five items from before and added.txt make 6; the root still has one child, as the new
    // folder took the old one's place and did not join it.
    EXPECT_EQ(record.children, 6);
    EXPECT_EQ(qvx_project_list(p.handle, kRoot, nullptr, 0), 1);
}

// Each thread has its own text, set by its own failure through the entries.
TEST(LastError, EveryThreadKeepsItsOwn) {
    // One call per thread, each with a different outcome: three failures with a text, a failed
    // find that leaves none, and a success that returns 2, the first id after the root.
    const std::vector<std::function<int32_t(QvxProject*)>> calls = {
        [](QvxProject* h) { return qvx_project_get(h, 42, nullptr); },
        [](QvxProject* h) {
            QvxNode record;
            return qvx_project_get(h, 42, &record);
        },
        [](QvxProject* h) { return qvx_project_delete(h, 1); },
        [](QvxProject* h) { return qvx_project_find(h, u"\\missing"); },
        [](QvxProject* h) { return qvx_project_new_folder(h, 1, u"fine"); },
    };
    const int32_t codes[] = {-3, -6, -3, -6, 2};
    const std::u16string texts[] = {u"Invalid argument.", u"Item not found in the image.",
                                    u"The root folder cannot be deleted.", u"", u""};
    // Holds every thread until all calls have been made. Without it a thread could read its text
    // before the others failed, and a text shared between threads would go unnoticed.
    std::barrier all_done(static_cast<std::ptrdiff_t>(calls.size()));
    std::vector<int32_t> results(calls.size());
    std::vector<std::u16string> seen(calls.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < calls.size(); ++i) {
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // only to its own elements of the presized vectors, so no lock is needed.
        threads.emplace_back([&, i] {
            // Each thread creates its own project, and does so before the call, because creating
            // one clears the thread's error text.
            ProjectHandle p;
            results[i] = calls[i](p.handle);
            all_done.arrive_and_wait();
            // Copied while the thread is still running, since the text belongs to it.
            seen[i] = qvx_last_error();
        });
    }
    // Joining first makes the results complete and visible to this thread, which does all the
    // checking.
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(results[i], codes[i]) << "thread " << i;
        EXPECT_EQ(seen[i], texts[i]) << "thread " << i;
    }
}

}  // namespace
}  // namespace qvx
