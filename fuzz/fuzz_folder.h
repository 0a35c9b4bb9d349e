// A folder of the fuzz run's own for the files a target writes.
#pragma once

#include "engine/core/paths.h"
#include "engine/core/text.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace qvx::fuzz {

// Made on first use and removed with the process's temporary folder when
// the fuzzer leaves by exit(), so nothing is left behind.
inline const std::u16string& fuzz_folder() {
    struct Folder {
        std::u16string path;
        Folder() : path(private_temp_dir() + u"fuzz/") { make_dirs(path); }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path_to_native(private_temp_dir()), ignored);
        }
    };
    static const Folder made;
    return made.path;
}

}  // namespace qvx::fuzz
