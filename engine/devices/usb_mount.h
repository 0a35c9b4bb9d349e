// The new partition mounted for a moment on a private folder of ours, so
// that the files can be copied onto it: the kernel's driver where it has
// one, else the file system's FUSE program as our own foreground child.
#pragma once

#include "../core/process.h"
#include "usb_tools.h"

#include <string>

namespace qvx {

class PrivateMount {
public:
    PrivateMount() = default;
    // Unmounts and reaps what close() did not get to, without throwing: the
    // path of a failure or a cancel.
    ~PrivateMount();
    PrivateMount(PrivateMount&& other) noexcept;
    PrivateMount& operator=(PrivateMount&& other) noexcept;
    PrivateMount(const PrivateMount&) = delete;
    PrivateMount& operator=(const PrivateMount&) = delete;

    // Counts as mounted only once the mount shows in the mount table.
    static PrivateMount mount(const std::u16string& device, UsbFileSystem fs);

    const std::u16string& folder() const { return folder_; }
    bool through_fuse() const { return fuse_; }

    // Unmounts, waits for the helper and checks its exit status, removes
    // the folder. Any failure on the way is an error: a FUSE program that
    // did not end cleanly may not have written everything.
    void close();

private:
    void tear_down() noexcept;

    std::u16string folder_;
    std::string native_folder_;  // resolved, as the mount table lists it
    bool mounted_ = false;
    bool fuse_ = false;
    ChildProcess helper_;
};

}  // namespace qvx
