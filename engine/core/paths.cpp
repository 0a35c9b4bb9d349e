/*
 * Answers questions about disk paths and makes folders. The split and join helpers work on the
 * UTF-16 text alone, while whatever asks the system converts names with path_to_native and
 * native_to_path at the border. The file tests share info_of and report trouble as "no"; make_dirs
 * and private_temp_dir throw through fail_folder instead. The private folder is static state of
 * the process, guarded by a mutex.
 */
#include "paths.h"

#include "error.h"
#include "text.h"

#include "../platform/os_private_mount.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace qvx {

namespace {

// A lookup that fails for another reason than a missing file gives nullopt too, so is_dir and
// is_file can both be false for a name that exists.
std::optional<os::PathInfo> info_of(const std::u16string& path) {
    os::PathInfo info;
    if (path.empty() || os::path_info(path_to_native(path).c_str(), true, &info) != 0) return std::nullopt;
    return info;
}

[[noreturn]] void fail_folder(const std::u16string& path, int e) {
    throw_win32(localized(u"Cannot create folder: ", u"Không tạo được thư mục: ") + path, e);
}

}  // namespace

bool is_dir(const std::u16string& path) {
    auto info = info_of(path);
    return info && info->is_dir;
}

bool is_file(const std::u16string& path) {
    auto info = info_of(path);
    return info && !info->is_dir;
}

void make_dirs(const std::u16string& path) {
    if (path.empty() || is_dir(path)) return;
    std::u16string parent = path_parent(path);
    // Works from the top down: "/a/b" first makes "/a", whose own parent is empty and ends the
    // recursion.
    if (!parent.empty() && parent != path) make_dirs(parent);
    int e = os::make_dir(path_to_native(path).c_str());
    if (e == 0) return;
    // Someone else may have made the folder since the test above. "/a/b/" also lands here, because
    // its parent "/a/b" is the same folder and was just made.
    if (e == EEXIST && is_dir(path)) return;
    fail_folder(path, e);
}

std::u16string path_parent(const std::u16string& path) {
    size_t slash = path.rfind(u'/');
    if (slash == std::u16string::npos) return {};
    return path.substr(0, slash);
}

std::u16string path_file_name(const std::u16string& path) {
    // Trailing slashes do not count: "/a/b//" gives "b". A lone "/" is kept by the size test and
    // gives an empty name.
    std::u16string trimmed = path;
    while (trimmed.size() >= 2 && trimmed.back() == u'/') trimmed.pop_back();
    size_t slash = trimmed.rfind(u'/');
    if (slash == std::u16string::npos) return trimmed;
    return trimmed.substr(slash + 1);
}

std::u16string path_ext_lower(const std::u16string& path) {
    std::u16string name = path_file_name(path);
    size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos) return {};
    return to_lower(name.substr(dot));
}

std::u16string path_join(const std::u16string& folder, const std::u16string& name) {
    if (folder.empty()) return name;
    if (folder.back() == u'/') return folder + name;
    return folder + u'/' + name;
}

std::u16string absolute_path(const std::u16string& path) {
    if (path.empty()) return {};
    std::u16string full = path;
    if (path[0] != u'/') {
        std::string cwd = os::current_dir();
        // Without a current folder the path comes back unchanged, still relative.
        if (cwd.empty()) return path;
        full = path_join(native_to_path(cwd), path);
    }
    std::vector<std::u16string> parts;
    size_t i = 0;
    while (i <= full.size()) {
        size_t next = full.find(u'/', i);
        if (next == std::u16string::npos) next = full.size();
        std::u16string part = full.substr(i, next - i);
        if (part == u"..") {
            // A ".." above the root is dropped, as "/.." is "/" itself.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(std::move(part));
        }
        i = next + 1;
    }
    std::u16string result;
    for (const std::u16string& p : parts) result += u'/' + p;
    // A trailing slash survives: "/a/./b/../c/" becomes "/a/c/". With no parts left the result is
    // "/".
    if (result.empty() || (full.size() > 1 && full.back() == u'/')) result += u'/';
    return result;
}

std::u16string temp_dir() { return native_to_path(os::temp_root()); }

namespace {

// The folder goes when the process ends normally, if it is empty by then:
// a run leaves nothing in the temporary folder, while anything still inside
// (a mount that would not go) stays where it can be found.
void remove_at_exit_when_empty(const std::string& folder) {
    static std::string* last_made = nullptr;
    if (last_made) {
        *last_made = folder;
        return;
    }
    // Never freed, so the exit handler can still read it whatever static objects are gone by then.
    last_made = new std::string(folder);
    std::atexit([] { os::remove_dir(*last_made); });
}

}  // namespace

std::u16string private_temp_dir() {
    static std::mutex lock;
    static std::u16string made;
    std::lock_guard<std::mutex> guard(lock);
    // A folder deleted while the process runs is replaced by a new one.
    if (made.empty() || !is_dir(made)) {
        std::string folder;
        int e = os::make_private_dir(os::temp_root() + "Quorvantilexis-", &folder);
        if (e != 0) fail_folder(temp_dir() + u"Quorvantilexis-", e);
        remove_at_exit_when_empty(folder);
        made = native_to_path(folder) + u'/';
    }
    return made;
}

std::optional<FileIdentity> file_identity(const std::u16string& path) {
    auto info = info_of(path);
    if (!info) return std::nullopt;
    return info->identity;
}

}  // namespace qvx
