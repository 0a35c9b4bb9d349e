/* The interface used from plain C: the header compiles as C99, the records
 * have the layout the engine was built with, and the entries link and answer
 * through libqvx.so alone: a project is made, a folder from disk is added,
 * and the tree read back is printed and compared with what it must be; then
 * an image is saved, opened, given boot entries, saved again and read back.
 * Every one of the 42 entries is called at least once; each device entry's
 * own checks answer before it touches a device or a file. */
#define _POSIX_C_SOURCE 200809L

#include "qvx.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Runs six groups of checks in a row through the C interface and turns the number of failed ones
   into the exit status. A failed check is printed and counted, and the run goes on, so a group
   returns by itself where a missing result would make the next steps pointless. Three groups build
   the same small disk tree in a scratch folder named by one static buffer, so each must remove its
   tree before the next one builds its own. The text helpers convert between the UTF-8 used here
   and the UTF-16 of the interface. */
static int failures = 0;

/* The condition is evaluated exactly once, which matters because many conditions are calls that
   change the project. The do/while (0) makes the macro a single statement, so it can follow an if
   without braces. */
#define CHECK(condition)                                                      \
    do {                                                                      \
        if (!(condition)) {                                                   \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                       \
        }                                                                     \
    } while (0)

/* Caller and library are compiled apart and agree on records only through sizes and offsets. A
   shifted field would still compile and then be read from the wrong place, so offsets are checked
   besides the total size, which can stay equal when fields move. */
static void check_layout(void) {
    CHECK(sizeof(char16_t) == 2);
    CHECK(sizeof(QvxNode) == 552);
    CHECK(offsetof(QvxNode, size) == 16);
    CHECK(offsetof(QvxNode, name) == 40);
    CHECK(sizeof(QvxProjectInfo) == 1400);
    CHECK(offsetof(QvxProjectInfo, fileBytes) == 1360);
    CHECK(offsetof(QvxProjectInfo, bootCount) == 1396);
    CHECK(sizeof(QvxBootInfo) == 1072);
    CHECK(offsetof(QvxBootInfo, size) == 24);
    /* From offset 32 to the end at 1072 there are 1040 bytes, room for 520 UTF-16 units including
       the terminator. */
    CHECK(offsetof(QvxBootInfo, source) == 32);
    CHECK(sizeof(QvxOpticalDrive) == 512);
    CHECK(offsetof(QvxOpticalDrive, capacity) == 144);
    CHECK(offsetof(QvxOpticalDrive, name) == 256);
    CHECK(sizeof(QvxDisk) == 872);
    CHECK(offsetof(QvxDisk, mounts) == 28);
    CHECK(offsetof(QvxDisk, device) == 804);
    CHECK(sizeof(QvxBurnOptions) == 16);
    CHECK(offsetof(QvxBurnOptions, finalize) == 12);
    CHECK(sizeof(QvxUsbOptions) == 88);
    CHECK(offsetof(QvxUsbOptions, label) == 16);
    /* The three values are separate bits, so they can be combined. The 7 passed to the estimate
       and save calls further down is 1 + 2 + 4, all three file systems. */
    CHECK(QVX_FS_ISO9660 == 1 && QVX_FS_JOLIET == 2 && QVX_FS_UDF == 4);
}

/* The address of this counter also serves as the user pointer, which lets the callback tell that
   it got back the pointer it was registered with. */
static int lines_seen = 0;

static void on_log(void* user, const char16_t* line) {
    (void)line;
    if (user == &lines_seen) ++lines_seen;
}

static void check_system_entries(void) {
    /* Expects that no error has been recorded yet, so this group has to run before the ones that
       provoke refusals. */
    const char16_t* error = qvx_last_error();
    CHECK(error != NULL);
    if (error) CHECK(error[0] == 0);

    CHECK(qvx_is_admin() == (geteuid() == 0 ? 1 : 0));
    CHECK(qvx_is_winpe() == 0);

    qvx_set_vietnamese(2);
    /* Back to 0, because later checks compare the first letter of an English message. */
    qvx_set_vietnamese(0);
    qvx_set_log_callback(on_log, &lines_seen);
    qvx_set_log_callback(NULL, NULL);
    /* The unguarded entries leave the last-error text alone. */
    CHECK(qvx_last_error()[0] == 0);
}

