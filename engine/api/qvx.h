/* The engine's one public interface: plain C, usable from C99 and C++.
 *
 * Results: zero or more is success (0, a count, a full text length, an index
 * or a node id); a negative value is an error code, and qvx_last_error() on
 * the same thread holds its message until that thread's next engine call.
 *
 * Texts are NUL-terminated UTF-16. A text out is a caller buffer and its
 * capacity in code units: the engine writes at most capacity - 1 units and a
 * NUL (nothing for a null buffer or a capacity of 0 or less), never half a
 * surrogate pair, and returns the full length without the NUL. A list out is
 * an array and its capacity in records: the first min(count, capacity)
 * records are written (none for a null array) and the count of all items is
 * returned.
 *
 * The engine keeps no pointer it was given beyond the call, apart from the
 * log callback and its user pointer, and hands out no memory for the caller
 * to free, apart from the project handle.
 */
#ifndef QVX_H
#define QVX_H

#ifdef __cplusplus
#include <cstdint>
#else
#include <stdint.h>
#include <uchar.h>
#endif

#if defined(__GNUC__)
#define QVX_API __attribute__((visibility("default")))
#else
#define QVX_API
#endif

/* No entry lets an exception out; C++ callers may rely on it. */
#ifdef __cplusplus
#define QVX_NOEXCEPT noexcept
#else
#define QVX_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* File systems to write: the flags argument of save, export and estimate. */
#define QVX_FS_ISO9660 1
#define QVX_FS_JOLIET 2
#define QVX_FS_UDF 4

/* An image project; made by qvx_project_new or qvx_project_open, ended by
 * qvx_project_free. One thread at a time. */
typedef struct QvxProject QvxProject;

/* Called on the thread that runs the entry. text, when not null, is a status
 * line the engine has also logged, valid during the call only. A nonzero
 * result cancels: the entry then fails with -2. */
typedef int32_t (*qvx_progress_fn)(void* user, int64_t done, int64_t total, const char16_t* text);

/* One log line, valid during the call only. Called while the engine's log
 * lock is held: it must not make the engine log. */
typedef void (*qvx_log_fn)(void* user, const char16_t* line);

/* Records: natural alignment; text fields hold a NUL-terminated string cut to
 * the array length minus one. */

typedef struct QvxNode {
    int32_t id;        /* the root is 1 */
    int32_t parent;    /* 0 for the root */
    int32_t isFolder;  /* 1 folder, 0 file */
    int32_t origin;    /* 0 from the image, 1 from disk, 2 created */
    int64_t size;      /* bytes; for a folder its whole subtree */
    int64_t time;      /* 100 ns units since 1601-01-01 UTC */
    int32_t children;  /* live children */
    int32_t flags;     /* bit 0: hidden; bit 1: a folder that holds a folder */
    char16_t name[256];
} QvxNode;

typedef struct QvxProjectInfo {
    char16_t label[64];
    char16_t sourcePath[520]; /* empty for a new project */
    char16_t format[32];      /* container format of the source image */
    char16_t fileSystems[64]; /* file systems found in the source image */
    int64_t fileBytes;
    int64_t estimatedSize;    /* saved with all three file systems */
    int64_t sourceSize;
    int32_t fileCount;
    int32_t folderCount;
    int32_t modified;         /* 1 with unsaved changes */
    int32_t bootCount;
} QvxProjectInfo;

typedef struct QvxBootInfo {
    int32_t platform;           /* 0 BIOS, 1 PowerPC, 2 Mac, 0xEF UEFI */
    int32_t emulation;          /* 0 none, 1-3 floppy 1.2/1.44/2.88 MB, 4 hard disk */
    int32_t loadSegment;
    int32_t loadSectors;        /* 512-byte sectors; 0 automatic */
    int32_t patchBootInfoTable; /* 1 when the boot info table is written */
    int32_t nodeId;             /* 0 when the image is not a project file */
    int64_t size;
    char16_t source[520];       /* where the boot image comes from */
} QvxBootInfo;

