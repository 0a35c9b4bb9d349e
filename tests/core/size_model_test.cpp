// The size estimate kept edit by edit, and the listing order kept per
// folder, against the writer's full layout and a fresh sort: after every
// edit of a random sequence, in folders whose names collide in ISO 9660,
// Joliet or UDF, with files over 4 GiB, boot images and the layout's
// refusals. Also the bulk deletion against one deletion after another.
#include "engine/core/image_project.h"

#include "engine/core/error.h"
#include "engine/core/image_writer.h"
#include "engine/core/listing_cache.h"
#include "engine/core/text.h"
#include "tests/support/catch_error.h"
#include "tests/support/fake_clock.h"
#include "tests/support/print_u16.h"
#include "tests/support/project_tree.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <variant>
#include <vector>

namespace qvx {
namespace {

// Node id of the root folder in a new project, passed to the imports as their target.
constexpr int32_t kRoot = 1;
constexpr int64_t kGiB = 1024LL * 1024 * 1024;

// A file of size 0 gets no extent at all; a larger one gets a single extent that covers its whole
// size.
FsNode file_item(std::u16string name, int64_t size) {
    FsNode n;
    n.name = std::move(name);
    n.size = size;
    if (size > 0) n.extents.push_back({-1, size});
    return n;
}

FsNode folder_item(std::u16string name, std::vector<FsNode> children = {}) {
    FsNode n;
    n.name = std::move(name);
    n.is_folder = true;
    n.children = std::move(children);
    return n;
}

using Outcome = std::variant<int64_t, Error>;

// Turns a thrown Error into a value, so that a refusal can be compared like a size. Other
// exceptions pass through and fail the test.
template <typename Call>
Outcome outcome_of(Call&& call) {
    try {
        return call();
    } catch (const Error& e) {
        return e;
    }
}

// Puts the code and the message into the text. Comparing two such texts therefore demands the same
// size or the very same refusal, and a failed comparison prints readably.
std::string describe(const Outcome& o) {
    if (const int64_t* size = std::get_if<int64_t>(&o)) return std::to_string(*size) + " bytes";
    const Error& e = std::get<Error>(o);
    return "error " + std::to_string(e.code) + " " + wide_to_utf8(e.message);
}

// The estimate (worked out from what the edits kept) and the writer's
// layout of the same project agree for every choice of file systems.
void expect_estimate_is_layout(ImageProject& p, const std::string& after) {
    // ISO 9660 alone, with Joliet, UDF alone (with the ISO 9660 tree the
    // layout always writes), and all three.
    for (int32_t flags : {1, 3, 4, 7}) {
        // Drops the remembered total, so the estimate has to be worked out for these flags and not
        // answered from an earlier call.
        p.cached_size = -1;
        const Outcome kept = outcome_of([&] { return p.estimate_size(flags); });
        const Outcome laid = outcome_of([&] { return build_image(p, nullptr, flags, nullptr); });
        // A failed ASSERT leaves this helper only, not the test that called it; a caller that
        // wants to stop has to look at HasFatalFailure itself.
        ASSERT_EQ(describe(kept), describe(laid)) << "flags " << flags << " after " << after;
    }
}

// Compares whole sequences, so a kept listing with the right children in a stale order fails too.
// Entries with id 0 name no node, and dead folders are passed over.
void expect_listings_sorted(const ImageProject& p, const std::string& after) {
    for (const ProjectNode& n : p.nodes) {
        if (n.id == 0 || !n.alive || !n.is_folder) continue;
        ASSERT_EQ(p.listing(n.id), sort_children(p, n.id)) << "folder " << n.id << " after " << after;
    }
}

class SizeModelTest : public ::testing::Test {
protected:
    // Declared ahead of the project because members are built in order and destroyed in reverse:
    // the clock is in place before the project exists and outlives it.
    test::FakeClock clock{1000, 133000000000000000LL};
    ImageProject p;
};

// Names chosen to meet: "a b", "a_b" and "a-b" share an ISO identifier;
// long names share their first 64 (Joliet) or 254 (UDF) units; "Q.txt" and
// "q.TXT" differ only in case.
// With `meeting` false, names that never meet, of lengths either side of
// the sector and record limits: every folder then takes edits in place.
std::u16string pool_name(std::mt19937& random, bool meeting = true) {
    if (!meeting) {
        // Shared by all calls and not reset between seeds. The number ends at the underscore, so
        // two names differ even when the same count of n's follows, as in "7_nnn" and "8_nnn".
        static int counter = 0;
        return utf8_to_wide(std::to_string(++counter)) + u"_" + std::u16string(random() % 90, u'n');
    }
    static const std::vector<std::u16string> kNames = [] {
        std::vector<std::u16string> names = {u"a b",     u"a_b", u"a-b",      u"Q.txt",   u"q.TXT",   u"readme",
                                             u"README.", u"x",   u"file.dat", u"tệp.txt", u"日本.txt"};
        names.push_back(std::u16string(70, u'j') + u"1");
        names.push_back(std::u16string(70, u'j') + u"2");
        names.push_back(std::u16string(254, u'u') + u"1");
        names.push_back(std::u16string(254, u'u') + u"2");
        names.push_back(u"long name with spaces and more than thirty one characters.txt");
        names.push_back(u"long name with spaces and more than thirty one characters.doc");
        return names;
    }();
    std::u16string name = kNames[random() % kNames.size()];
    // About a third of the names get a number from 0 to 39 after their extension, such as
    // "Q.txt7". The pool stays small, so repeats within a folder remain likely and give the edits
    // taken names to deal with.
    if (random() % 3 == 0) name += utf8_to_wide(std::to_string(random() % 40));
    return name;
}

// Sizes on both sides of the 2048-byte sector: 2047 and 2048 fill one, 2049 needs a second. The
// last size, 4294967297, does not fit in 32 bits, and 0 is a file without extents.
int64_t pool_size(std::mt19937& random) {
    static const int64_t kSizes[] = {0, 1, 2047, 2048, 2049, 100000, 4 * kGiB + 1};
    return kSizes[random() % std::size(kSizes)];
}

// Returns a nameless folder that only carries its children; the recursive caller names it, while
// an import takes it as the container. It may be empty, as the count runs from 0 to 15.
FsNode random_tree(std::mt19937& random, int depth, bool meeting) {
    FsNode tree = folder_item(u"");
    const int count = static_cast<int>(random() % 16);
    for (int i = 0; i < count; ++i) {
        // The depth test comes first, so at depth 3 just files are made and the recursion ends. A
        // tree started at depth 0 has up to three levels of folders, one started at depth 2 has
        // one.
        if (depth < 3 && random() % 5 == 0) {
            FsNode sub = random_tree(random, depth + 1, meeting);
            sub.name = pool_name(random, meeting);
            tree.children.push_back(std::move(sub));
        } else {
            tree.children.push_back(file_item(pool_name(random, meeting), pool_size(random)));
        }
    }
    return tree;
}

// The root is in both lists as long as it is alive. Callers take a random number modulo the list's
// size, so they depend on the list not being empty.
std::vector<int32_t> live_ids(const ImageProject& p, bool folders_only) {
    std::vector<int32_t> ids;
    for (const ProjectNode& n : p.nodes) {
        if (n.id > 0 && n.alive && (!folders_only || n.is_folder)) ids.push_back(n.id);
    }
    return ids;
}

TEST_F(SizeModelTest, RandomEditsKeepTheEstimateAndTheListingsExact) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Seeds 1 and 2 draw colliding names; seed 3 draws names that never meet.
        const bool meeting = seed != 3;
        ImageProject q;
        std::mt19937 random(seed);
        // Stands outside the try block below, so an Error from this import fails the test, while
        // errors from the later edits are tolerated.
        q.import_tree(random_tree(random, 0, meeting), kRoot);
        expect_estimate_is_layout(q, "the first import");
        for (int step = 0; step < 60; ++step) {
            // Gathered again at each step, since the previous edit may have added ids or killed
            // some.
            const std::vector<int32_t> folders = live_ids(q, true);
            const std::vector<int32_t> all = live_ids(q, false);
            const int32_t folder = folders[random() % folders.size()];
            const int32_t any = all[random() % all.size()];
            std::string what;
            try {
                switch (random() % 6) {
                    case 0:
                        what = "an import";
                        // Starting at depth 2 keeps each import to one level of subfolders, which
                        // limits growth over the 60 steps.
                        q.import_tree(random_tree(random, 2, meeting), folder);
                        break;
                    case 1:
                        what = "a rename";
                        if (any != kRoot) q.rename(any, pool_name(random, meeting));
                        break;
                    case 2:
                        what = "a new folder";
                        q.new_folder(folder, pool_name(random, meeting));
                        break;
                    case 3:
                        what = "a deletion";
                        if (any != kRoot) q.delete_node(any);
                        break;
                    case 4: {
                        what = "a bulk deletion";
                        std::vector<int32_t> ids;
                        // Drawn with replacement from all live ids, so a batch can hold the root,
                        // the same id twice, or a folder followed by its own child, and may stop
                        // after some of its deletions.
                        for (int i = 0; i < 6; ++i) ids.push_back(all[random() % all.size()]);
                        q.delete_nodes(ids);
                        break;
                    }
                    default:
                        what = "a rename to a name that differs in case";
                        // The new name matches the node's own name when case is ignored. A name
                        // without lower-case letters is renamed to itself.
                        if (any != kRoot) q.rename(any, to_upper(q.node(any).name));
                        break;
                }
            } catch (const Error&) {
                // Refused edits (a name taken, the root, an id deleted
                // earlier in a bulk deletion) must leave both exact too.
                what += " that failed";
            }
            what += " at step " + std::to_string(step);
            expect_estimate_is_layout(q, what);
            expect_listings_sorted(q, what);
            // Ends the whole test, remaining seeds included, at the first mismatch, so the message
            // names the edit that caused it.
            if (HasFatalFailure()) return;
        }
    }
}