/* UTF-8 to UTF-16 and back, enough for the paths and names used here. */
static void to_utf16(const char* text, char16_t* out, size_t capacity) {
    const unsigned char* s = (const unsigned char*)text;
    size_t n = 0;
    while (*s && n + 2 < capacity) {
        unsigned long c = *s++;
        /* The lead byte tells how many bytes follow, and the mask then strips its length bits. For
           C3 A0 one byte follows, C3 & 1F = 3, and 3 << 6 | 20 gives E0, the letter à. */
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more) c &= 0x3F >> more;
        while (more-- > 0 && *s) c = (c << 6) | (*s++ & 0x3F);
        /* Values past FFFF need two units. For U+1F600 the remainder is F600, whose upper ten bits
           give D83D and lower ten bits DE00. */
        if (c >= 0x10000) {
            c -= 0x10000;
            out[n++] = (char16_t)(0xD800 + (c >> 10));
            out[n++] = (char16_t)(0xDC00 + (c & 0x3FF));
        } else {
            out[n++] = (char16_t)c;
        }
    }
    out[n] = 0;
}

/* Adds to the text already in the buffer, which must therefore be terminated on entry. Stopping at
   n + 5 leaves room for the longest character, four bytes, and the terminator. */
static void append_utf8(char* out, size_t capacity, const char16_t* text) {
    size_t n = strlen(out);
    for (; *text && n + 5 < capacity; ++text) {
        unsigned long c = *text;
        /* Reading text[1] is within bounds because the current unit is not the terminator. The
           extra step past the low half keeps it from being written a second time. */
        if (c >= 0xD800 && c < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[1] - 0xDC00);
            ++text;
        }
        if (c < 0x80) {
            out[n++] = (char)c;
        } else if (c < 0x800) {
            out[n++] = (char)(0xC0 | (c >> 6));
            out[n++] = (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out[n++] = (char)(0xE0 | (c >> 12));
            out[n++] = (char)(0x80 | ((c >> 6) & 0x3F));
            out[n++] = (char)(0x80 | (c & 0x3F));
        } else {
            out[n++] = (char)(0xF0 | (c >> 18));
            out[n++] = (char)(0x80 | ((c >> 12) & 0x3F));
            out[n++] = (char)(0x80 | ((c >> 6) & 0x3F));
            out[n++] = (char)(0x80 | (c & 0x3F));
        }
    }
    out[n] = 0;
}

/* Appends the whole text or nothing. A buffer that is too small therefore shows up as a mismatch
   in the comparison of the printed tree, not as an overrun. */
static void append_text(char* out, size_t capacity, const char* text) {
    size_t n = strlen(out);
    if (n + strlen(text) < capacity) strcpy(out + n, text);
}

/* Filled by make_disk_tree and read by in_folder and the clean-up, so paths are only meaningful
   after the tree has been made. */
static char folder[512];
/* The position in this list sets the file size, from 1 byte for the first to 5 for the last. The
   hex escapes spell the UTF-8 bytes of the accented letters and end properly because i and t are
   not hex digits. */
static const char* const tree_files[] = {"notes.txt", "Track 9.txt", "Track 10.txt", "B\xc3\xa0i h\xc3\xa1t.txt",
                                         "sub/deep.bin"};
/* The empty name is the album folder itself. Parents have to stand before their children, since
   folders are created in this order and removed in reverse. */
static const char* const tree_folders[] = {"", "sub", "empty"};

/* An empty name gives the album folder without a trailing slash. */
static void in_folder(char* out, size_t capacity, const char* name) {
    snprintf(out, capacity, "%s/album%s%s", folder, *name ? "/" : "", name);
}

static int make_disk_tree(void) {
    const char* base = getenv("TMPDIR");
    size_t i;
    if (!base || !*base) base = "/tmp";
    /* mkdtemp replaces the six X characters in place, so the buffer afterwards holds the real name
       of the new folder. */
    snprintf(folder, sizeof folder, "%s/qvx-c-XXXXXX", base);
    if (!mkdtemp(folder)) return 0;
    for (i = 0; i < sizeof tree_folders / sizeof *tree_folders; ++i) {
        char path[600];
        in_folder(path, sizeof path, tree_folders[i]);
        if (mkdir(path, 0700) != 0) return 0;
    }
    /* Files come after the folders because one of them lies in sub. */
    for (i = 0; i < sizeof tree_files / sizeof *tree_files; ++i) {
        char path[600];
        FILE* file;
        in_folder(path, sizeof path, tree_files[i]);
        file = fopen(path, "wb");
        if (!file) return 0;
        /* Each file holds as many bytes as its position plus one. */
        fwrite("abcdefgh", 1, i + 1, file);
        fclose(file);
    }
    return 1;
}