typedef struct QvxOpticalDrive {
    char16_t device[64]; /* "/dev/sr0" */
    int32_t canWrite;
    int32_t hasMedia;
    int32_t blank;
    int32_t rewritable;
    int64_t capacity;    /* usable bytes of the disc */
    int64_t free;        /* bytes writable now */
    char16_t mediaType[48];
    char16_t name[128];  /* vendor and product */
} QvxOpticalDrive;

typedef struct QvxDisk {
    int32_t number;          /* the kernel's diskseq of the disk */
    int32_t removable;
    int32_t busType;         /* 7 USB, 12 SD, 13 MMC, 15 file-backed virtual */
    int32_t isProtected;     /* 1 when it must never be written */
    int64_t size;
    int32_t partitionStyle;  /* 0 MBR, 1 GPT, 2 raw */
    char16_t mounts[260];    /* mount points of its volumes, joined by "; " */
    char16_t model[128];
    char16_t device[32];     /* "/dev/sdb" */
} QvxDisk;

typedef struct QvxBurnOptions {
    int32_t speed;    /* kB/s; 0 or less for the drive's maximum */
    int32_t verify;
    int32_t eject;
    int32_t finalize;
} QvxBurnOptions;

typedef struct QvxUsbOptions {
    int32_t partitionScheme; /* 1 GPT, else MBR */
    int32_t fileSystem;      /* 0 FAT32, 1 NTFS, else exFAT */
    int32_t biosBootCode;
    int32_t reserved;        /* 0 */
    char16_t label[36];      /* empty: the project's volume label */
} QvxUsbOptions;

/* Projects */
QVX_API QvxProject* qvx_project_new(void) QVX_NOEXCEPT;
QVX_API int32_t qvx_project_open(const char16_t* path, QvxProject** project, qvx_progress_fn cb,
                                 void* user) QVX_NOEXCEPT;
QVX_API void qvx_project_free(QvxProject* project) QVX_NOEXCEPT;
QVX_API int32_t qvx_project_info(QvxProject* project, QvxProjectInfo* info) QVX_NOEXCEPT;
QVX_API int32_t qvx_project_set_label(QvxProject* project, const char16_t* label) QVX_NOEXCEPT;
QVX_API int64_t qvx_project_estimate(QvxProject* project, int32_t flags) QVX_NOEXCEPT;
QVX_API int32_t qvx_project_save(QvxProject* project, const char16_t* path, int32_t flags, qvx_progress_fn cb,
                                 void* user) QVX_NOEXCEPT;
QVX_API int32_t qvx_project_export(QvxProject* project, const char16_t* path, int32_t flags, qvx_progress_fn cb,
                                   void* user) QVX_NOEXCEPT;
QVX_API int32_t qvx_project_get(QvxProject* project, int32_t id, QvxNode* node) QVX_NOEXCEPT;
QVX_API int32_t qvx_project_list(QvxProject* project, int32_t folder, QvxNode* nodes,
                                 int32_t capacity) QVX_NOEXCEPT;
QVX_API int32_t qvx_project_find(QvxProject* project, const char16_t* path) QVX_NOEXCEPT;
QVX_API int32_t qvx_project_path_of(QvxProject* project, int32_t id, char16_t* buffer,
                                    int32_t capacity) QVX_NOEXCEPT;
QVX_API int32_t qvx_project_add_path(QvxProject* project, int32_t parent, const char16_t* disk_path,
                                     int32_t replace) QVX_NOEXCEPT;
QVX_API int32_t qvx_project_new_folder(QvxProject* project, int32_t parent, const char16_t* name) QVX_NOEXCEPT;
QVX_API int32_t qvx_project_rename(QvxProject* project, int32_t id, const char16_t* name) QVX_NOEXCEPT;
QVX_API int32_t qvx_project_delete(QvxProject* project, int32_t id) QVX_NOEXCEPT;
QVX_API int32_t qvx_project_extract(QvxProject* project, const int32_t* ids, int32_t count,
                                    const char16_t* destination, qvx_progress_fn cb, void* user) QVX_NOEXCEPT;