TEST_F(SizeModelTest, DirectoriesFilledToSectorBoundariesAndPathTablesOverASector) {
    // Enough records of sizes that fall just short of and just over a
    // sector's end, and enough folders for several path-table sectors.
    FsNode root = folder_item(u"");
    for (int i = 0; i < 300; ++i) {
        // Sizes go from 0 to 2093 bytes, so f0.dat is empty and the files from f293.dat (2051
        // bytes) on need a second sector.
        root.children.push_back(file_item(u"f" + utf8_to_wide(std::to_string(i)) + u".dat", i * 7));
        root.children.push_back(folder_item(u"folder number " + utf8_to_wide(std::to_string(i))));
    }
    p.import_tree(root, kRoot);
    expect_estimate_is_layout(p, "the import");
    for (int i = 0; i < 300; i += 29) {
        // Eleven files, 0 to 290 in steps of 29, are each renamed once, so the old path is still
        // there to find. A name grows from 6 to 8 units to 36 to 38, which shifts the records
        // around it.
        p.rename(p.find_path(u"f" + utf8_to_wide(std::to_string(i)) + u".dat"),
                 u"a name long enough to move records " + utf8_to_wide(std::to_string(i)));
        expect_estimate_is_layout(p, "rename " + std::to_string(i));
    }
}