static void remove_disk_tree(void) {
    size_t i;
    for (i = 0; i < sizeof tree_files / sizeof *tree_files; ++i) {
        char path[600];
        in_folder(path, sizeof path, tree_files[i]);
        remove(path);
    }
    /* Folders go from last to first, as rmdir takes only empty ones. The test compares before it
       decrements, so the unsigned index runs 2, 1, 0 and stops without wrapping. */
    for (i = sizeof tree_folders / sizeof *tree_folders; i-- > 0;) {
        char path[600];
        in_folder(path, sizeof path, tree_folders[i]);
        rmdir(path);
    }
    /* Succeeds only if the caller has already removed whatever else it put beside the album
       folder. */
    rmdir(folder);
}

/* One line per node, two blanks of indent per level; the count of a folder's
 * children is asked first, then the records are read. */
static void print_tree(QvxProject* project, int32_t folder_id, int depth, int32_t origin, char* out,
                       size_t capacity) {
    /* A null buffer of size 0 asks for the count alone. An empty folder returns before anything is
       allocated. */
    int32_t count = qvx_project_list(project, folder_id, NULL, 0);
    QvxNode* children;
    int32_t i;
    CHECK(count >= 0);
    if (count <= 0) return;
    children = (QvxNode*)malloc(sizeof(QvxNode) * (size_t)count);
    if (!children) return;
    CHECK(qvx_project_list(project, folder_id, children, count) == count);
    for (i = 0; i < count; ++i) {
        char line[64];
        int level;
        for (level = 0; level < depth; ++level) append_text(out, capacity, "  ");
        append_utf8(out, capacity, children[i].name);
        if (children[i].isFolder)
            snprintf(line, sizeof line, "/ (%lld bytes, %d items)\n", (long long)children[i].size,
                     (int)children[i].children);
        else
            snprintf(line, sizeof line, " (%lld bytes)\n", (long long)children[i].size);
        append_text(out, capacity, line);
        CHECK(children[i].parent == folder_id);
        /* The caller passes one origin for the whole tree: 1 when the items were added from disk,
           0 when they were read from an image. */
        CHECK(children[i].origin == origin);
        /* The recursion allocates an array of its own for the subfolder, while this one stays
           alive until the loop is done. */
        if (children[i].isFolder) print_tree(project, children[i].id, depth + 1, origin, out, capacity);
    }
    free(children);
}

/* Folders come first, then files without regard to case and with numbers by value, so Track 9
   stands before Track 10. The folder size is the sum below it, 5 + 4 + 1 + 2 + 3 = 15, while the 6
   items are only its direct children, without deep.bin. */
static const char expected_tree[] =
    "album/ (15 bytes, 6 items)\n"
    "  empty/ (0 bytes, 0 items)\n"
    "  sub/ (5 bytes, 1 items)\n"
    "    deep.bin (5 bytes)\n"
    "  B\xc3\xa0i h\xc3\xa1t.txt (4 bytes)\n"
    "  notes.txt (1 bytes)\n"
    "  Track 9.txt (2 bytes)\n"
    "  Track 10.txt (3 bytes)\n";

static void check_project_tree(void) {
    QvxProject* project = qvx_project_new();
    char16_t path[600];
    char printed[2048] = "";
    int32_t album, deep;
    char native[600];

    CHECK(project != NULL);
    if (!project) return;
    if (!make_disk_tree()) {
        fprintf(stderr, "cannot make the disk tree in %s\n", folder);
        ++failures;
        qvx_project_free(project);
        return;
    }
    in_folder(native, sizeof native, "");
    to_utf16(native, path, sizeof path / sizeof *path);
    album = qvx_project_add_path(project, 1, path, 0);
    /* The root has id 1, so a new node must have a higher one. */
    CHECK(album > 1);
    CHECK(qvx_last_error()[0] == 0);
    /* The same name again is refused unless it may replace. */
    CHECK(qvx_project_add_path(project, 1, path, 0) == -9);
    CHECK(qvx_last_error()[0] != 0);

    print_tree(project, 1, 0, 1, printed, sizeof printed);
    fputs(printed, stdout);
    CHECK(strcmp(printed, expected_tree) == 0);

    /* Written in capitals on purpose: the lookup ignores case, while the path read back below has
       the stored spelling. */
    to_utf16("\\ALBUM\\sub\\deep.bin", path, sizeof path / sizeof *path);
    deep = qvx_project_find(project, path);
    CHECK(deep > album);
    {
        char16_t full[32];
        char text[64] = "";
        /* The full length comes back even when the buffer is too small. */
        CHECK(qvx_project_path_of(project, deep, full, 8) == 19);
        CHECK(qvx_project_path_of(project, deep, full, 32) == 19);
        append_utf8(text, sizeof text, full);
        CHECK(strcmp(text, "\\album\\sub\\deep.bin") == 0);
    }
    to_utf16("\\album\\missing", path, sizeof path / sizeof *path);
    CHECK(qvx_project_find(project, path) == -6);
    /* A path that is not found is an ordinary answer and leaves the error text empty, unlike the
       unknown id below, which sets it. */
    CHECK(qvx_last_error()[0] == 0);
    {
        QvxNode node;
        CHECK(qvx_project_get(project, 9999, &node) == -6);
        CHECK(qvx_last_error()[0] == 'I');
        CHECK(qvx_project_get(project, album, NULL) == -3);
    }
    qvx_project_free(project);
    remove_disk_tree();
}

