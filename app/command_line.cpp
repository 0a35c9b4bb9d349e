#include "command_line.h"

#include <filesystem>
#include <system_error>

namespace Quorvantilexis {
namespace {

// The length of the well-formed UTF-8 sequence at the start of the bytes,
// or 0: no overlong forms, no surrogates, nothing above U+10FFFF.
size_t SequenceLength(std::string_view bytes) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (bytes.size() < length || at(1) < low || at(1) > high) return 0;
    for (size_t k = 2; k < length; ++k) {
        if ((at(k) & 0xC0) != 0x80) return 0;
    }
    return length;
}

bool IsOption(std::string_view argument, std::string_view option) {
    if (argument.size() != option.size()) return false;
    for (size_t i = 0; i < argument.size(); ++i) {
        char c = argument[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != option[i]) return false;
    }
    return true;
}

// The absolute form of a path, without its "." parts; ".." stays, since a
// link before it decides where it leads.
std::filesystem::path Absolute(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    if (error) return path;
    std::filesystem::path clean;
    for (const auto& part : full) {
        if (part != ".") clean /= part;
    }
    return clean;
}

}  // namespace

QString PathFromNative(std::string_view bytes) {
    QString path;
    path.reserve(static_cast<qsizetype>(bytes.size()));
    size_t i = 0;
    while (i < bytes.size()) {
        const size_t length = SequenceLength(bytes.substr(i));
        if (length == 0) {
            path.append(QChar(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[i]))));
            ++i;
            continue;
        }
        path.append(QString::fromUtf8(bytes.data() + i, static_cast<qsizetype>(length)));
        i += length;
    }
    return path;
}

std::string PathToNative(const QString& path) {
    std::string bytes;
    qsizetype start = 0;
    const auto flush = [&](qsizetype end) {
        if (end > start) bytes += path.mid(start, end - start).toStdString();
    };
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
        if (unit >= 0xDC80 && unit <= 0xDCFF && !(i > 0 && path[i - 1].isHighSurrogate())) {
            flush(i);
            bytes.push_back(static_cast<char>(unit - 0xDC00));
            start = i + 1;
        }
    }
    flush(path.size());
    return bytes;
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    for (int i = 1; argv && i < argc; ++i) {
        if (!argv[i]) continue;
        const std::string_view argument(argv[i]);
        if (IsOption(argument, "--screenshot") || IsOption(argument, "--no-screenfit")) {
            line.noScreenFit = true;
            continue;
        }
        if (argument == kReportReadyOption) {
            line.reportReady = true;
            continue;
        }
        if (argument.empty() || argument.substr(0, 2) == "--") continue;
        std::error_code error;
        const std::filesystem::path path{std::string(argument)};
        const auto status = std::filesystem::status(path, error);
        if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) continue;
        line.startupFile = PathFromNative(Absolute(path).native());
    }
    return line;
}

}  // namespace Quorvantilexis