/* Boot entries */
QVX_API int32_t qvx_project_boot_count(QvxProject* project) QVX_NOEXCEPT;
QVX_API int32_t qvx_project_boot_entry(QvxProject* project, int32_t index, QvxBootInfo* info) QVX_NOEXCEPT;
QVX_API int32_t qvx_project_set_boot(QvxProject* project, int32_t platform, const char16_t* disk_path,
                                     int32_t node_id, int32_t emulation, int32_t load_sectors,
                                     int32_t boot_info_table) QVX_NOEXCEPT;
QVX_API int32_t qvx_project_remove_boot(QvxProject* project, int32_t index) QVX_NOEXCEPT;
QVX_API int32_t qvx_project_extract_boot(QvxProject* project, int32_t index, const char16_t* path) QVX_NOEXCEPT;

/* Image tools */
QVX_API int32_t qvx_describe(const char16_t* path, char16_t* buffer, int32_t capacity) QVX_NOEXCEPT;
QVX_API int32_t qvx_hash(const char16_t* path, char16_t* buffer, int32_t capacity, qvx_progress_fn cb,
                         void* user) QVX_NOEXCEPT;
/* format: 0 ISO, 1 BIN with a cue sheet */
QVX_API int32_t qvx_convert(const char16_t* source, const char16_t* destination, int32_t format,
                            qvx_progress_fn cb, void* user) QVX_NOEXCEPT;

/* Optical drives, named by device path */
QVX_API int32_t qvx_optical_drives(QvxOpticalDrive* drives, int32_t capacity) QVX_NOEXCEPT;
QVX_API int32_t qvx_burn(const char16_t* device, const char16_t* image_path, const QvxBurnOptions* options,
                         qvx_progress_fn cb, void* user) QVX_NOEXCEPT;
QVX_API int32_t qvx_erase(const char16_t* device, int32_t full, qvx_progress_fn cb, void* user) QVX_NOEXCEPT;
QVX_API int32_t qvx_read_disc(const char16_t* device, const char16_t* image_path, qvx_progress_fn cb,
                              void* user) QVX_NOEXCEPT;
/* close: 0 ejects, nonzero closes the tray */
QVX_API int32_t qvx_eject(const char16_t* device, int32_t close) QVX_NOEXCEPT;

/* Physical disks, named by diskseq */
QVX_API int32_t qvx_disks(QvxDisk* disks, int32_t capacity, int32_t all) QVX_NOEXCEPT;
QVX_API int32_t qvx_read_disk_image(int32_t disk, const char16_t* image_path, qvx_progress_fn cb,
                                    void* user) QVX_NOEXCEPT;
QVX_API int32_t qvx_write_disk_image(int32_t disk, const char16_t* image_path, int32_t verify,
                                     qvx_progress_fn cb, void* user) QVX_NOEXCEPT;
QVX_API int32_t qvx_make_bootable_usb(int32_t disk, QvxProject* project, const QvxUsbOptions* options,
                                      qvx_progress_fn cb, void* user) QVX_NOEXCEPT;

/* Virtual drives, named by mount point */
/* Text out: the mount point, empty when none appeared. */
QVX_API int32_t qvx_mount(const char16_t* image_path, char16_t* mount_point, int32_t capacity) QVX_NOEXCEPT;
QVX_API int32_t qvx_unmount(const char16_t* mount_point) QVX_NOEXCEPT;
/* Text out: one "<mount point>|<image path>" line per image, each ended by CR LF. */
QVX_API int32_t qvx_mounted_images(char16_t* buffer, int32_t capacity) QVX_NOEXCEPT;

/* System; these cannot fail and leave the last-error text alone. */
/* Nonzero: Vietnamese messages; 0: English. */
QVX_API void qvx_set_vietnamese(int32_t vietnamese) QVX_NOEXCEPT;
/* Process-wide; null switches the log off. */
QVX_API void qvx_set_log_callback(qvx_log_fn callback, void* user) QVX_NOEXCEPT;
/* 1 when the process runs as root, else 0. */
QVX_API int32_t qvx_is_admin(void) QVX_NOEXCEPT;
/* Always 0 here: this system has no preinstallation environment to detect. */
QVX_API int32_t qvx_is_winpe(void) QVX_NOEXCEPT;
/* The calling thread's last-error text; never null. Copy it at once. */
QVX_API const char16_t* qvx_last_error(void) QVX_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* QVX_H */