/* Progress callback that only counts its calls. */
static int progress_calls = 0;
/* Returning 0 lets the work go on. The user pointer is compared so that only calls carrying the
   registered pointer count. */
static int32_t on_progress(void* user, int64_t done, int64_t total, const char16_t* text) {
    (void)done;
    (void)total;
    (void)text;
    if (user == &progress_calls) ++progress_calls;
    return 0;
}

static int write_bytes(const char* path, size_t count, int value) {
    FILE* file = fopen(path, "wb");
    size_t i;
    if (!file) return 0;
    for (i = 0; i < count; ++i) fputc(value, file);
    fclose(file);
    return 1;
}

/* The tree after the round trip has efi.img added at the root. bios.img is absent because it was
   given to its boot entry by disk path and did not become a node. */
static const char expected_saved_tree[] =
    "album/ (15 bytes, 6 items)\n"
    "  empty/ (0 bytes, 0 items)\n"
    "  sub/ (5 bytes, 1 items)\n"
    "    deep.bin (5 bytes)\n"
    "  B\xc3\xa0i h\xc3\xa1t.txt (4 bytes)\n"
    "  notes.txt (1 bytes)\n"
    "  Track 9.txt (2 bytes)\n"
    "  Track 10.txt (3 bytes)\n"
    "efi.img (1474560 bytes)\n";

/* An image is written from a disk folder, opened again as a fixture, given a
 * BIOS and a UEFI boot entry, saved elsewhere and read back. */