TEST_F(SizeModelTest, RefusalsComeFromTheLayout) {
    struct Case {
        const char* what;
        // Breaks a project that was sound and already estimated.
        std::function<void(ImageProject&)> make;
    };
    const Case cases[] = {
        {"a folder 201 levels deep", [](ImageProject& q) { test::add_chain(q, kRoot, 201); }},
        {"a file too large for UDF",
         [](ImageProject& q) { q.import_tree(folder_item(u"", {file_item(u"huge.bin", 240 * kGiB)}), kRoot); }},
        {"a dead child left in a folder's list",
         [](ImageProject& q) { q.nodes[test::add_item(q, kRoot, u"gone", false, 5)].alive = false; }},
        {"33 boot entries", [](ImageProject& q) { q.boot_entries.resize(33); }},
        {"a boot image gone from disk",
         [](ImageProject& q) {
             // The entry claims a size of its own, so the missing file shows only when the disk is
             // looked at.
             BootEntry entry;
             entry.disk_path = u"/nonexistent/boot.img";
             entry.size = 2048;
             q.boot_entries.push_back(entry);
         }},
    };
    for (const Case& c : cases) {
        ImageProject q;
        q.import_tree(folder_item(u"", {file_item(u"a", 10)}), kRoot);
        // Makes the project keep its figures before the damage, so that the later estimate could
        // go wrong by relying on them.
        q.estimate_size(7);
        c.make(q);
        // The cases change nodes and entries directly instead of through the project's edits, so
        // the name index is rebuilt before anything is compared.
        q.rebuild_name_index();
        expect_estimate_is_layout(q, c.what);
        // The comparison above would also pass if both sides returned the same size. This one
        // demands an Error, and asks for UDF alone.
        const Outcome kept = outcome_of([&] {
            q.cached_size = -1;
            return q.estimate_size(4);
        });
        EXPECT_TRUE(std::holds_alternative<Error>(kept)) << c.what << ": " << describe(kept);
    }
}

