// The records are read by code built apart from the engine (the application,
// C programs), so their layout is fixed here to the byte.
#include "qvx.h"

#include "engine/core/log.h"
#include "engine/core/progress.h"

#include <cstddef>
#include <type_traits>

namespace {

// The engine hands these callbacks on unchanged.
static_assert(std::is_same_v<qvx_progress_fn, qvx::ProgressCallback>);
static_assert(std::is_same_v<qvx_log_fn, qvx::LogCallback>);

// The language promises only that char16_t has at least 16 bits. The text offsets below count 2
// bytes a unit, so label[64] in QvxProjectInfo takes 128.
static_assert(sizeof(char16_t) == 2);

// 40 bytes of numbers and 256 * 2 of name make 552, a multiple of 8, so no padding follows. The
// alignment of 8 comes from the int64_t fields; a target that aligns them to 4 stops the build
// here.
static_assert(sizeof(QvxNode) == 552 && alignof(QvxNode) == 8);
static_assert(offsetof(QvxNode, id) == 0);
static_assert(offsetof(QvxNode, parent) == 4);
static_assert(offsetof(QvxNode, isFolder) == 8);
static_assert(offsetof(QvxNode, origin) == 12);
// Four int32_t end at 16, already a multiple of 8. A fifth one before size would bring in 4 bytes
// of padding and move all that follows.
static_assert(offsetof(QvxNode, size) == 16);
static_assert(offsetof(QvxNode, time) == 24);
static_assert(offsetof(QvxNode, children) == 32);
static_assert(offsetof(QvxNode, flags) == 36);
static_assert(offsetof(QvxNode, name) == 40);

static_assert(sizeof(QvxProjectInfo) == 1400 && alignof(QvxProjectInfo) == 8);
static_assert(offsetof(QvxProjectInfo, label) == 0);
static_assert(offsetof(QvxProjectInfo, sourcePath) == 128);
static_assert(offsetof(QvxProjectInfo, format) == 1168);
static_assert(offsetof(QvxProjectInfo, fileSystems) == 1232);
// The texts end at 1232 + 64 * 2 = 1360, which is 170 * 8, so the first int64_t follows without a
// gap.
static_assert(offsetof(QvxProjectInfo, fileBytes) == 1360);
static_assert(offsetof(QvxProjectInfo, estimatedSize) == 1368);
static_assert(offsetof(QvxProjectInfo, sourceSize) == 1376);
static_assert(offsetof(QvxProjectInfo, fileCount) == 1384);
static_assert(offsetof(QvxProjectInfo, folderCount) == 1388);
static_assert(offsetof(QvxProjectInfo, modified) == 1392);
static_assert(offsetof(QvxProjectInfo, bootCount) == 1396);

// Six int32_t fill 24 bytes, so size needs no padding; source then adds 520 * 2 to 32 for 1072.
static_assert(sizeof(QvxBootInfo) == 1072 && alignof(QvxBootInfo) == 8);
static_assert(offsetof(QvxBootInfo, platform) == 0);
static_assert(offsetof(QvxBootInfo, emulation) == 4);
static_assert(offsetof(QvxBootInfo, loadSegment) == 8);
static_assert(offsetof(QvxBootInfo, loadSectors) == 12);
static_assert(offsetof(QvxBootInfo, patchBootInfoTable) == 16);
static_assert(offsetof(QvxBootInfo, nodeId) == 20);
static_assert(offsetof(QvxBootInfo, size) == 24);
static_assert(offsetof(QvxBootInfo, source) == 32);

// Four int32_t after device keep capacity on a multiple of 8: 128 + 16 = 144. The last text ends
// at 256 + 128 * 2 = 512.
static_assert(sizeof(QvxOpticalDrive) == 512 && alignof(QvxOpticalDrive) == 8);
static_assert(offsetof(QvxOpticalDrive, device) == 0);
static_assert(offsetof(QvxOpticalDrive, canWrite) == 128);
static_assert(offsetof(QvxOpticalDrive, hasMedia) == 132);
static_assert(offsetof(QvxOpticalDrive, blank) == 136);
static_assert(offsetof(QvxOpticalDrive, rewritable) == 140);
static_assert(offsetof(QvxOpticalDrive, capacity) == 144);
static_assert(offsetof(QvxOpticalDrive, free) == 152);
static_assert(offsetof(QvxOpticalDrive, mediaType) == 160);
static_assert(offsetof(QvxOpticalDrive, name) == 256);

// This record has padding at its end: device stops at 804 + 32 * 2 = 868, and the alignment of 8
// rounds the size up to 872.
static_assert(sizeof(QvxDisk) == 872 && alignof(QvxDisk) == 8);
static_assert(offsetof(QvxDisk, number) == 0);
static_assert(offsetof(QvxDisk, removable) == 4);
static_assert(offsetof(QvxDisk, busType) == 8);
static_assert(offsetof(QvxDisk, isProtected) == 12);
static_assert(offsetof(QvxDisk, size) == 16);
static_assert(offsetof(QvxDisk, partitionStyle) == 24);
// A char16_t array needs an alignment of only 2, so mounts starts right after partitionStyle.
static_assert(offsetof(QvxDisk, mounts) == 28);
static_assert(offsetof(QvxDisk, model) == 548);
static_assert(offsetof(QvxDisk, device) == 804);

static_assert(sizeof(QvxBurnOptions) == 16 && alignof(QvxBurnOptions) == 4);
static_assert(offsetof(QvxBurnOptions, speed) == 0);
static_assert(offsetof(QvxBurnOptions, verify) == 4);
static_assert(offsetof(QvxBurnOptions, eject) == 8);
static_assert(offsetof(QvxBurnOptions, finalize) == 12);

// Without an int64_t the alignment is 4, and 16 + 36 * 2 = 88 needs no padding.
static_assert(sizeof(QvxUsbOptions) == 88 && alignof(QvxUsbOptions) == 4);
static_assert(offsetof(QvxUsbOptions, partitionScheme) == 0);
static_assert(offsetof(QvxUsbOptions, fileSystem) == 4);
static_assert(offsetof(QvxUsbOptions, biosBootCode) == 8);
static_assert(offsetof(QvxUsbOptions, reserved) == 12);
static_assert(offsetof(QvxUsbOptions, label) == 16);

// The records are filled by zeroing and copying, and read by other
// languages' plain memory views.
static_assert(std::is_trivially_copyable_v<QvxNode> && std::is_standard_layout_v<QvxNode>);
// Trivial copying is what makes memset and memcpy on a record well defined; standard layout is
// what offsetof relies on.
static_assert(std::is_trivially_copyable_v<QvxProjectInfo> && std::is_standard_layout_v<QvxProjectInfo>);
static_assert(std::is_trivially_copyable_v<QvxBootInfo> && std::is_standard_layout_v<QvxBootInfo>);
static_assert(std::is_trivially_copyable_v<QvxOpticalDrive> && std::is_standard_layout_v<QvxOpticalDrive>);
static_assert(std::is_trivially_copyable_v<QvxDisk> && std::is_standard_layout_v<QvxDisk>);

}  // namespace