static void check_image_round_trip(void) {
    QvxProject* project = qvx_project_new();
    QvxProject* reopened = NULL;
    char native[600];
    char16_t path[600], fixture[600], saved[600], bios[600];
    char printed[4096] = "";
    int32_t efi;
    QvxProjectInfo info;

    CHECK(project != NULL);
    if (!project || !make_disk_tree()) {
        ++failures;
        if (project) qvx_project_free(project);
        return;
    }
    in_folder(native, sizeof native, "");
    to_utf16(native, path, sizeof path / sizeof *path);
    CHECK(qvx_project_add_path(project, 1, path, 0) > 1);
    /* The image is placed beside the album folder, not inside it, so it does not become part of
       the tree being saved. */
    snprintf(native, sizeof native, "%s/fixture.iso", folder);
    to_utf16(native, fixture, sizeof fixture / sizeof *fixture);
    CHECK(qvx_project_save(project, fixture, QVX_FS_ISO9660 | QVX_FS_JOLIET | QVX_FS_UDF, NULL, NULL) == 0);
    qvx_project_free(project);
    /* Cleared so that the check after the open shows whether the call stored a new project here. */
    project = NULL;

    CHECK(qvx_project_open(fixture, &project, on_progress, &progress_calls) == 0);
    CHECK(project != NULL);
    if (!project) return;
    snprintf(native, sizeof native, "%s/efi.img", folder);
    CHECK(write_bytes(native, 1474560, 0xEF));
    to_utf16(native, path, sizeof path / sizeof *path);
    efi = qvx_project_add_path(project, 1, path, 0);
    CHECK(efi > 1);
    snprintf(native, sizeof native, "%s/bios.img", folder);
    CHECK(write_bytes(native, 4 * 2048, 0xB1));
    to_utf16(native, bios, sizeof bios / sizeof *bios);
    /* The two entries name their images in different ways, this one by disk path and the next by
       the id of a node in the tree. The results 0 and 1 are their indexes. */
    CHECK(qvx_project_set_boot(project, 0, bios, 0, 0, 4, 1) == 0);
    CHECK(qvx_project_set_boot(project, 0xEF, NULL, efi, 0, 0, 0) == 1);
    CHECK(qvx_project_estimate(project, 7) > 0);

    snprintf(native, sizeof native, "%s/saved.iso", folder);
    to_utf16(native, saved, sizeof saved / sizeof *saved);
    /* Opening the fixture used the same counter, so it starts again from zero to prove that saving
       reports progress too. */
    progress_calls = 0;
    /* The project still reads its files from the fixture, so the result goes to a different file. */
    CHECK(qvx_project_save(project, saved, 7, on_progress, &progress_calls) == 0);
    CHECK(progress_calls > 0);
    qvx_project_free(project);

    CHECK(qvx_project_open(saved, &reopened, NULL, NULL) == 0);
    if (!reopened) return;
    print_tree(reopened, 1, 0, 0, printed, sizeof printed);
    fputs(printed, stdout);
    CHECK(strcmp(printed, expected_saved_tree) == 0);
    CHECK(qvx_project_boot_count(reopened) == 2);
    CHECK(qvx_project_info(reopened, &info) == 0);
    CHECK(info.bootCount == 2);
    CHECK(info.estimatedSize > 0);
    qvx_project_free(reopened);

    /* These four files lie directly in the scratch folder and have to go first, or its final rmdir
       would fail. */
    snprintf(native, sizeof native, "%s/efi.img", folder);
    remove(native);
    snprintf(native, sizeof native, "%s/bios.img", folder);
    remove(native);
    snprintf(native, sizeof native, "%s/fixture.iso", folder);
    remove(native);
    snprintf(native, sizeof native, "%s/saved.iso", folder);
    remove(native);
    remove_disk_tree();
}

/* The project and tool entries the round trips above leave out, on a new
 * project and with arguments they refuse. */
static void check_other_project_entries(void) {
    QvxProject* project = qvx_project_new();
    char16_t name[64], path[600], buffer[64];
    char native[600];
    int32_t folder_id, ids[1];
    QvxBootInfo boot;

    CHECK(project != NULL);
    if (!project || !make_disk_tree()) {
        ++failures;
        if (project) qvx_project_free(project);
        return;
    }
    to_utf16("LABEL", name, sizeof name / sizeof *name);
    CHECK(qvx_project_set_label(project, name) == 0);
    to_utf16("docs", name, sizeof name / sizeof *name);
    folder_id = qvx_project_new_folder(project, 1, name);
    CHECK(folder_id > 1);
    to_utf16("papers", name, sizeof name / sizeof *name);
    CHECK(qvx_project_rename(project, folder_id, name) == 0);
    /* The root folder cannot be deleted, which is an invalid argument and not a missing node. */
    CHECK(qvx_project_delete(project, 1) == -3);
    CHECK(qvx_project_delete(project, folder_id) == 0);
    snprintf(native, sizeof native, "%s/exported.iso", folder);
    to_utf16(native, path, sizeof path / sizeof *path);
    /* Writes the image that the describe and hash calls below read, so it has to come before them. */
    CHECK(qvx_project_export(project, path, QVX_FS_ISO9660, NULL, NULL) == 0);
    ids[0] = 1;
    /* A count of 0 extracts nothing and still succeeds, so it does not matter that the destination
       names a file. */
    CHECK(qvx_project_extract(project, ids, 0, path, NULL, NULL) == 0);
    CHECK(qvx_project_boot_entry(project, 0, &boot) == -6);
    CHECK(qvx_project_remove_boot(project, 0) == -6);
    /* The path names the image exported above. The missing entry must be noticed before the
       destination is opened, as the file is still needed. */
    CHECK(qvx_project_extract_boot(project, 0, path) == -6);
    CHECK(qvx_describe(path, NULL, 0) > 0);
    CHECK(qvx_hash(path, buffer, 64, NULL, NULL) > 0);
    CHECK(qvx_convert(NULL, path, 0, NULL, NULL) == -3);
    qvx_project_free(project);
    /* The buffer still holds the path of the exported image, since the conversion only read it. */
    remove(native);
    remove_disk_tree();
}

/* The device and virtual-drive entries: listings answer with a count,
 * and every check of their own arguments comes before any device or file
 * is opened. Disk number 0 is no disk's diskseq. */
