// A test folder's paths in the form the program's code takes them.
#pragma once

#include <QString>

#include <filesystem>

namespace qvx::test {

inline QString ToQ(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

}  // namespace qvx::test
