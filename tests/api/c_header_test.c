/* The interface used from plain C: the header compiles as C99, the records
 * have the layout the engine was built with, and the entries link and answer
 * through libqvx.so alone. */
#define _POSIX_C_SOURCE 200809L

#include "qvx.h"

#include <stddef.h>
#include <stdio.h>
#include <unistd.h>

static int failures = 0;

#define CHECK(condition)                                                      \
    do {                                                                      \
        if (!(condition)) {                                                   \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                       \
        }                                                                     \
    } while (0)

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
    CHECK(QVX_FS_ISO9660 == 1 && QVX_FS_JOLIET == 2 && QVX_FS_UDF == 4);
}

static int lines_seen = 0;

static void on_log(void* user, const char16_t* line) {
    (void)line;
    if (user == &lines_seen) ++lines_seen;
}

static void check_system_entries(void) {
    const char16_t* error = qvx_last_error();
    CHECK(error != NULL);
    if (error) CHECK(error[0] == 0);

    CHECK(qvx_is_admin() == (geteuid() == 0 ? 1 : 0));
    CHECK(qvx_is_winpe() == 0);

    qvx_set_vietnamese(2);
    qvx_set_vietnamese(0);
    qvx_set_log_callback(on_log, &lines_seen);
    qvx_set_log_callback(NULL, NULL);
    /* The unguarded entries leave the last-error text alone. */
    CHECK(qvx_last_error()[0] == 0);
}

int main(void) {
    check_layout();
    check_system_entries();
    if (failures) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    printf("all checks passed\n");
    return 0;
}