static void check_device_entries(void) {
    char16_t device[32], empty[1] = {0}, image[600], mount_point[64];
    char native[600];
    QvxBurnOptions burn;
    QvxUsbOptions usb;
    QvxProject* project = qvx_project_new();
    const char* base = getenv("TMPDIR");
    const char16_t* error;

    if (!base || !*base) base = "/tmp";
    memset(&burn, 0, sizeof burn);
    memset(&usb, 0, sizeof usb);
    to_utf16("/dev/sr0", device, sizeof device / sizeof *device);
    snprintf(native, sizeof native, "%s/qvx-c-device-test.iso", base);
    to_utf16(native, image, sizeof image / sizeof *image);

    /* The number of drives depends on the machine, so only a failure, which would be negative, is
       ruled out. */
    CHECK(qvx_optical_drives(NULL, 0) >= 0);
    CHECK(qvx_last_error()[0] == 0);
    /* Each call lacks exactly one required argument. The real device name appears only together
       with a missing one, so no drive is touched. */
    CHECK(qvx_burn(NULL, image, &burn, NULL, NULL) == -3);
    CHECK(qvx_burn(empty, image, &burn, NULL, NULL) == -3);
    CHECK(qvx_burn(device, NULL, &burn, NULL, NULL) == -3);
    CHECK(qvx_burn(device, image, NULL, NULL, NULL) == -3);
    CHECK(qvx_erase(NULL, 0, NULL, NULL) == -3);
    CHECK(qvx_erase(empty, 1, NULL, NULL) == -3);
    CHECK(qvx_read_disc(NULL, image, NULL, NULL) == -3);
    CHECK(qvx_read_disc(device, NULL, NULL, NULL) == -3);
    CHECK(qvx_eject(NULL, 0) == -3);
    CHECK(qvx_eject(empty, 1) == -3);

    CHECK(qvx_disks(NULL, 0, 0) >= 0);
    CHECK(qvx_disks(NULL, 0, 1) >= qvx_disks(NULL, 0, 0));
    CHECK(qvx_read_disk_image(0, NULL, NULL, NULL) == -3);
    /* With valid arguments the unknown disk number is the reason for the refusal, hence -6 in
       place of -3. */
    CHECK(qvx_read_disk_image(0, image, NULL, NULL) == -6);
    /* The output file may be created only once the disk has been found, so a refused read must
       leave none behind. */
    CHECK(access(native, F_OK) != 0);
    CHECK(qvx_write_disk_image(0, NULL, 1, NULL, NULL) == -3);
    CHECK(qvx_write_disk_image(0, image, 1, NULL, NULL) == -6);
    CHECK(qvx_make_bootable_usb(0, NULL, &usb, NULL, NULL) == -3);
    CHECK(qvx_make_bootable_usb(0, project, NULL, NULL, NULL) == -3);
    CHECK(qvx_make_bootable_usb(0, project, &usb, NULL, NULL) == -6);

    /* Set to a visible value so that an empty text afterwards proves the buffer is cleared even
       when the call is refused. */
    mount_point[0] = 'x';
    CHECK(qvx_mount(NULL, mount_point, 64) == -3);
    CHECK(mount_point[0] == 0);
    to_utf16("/nowhere/image.img", image, sizeof image / sizeof *image);
    CHECK(qvx_mount(image, mount_point, 64) == -8);
    CHECK(qvx_unmount(NULL) == -3);
    CHECK(qvx_unmount(empty) == -3);
    to_utf16("/nowhere/mounted", image, sizeof image / sizeof *image);
    CHECK(qvx_unmount(image) == -6);
    CHECK(qvx_mounted_images(NULL, 0) >= 0);

    qvx_set_vietnamese(1);
    CHECK(qvx_unmount(NULL) == -3);
    error = qvx_last_error();
    /* "Tham số không hợp lệ." */
    CHECK(error[0] == 'T' && error[1] == 'h' && error[2] == 'a' && error[3] == 'm');
    qvx_set_vietnamese(0);
    qvx_project_free(project);
}

/* The groups run one after another whatever the earlier ones found, so a single run reports the
   failures of all six before the exit status is chosen. */
int main(void) {
    check_layout();
    check_system_entries();
    check_project_tree();
    check_image_round_trip();
    check_other_project_entries();
    check_device_entries();
    if (failures) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    printf("all checks passed\n");
    return 0;
}