TEST_F(SizeModelTest, BootImagesInAndOutsideTheTree) {
    test::TempDir tmp;
    test::write_file(tmp / "boot.img", test::pattern_bytes(4096));
    p.import_tree(folder_item(u"", {file_item(u"isolinux.bin", 24576)}), kRoot);
    // A null disk path with a node id picks a file of the tree; the second call gives a disk path
    // and node id 0 instead.
    p.set_boot(0, nullptr, p.find_path(u"isolinux.bin"), 0, 4, true);
    expect_estimate_is_layout(p, "a boot file of the tree");
    const std::u16string disk = tmp.u16("boot.img");
    p.set_boot(0xEF, disk.c_str(), 0, 0, 0, false);
    expect_estimate_is_layout(p, "a boot file from disk");
    // The project still has the boot setting made from this file. Whether that yields a size or a
    // refusal, both sides have to give the same one.
    p.delete_node(p.find_path(u"isolinux.bin"));
    expect_estimate_is_layout(p, "the tree's boot file deleted");
    // Shrinks the file from 4096 to 100 bytes without any call on the project, so no edit tells it
    // of the change.
    test::write_file(tmp / "boot.img", test::pattern_bytes(100));
    expect_estimate_is_layout(p, "the disk's boot file changed");
}

TEST_F(SizeModelTest, AddingFromDiskAndAFailedAddThatGivesItsIdsBack) {
    test::TempDir tmp;
    std::filesystem::create_directories(tmp / "tree/sub");
    test::write_file(tmp / "tree/a.txt", std::string(3000, 'a'));
    test::write_file(tmp / "tree/sub/b.txt", std::string(10, 'b'));
    // Estimated while still empty, so the add has to update kept figures rather than start from
    // none.
    p.estimate_size(7);
    p.add_path(kRoot, tmp.u16("tree"), false);
    expect_estimate_is_layout(p, "a folder added from disk");
    expect_listings_sorted(p, "a folder added from disk");
    // A folder nested deeper than adding allows is taken back whole; the
    // ids it used are handed out again by the next add.
    std::filesystem::path deep = tmp / "deep";
    for (int i = 0; i < 130; ++i) deep /= "d";
    std::filesystem::create_directories(deep);
    EXPECT_EQ(test::catch_error([&] { p.add_path(kRoot, tmp.u16("deep"), false); }).code, -1);
    // Nothing is compared between the failed add and this one, so figures left behind for the
    // returned ids would still be there when the ids are used again.
    p.add_path(kRoot, tmp.u16("tree/sub"), false);
    expect_estimate_is_layout(p, "an add after a failed one");
    expect_listings_sorted(p, "an add after a failed one");
}

