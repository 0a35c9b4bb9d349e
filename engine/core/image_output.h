// Where a whole image file is written: the check of the target against the
// files the image is made from, the output written straight to a new file
// or beside the file it replaces, and the replacement itself.
#pragma once

#include "disk_file.h"

#include <functional>
#include <string>
#include <vector>

namespace qvx {

class ImageProject;

// The files an operation reads, by identity, so that no other name of one
// of them (a link, a second spelling) can be taken for a free target.
struct ImageInputs {
    std::vector<FileIdentity> source;  // the source image's data and image files
    std::vector<FileIdentity> others;  // disk files of the tree, boot image files

    bool is_source(const FileIdentity& id) const;
    bool is_input(const FileIdentity& id) const;
};

// Every file a save, export or extraction of the project reads.
ImageInputs collect_inputs(ImageProject& project);

enum class TargetKind {
    Free,    // missing, or a regular file nothing here reads
    Source,  // one of the source image's files
    Input,   // another file the operation reads
};

// Refuses with -3 a target that exists and is not a regular file (a link
// is looked through): a device node or a FIFO is never written to by name.
// mode_bits, when given, receives the permission bits of an existing target.
TargetKind check_target(const std::u16string& target, const ImageInputs& inputs, unsigned* mode_bits = nullptr);

// -3 for a target that is one of the operation's other inputs.
[[noreturn]] void fail_input_target(const std::u16string& target);
// -3 for a target that exists and is not a regular file.
[[noreturn]] void fail_not_regular_target(const std::u16string& target);

using WriteImage = std::function<void(DiskFile&)>;

// Creates the target and lets `write` fill it. When that throws, the file
// is closed and deleted and the same Error goes on.
void write_new_image(const std::u16string& target, const WriteImage& write);

// The name a replacement is written under before it takes the target's.
std::u16string temporary_name(const std::u16string& target);

// Writes the replacement of `target` under temporary_name, made
// exclusively (a stale regular file of that name is removed first unless it
// is one of the inputs), filled by `write`, given the mode bits and flushed
// to the device. On failure nothing of it is left. Returns its name.
std::u16string write_replacement(const std::u16string& target, const ImageInputs& inputs, unsigned mode_bits,
                                 const WriteImage& write);

// The rename the replacement uses, replaceable by tests.
struct ReplaceSeam {
    int (*rename_over)(const char* from, const char* to);  // 0 or an errno value
};
// Null restores the system's rename.
void set_replace_seam(const ReplaceSeam* seam);

// Moves `from` over `to`: up to ten tries, 100 ms after each failed one.
// Returns 0 or the errno of the last try.
int replace_file(const std::u16string& from, const std::u16string& to);

// Deletes a file the operation made; a failure leaves it.
void remove_output(const std::u16string& path);

}  // namespace qvx
