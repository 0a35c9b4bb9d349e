// A folder of the test's own, removed with everything in it at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qvx::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // The engine's form of a path inside the folder.
    std::u16string u16(const std::string& name = "") const;

private:
    std::filesystem::path path_;
};

// A test fixture that gives every test a fresh TempDir as `tmp`.
class TempDirTest : public ::testing::Test {
protected:
    TempDir tmp;
};

std::u16string u16(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
void write_file(const std::filesystem::path& path, const std::string& text);
std::vector<uint8_t> read_file(const std::filesystem::path& path);
// Deterministic bytes that differ from one offset to the next.
std::vector<uint8_t> pattern_bytes(size_t count, uint32_t seed = 1);

}  // namespace qvx::test
