/*
 * Writes a whole image to disk while guarding the files it is made from. collect_inputs lists
 * those files by identity, and check_target compares a target with the list and tells the caller
 * which kind it is. write_new_image fills the target directly, while write_replacement fills a
 * neighbouring file that replace_file then moves over the target. Both writers go through
 * fill_or_remove, so a write that throws has its partial output deleted.
 */
#include "image_output.h"

#include "clock.h"
#include "error.h"
#include "image_project.h"
#include "paths.h"
#include "text.h"

#include <algorithm>
#include <atomic>
#include <optional>

namespace qvx {

namespace {

// The wait follows the last try too, so a rename that keeps failing takes about a second.
constexpr int kReplaceTries = 10;
constexpr uint32_t kReplaceWaitMs = 100;

const ReplaceSeam kSystemReplace{&os::rename_over};
std::atomic<const ReplaceSeam*> g_replace{&kSystemReplace};

bool contains(const std::vector<FileIdentity>& list, const FileIdentity& id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

// A path without an identity, such as a missing file, is skipped without an error.
void add_identity(std::vector<FileIdentity>& list, const std::u16string& path) {
    if (path.empty()) return;
    if (std::optional<FileIdentity> id = file_identity(path)) list.push_back(*id);
}

// Any failure gives nothing, so a missing name and one that cannot be looked up are treated alike.
std::optional<os::PathInfo> info_of(const std::u16string& path, bool follow) {
    os::PathInfo info;
    if (os::path_info(path_to_native(path).c_str(), follow, &info) != 0) return std::nullopt;
    return info;
}

// Runs `write` into an open output; when it throws, the output is closed
// and deleted before the Error goes on.
void fill_or_remove(DiskFile& out, const WriteImage& write, bool flush) {
    const std::u16string path = out.path();
    try {
        write(out);
        // Flush and close stand inside the try, so an error from either also counts as a failed
        // write and removes the file.
        if (flush) out.flush();
        out.close();
    } catch (...) {
        out.close();
        remove_output(path);
        throw;
    }
}

}  // namespace

bool ImageInputs::is_source(const FileIdentity& id) const { return contains(source, id); }

bool ImageInputs::is_input(const FileIdentity& id) const { return is_source(id) || contains(others, id); }

ImageInputs collect_inputs(ImageProject& project) {
    ImageInputs inputs;
    if (project.source) {
        // The file being read, whatever its name says now.
        inputs.source.push_back(project.source->file.identity());
        // The names may lead to other files than the open one by now, so those are protected as
        // well. Duplicates do no harm, as the list is only searched.
        add_identity(inputs.source, project.source->image_path);
        add_identity(inputs.source, project.source->data_path);
    }
    for (const ProjectNode& n : project.nodes) {
        // Slot 0 and removed nodes hold no file to read; other origins than FromDisk are not read
        // from disk_path.
        if (n.id != 0 && n.alive && !n.is_folder && n.origin == NodeOrigin::FromDisk) add_identity(inputs.others, n.disk_path);
    }
    for (const BootEntry& entry : project.boot_entries) {
        // An entry with a node is left to the loop above; node id 0 means the boot image comes
        // from its own path.
        if (entry.node_id == 0) add_identity(inputs.others, entry.disk_path);
    }
    return inputs;
}

TargetKind check_target(const std::u16string& target, const ImageInputs& inputs, unsigned* mode_bits) {
    std::optional<os::PathInfo> entry = info_of(target, false);
    if (!entry) return TargetKind::Free;
    if (entry->is_symlink) {
        entry = info_of(target, true);
        // A link to nothing is left to the creation, which never follows it.
        if (!entry) return TargetKind::Free;
    }
    if (!entry->is_regular) fail_not_regular_target(target);
    // Set before the kinds are told apart, so a caller that goes on to replace a source file has
    // the bits for write_replacement. A missing target leaves the variable untouched.
    if (mode_bits) *mode_bits = entry->mode_bits;
    // Must come before is_input, which is true for source files as well.
    if (inputs.is_source(entry->identity)) return TargetKind::Source;
    if (inputs.is_input(entry->identity)) return TargetKind::Input;
    return TargetKind::Free;
}

void fail_not_regular_target(const std::u16string& target) {
    throw_error(ErrorCode::InvalidArgument,
                localized(u"Cannot create file: ", u"Không tạo được tệp: ") + target + u"\r\n" +
                    localized(u"The name exists and is not a regular file.",
                              u"Tên này đã có và không phải là tệp thông thường."));
}

void fail_input_target(const std::u16string& target) {
    throw_error(ErrorCode::InvalidArgument,
                localized(u"The target is a file this operation reads from: ",
                          u"Đích là một tệp mà thao tác này đang đọc: ") +
                    target);
}

void write_new_image(const std::u16string& target, const WriteImage& write) {
    DiskFile out = DiskFile::create(target);
    fill_or_remove(out, write, false);
}

// Staying in the target's folder keeps the later rename within one directory: "disc.iso" is
// written as "disc.iso.qvxtmp".
std::u16string temporary_name(const std::u16string& target) { return target + u".qvxtmp"; }

std::u16string write_replacement(const std::u16string& target, const ImageInputs& inputs, unsigned mode_bits,
                                 const WriteImage& write) {
    const std::u16string temp = temporary_name(target);
    // Left behind by a save that was stopped; anything but a plain file of
    // our own is left for the exclusive creation to refuse.
    if (std::optional<os::PathInfo> stale = info_of(temp, false); stale && stale->is_regular) {
        // The leftover name may itself belong to an input, and deleting it would destroy data that
        // `write` is about to read.
        if (inputs.is_input(stale->identity)) fail_input_target(temp);
        int e = os::remove_file(path_to_native(temp).c_str());
        if (e != 0) throw_win32(localized(u"Cannot delete: ", u"Không xoá được: ") + temp, e);
    }
    DiskFile out = DiskFile::create_new(temp);
    // Done while the file is still empty, so no image data is stored before the permission bits
    // are in place.
    int e = os::set_mode_bits(out.native_handle(), mode_bits);
    if (e != 0) {
        out.close();
        remove_output(temp);
        throw_win32(localized(u"Cannot create file: ", u"Không tạo được tệp: ") + temp, e);
    }
    // Flushed before the caller renames it, so that the target's name does not come to stand for
    // data still waiting to be written.
    fill_or_remove(out, write, true);
    return temp;
}

// The pointer is stored, not the struct, so a seam must outlive its use.
void set_replace_seam(const ReplaceSeam* seam) { g_replace.store(seam ? seam : &kSystemReplace); }

// Retries on any error and leaves `from` in place on failure, so removing it is up to the caller.
int replace_file(const std::u16string& from, const std::u16string& to) {
    const std::string native_from = path_to_native(from);
    const std::string native_to = path_to_native(to);
    int e = 0;
    for (int attempt = 0; attempt < kReplaceTries; ++attempt) {
        e = g_replace.load()->rename_over(native_from.c_str(), native_to.c_str());
        if (e == 0) return 0;
        sleep_ms(kReplaceWaitMs);
    }
    return e;
}

// The result is dropped so that a failed delete does not take the place of the error being
// reported.
void remove_output(const std::u16string& path) { os::remove_file(path_to_native(path).c_str()); }

}  // namespace qvx