TEST_F(SizeModelTest, ReplacedTablesStartOver) {
    p.import_tree(folder_item(u"", {file_item(u"a", 10), folder_item(u"b", {file_item(u"c", 5000)})}), kRoot);
    // Leaves figures that the hand-made changes below turn stale.
    p.estimate_size(7);
    // A table changed by hand, as tests and fuzzers build them.
    test::add_item(p, p.find_path(u"b"), u"added by hand", false, 9000);
    expect_estimate_is_layout(p, "a child pushed by hand");
    expect_listings_sorted(p, "a child pushed by hand");
    test::add_item(p, kRoot, u"hand folder", true);
    expect_estimate_is_layout(p, "a folder pushed by hand");
}

// Bulk deletion does what deleting one item after another does, also when
// it stops part-way.
TEST_F(SizeModelTest, BulkDeletionMatchesOneAfterAnother) {
    // Run on two new projects, the same steps give the same ids, which lets ids looked up in one
    // be used in the other. The boot entry points at a file inside "dir", so deleting that folder
    // also touches the boot settings.
    auto make = [](ImageProject& q) {
        FsNode root = folder_item(u"");
        for (int i = 0; i < 50; ++i) root.children.push_back(file_item(u"f" + utf8_to_wide(std::to_string(i)), i));
        root.children.push_back(folder_item(u"dir", {file_item(u"inner", 4), folder_item(u"deeper")}));
        q.import_tree(root, kRoot);
        BootEntry entry;
        entry.node_id = q.find_path(u"dir\\inner");
        entry.size = 4;
        q.boot_entries.push_back(entry);
    };
    struct Case {
        const char* what;
        std::vector<std::u16string> paths;  // "" stands for an id that names nothing
    };
    const Case cases[] = {
        {"files", {u"f3", u"f10", u"f4"}},
        {"a folder with its boot file", {u"dir", u"f0"}},
        {"a folder, then a child of it", {u"f1", u"dir", u"dir\\inner", u"f2"}},
        {"the root part-way", {u"f5", u"\\", u"f6"}},
        {"an unknown id part-way", {u"f7", u"", u"f8"}},
        {"the same id twice", {u"f9", u"f9"}},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        ImageProject one, bulk;
        make(one);
        make(bulk);
        std::vector<int32_t> ids;
        // The tree has 53 items besides the root, so 999 lies beyond every id in use.
        for (const std::u16string& path : c.paths) ids.push_back(path.empty() ? 999 : one.find_path(path));
        // Code 0 with an empty message stands for no error, so a run that succeeds and one that
        // fails also compare as different.
        Error one_error{0, {}};
        try {
            // The first throw ends the loop and leaves earlier deletions in place. If the root is
            // refused in f5, root, f6, then f5 is gone and f6 stays, and the bulk call must end in
            // that same state.
            for (int32_t id : ids) one.delete_node(id);
        } catch (const Error& e) {
            one_error = e;
        }
        Error bulk_error{0, {}};
        try {
            bulk.delete_nodes(ids);
        } catch (const Error& e) {
            bulk_error = e;
        }
        EXPECT_EQ(bulk_error.code, one_error.code) << c.what;
        EXPECT_EQ(bulk_error.message, one_error.message) << c.what;
        // Has to be fatal, because the loop below indexes both tables with the same id.
        ASSERT_EQ(bulk.nodes.size(), one.nodes.size());
        for (size_t id = 1; id < one.nodes.size(); ++id) {
            EXPECT_EQ(bulk.nodes[id].alive, one.nodes[id].alive) << c.what << ": node " << id;
            // Dead nodes are compared too, so both ways must leave the same child lists even in
            // deleted folders.
            EXPECT_EQ(bulk.nodes[id].children, one.nodes[id].children) << c.what << ": node " << id;
        }
        EXPECT_EQ(bulk.modified, one.modified) << c.what;
        // Reads entry 0 on both sides, which relies on a deletion leaving the boot entry in its
        // list.
        EXPECT_EQ(bulk.boot_entries[0].node_id, one.boot_entries[0].node_id) << c.what;
        EXPECT_EQ(bulk.boot_entries[0].extents.size(), one.boot_entries[0].extents.size()) << c.what;
        expect_estimate_is_layout(bulk, c.what);
        expect_listings_sorted(bulk, c.what);
    }
}

}  // namespace
}  // namespace qvx
