/*
 * Looks for the program relative to the running test's own folder, so a QCoreApplication must
 * exist before the call.
 */
#include "tests/support/app/built_program.h"

#include <QCoreApplication>

#include <system_error>

namespace qvx::test {

std::optional<std::filesystem::path> BuiltProgram() {
    const std::filesystem::path program =
        std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / ".." / "app" / "quorvantilexis";
    std::error_code error;
    // canonical fails for a path that does not exist, which covers a program not built.
    const auto found = std::filesystem::canonical(program, error);
    if (error) return std::nullopt;
    return found;
}

}  // namespace qvx::test
