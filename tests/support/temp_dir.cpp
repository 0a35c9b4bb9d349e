/*
 * Creates a uniquely named scratch folder per object and deletes it on destruction, with helpers
 * around it that convert paths, write and read whole files, and generate repeatable content.
 * Failures to create, write or read throw, while cleanup swallows its errors.
 */
#include "temp_dir.h"

#include "engine/core/text.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace qvx::test {

TempDir::TempDir() {
    // mkdtemp overwrites the X characters in place, so it gets a mutable string and path_ is taken
    // from it afterwards.
    std::string templ = (std::filesystem::temp_directory_path() / "qvx-test-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests make read-only folders now and then; give write access back first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Runs before increment() descends into the folder, so its contents become listable in
        // time. Links are skipped because the permission change would reach their target.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

std::u16string TempDir::u16(const std::string& name) const {
    return test::u16(name.empty() ? path_ : path_ / name);
}

std::u16string u16(const std::filesystem::path& path) { return qvx::native_to_path(path.native()); }

void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_file(const std::filesystem::path& path, const std::string& text) {
    write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    // In blocks: a byte at a time through stream iterators takes seconds
    // for a few megabytes in a sanitized build.
    std::vector<uint8_t> bytes;
    char block[65536];
    // The last, short read fails yet still delivers bytes: 70000 bytes come as 65536, then 4464,
    // then gcount() is 0.
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        bytes.insert(bytes.end(), block, block + in.gcount());
    }
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    return bytes;
}

std::vector<uint8_t> pattern_bytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    // The + 1 keeps seed 0 from starting at zero, a state these shifts could never leave.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<uint8_t>(x);
    }
    return bytes;
}

}  // namespace qvx::test
