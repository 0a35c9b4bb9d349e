// The program's command line, read as the system's bytes before Qt sees
// it (Qt takes some options out of the list it is given).
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace Quorvantilexis {

struct CommandLine {
    // "--no-screenfit" or "--screenshot", in any case.
    bool noScreenFit = false;
    // The last argument that names an existing file (not a folder) and does
    // not begin with two hyphens, made absolute.
    std::optional<QString> startupFile;
    // "--report-ready": started by an elevated restart, which waits for the
    // line this instance writes once its window is up.
    bool reportReady = false;
};

inline constexpr const char* kReportReadyOption = "--report-ready";

// args[0] is the program and is not an argument.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The engine's lossless form of a path: UTF-8 as it stands, and every byte
// that is not part of valid UTF-8 as U+DC80 plus the byte, so that any name
// the system gives can be handed back to it unchanged.
QString PathFromNative(std::string_view bytes);
std::string PathToNative(const QString& path);

}  // namespace Quorvantilexis
