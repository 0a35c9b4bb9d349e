// The desktop program as the build made it, for tests that start it.
#pragma once

#include <filesystem>
#include <optional>

namespace qvx::test {

// <build>/app/quorvantilexis beside this test's <build>/tests; none when
// it has not been built.
std::optional<std::filesystem::path> BuiltProgram();

}  // namespace qvx::test
