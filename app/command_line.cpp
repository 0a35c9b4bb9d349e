/*
 * Reads the raw argument array into a CommandLine and converts paths between the system's bytes
 * and QString in both directions. Each argument is matched against the options first, and only
 * what is left is looked up on disk as a possible startup file. A file that is found is made
 * absolute and then decoded to a QString. The two conversions mirror each other through one escape
 * range, U+DC80 to U+DCFF, so a change to one needs the same change in the other.
 */
#include "command_line.h"

#include <filesystem>
#include <system_error>

namespace Quorvantilexis {
namespace {

// The length of the well-formed UTF-8 sequence at the start of the bytes,
// or 0: no overlong forms, no surrogates, nothing above U+10FFFF.
size_t SequenceLength(std::string_view bytes) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    // The bytes must not be empty, since the first one is read unchecked; the caller's loop
    // condition ensures this.
    const unsigned char lead = at(0);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    // 0xC0 and 0xC1 could only start overlong forms, and 0x80 to 0xBF only continue a sequence, so
    // these leads fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        // F4 90 80 80 would decode to 0x110000, one past the last code point, so the second byte
        // stops at 0x8F.
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The size is tested first: length is at least 2 here, so at(1) is read only when that byte
    // exists.
    if (bytes.size() < length || at(1) < low || at(1) > high) return 0;
    for (size_t k = 2; k < length; ++k) {
        if ((at(k) & 0xC0) != 0x80) return 0;
    }
    return length;
}

// Only the argument is folded to lower case, and only in ASCII, so the option must be passed in
// lower case or it can never match.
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
    // Without a current folder to build on, the path goes back as it was given, "." parts
    // included.
    if (error) return path;
    std::filesystem::path clean;
    for (const auto& part : full) {
        // With /home as the current folder, "./a/../b.iso" becomes "/home/a/../b.iso".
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
            // Just one byte is escaped and the scan resumes at the next. E2 41 gives U+DCE2 and
            // then "A", so a broken sequence does not swallow the valid bytes after it.
            path.append(QChar(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[i]))));
            ++i;
            continue;
        }
        // Decoded here, not by Qt: its decoder drops a U+FEFF it takes for
        // a byte-order mark, and a name may well begin with one.
        static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
        // The mask strips the length marker from the lead, and each further byte adds six bits: E2
        // 82 AC gives 0x2, then 0x82, then 0x20AC.
        char32_t cp = static_cast<unsigned char>(bytes[i]) & kLeadBits[length];
        for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        if (cp < 0x10000) {
            path.append(QChar(static_cast<char16_t>(cp)));
        } else {
            path.append(QChar(QChar::highSurrogate(cp)));
            path.append(QChar(QChar::lowSurrogate(cp)));
        }
        i += length;
    }
    return path;
}

std::string PathToNative(const QString& path) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(path.size()));
    const auto put = [&bytes](char32_t cp) {
        if (cp < 0x80) {
            bytes.push_back(static_cast<char>(cp));
            return;
        }
        // The number of bytes after the lead. For U+20AC it is 2: the lead is 0xE0 | 0x2 = 0xE2,
        // and the loop then adds 0x82 and 0xAC.
        const int tail = cp < 0x800 ? 1 : cp < 0x10000 ? 2 : 3;
        static constexpr unsigned char kLead[] = {0, 0xC0, 0xE0, 0xF0};
        bytes.push_back(static_cast<char>(kLead[tail] | (cp >> (6 * tail))));
        for (int k = tail - 1; k >= 0; --k) bytes.push_back(static_cast<char>(0x80 | ((cp >> (6 * k)) & 0x3F)));
    };
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar unit = path[i];
        // Real pairs must be tested before the escape range, because the low half of a pair can
        // itself lie between U+DC80 and U+DCFF and would otherwise be written as a raw byte.
        if (unit.isHighSurrogate() && i + 1 < path.size() && path[i + 1].isLowSurrogate()) {
            put(QChar::surrogateToUcs4(unit, path[i + 1]));
            ++i;
        } else if (unit.unicode() >= 0xDC80 && unit.unicode() <= 0xDCFF) {
            bytes.push_back(static_cast<char>(unit.unicode() - 0xDC00));
        } else if (unit.isSurrogate()) {
            put(0xFFFD);  // a lone half stands for no character
        } else {
            put(unit.unicode());
        }
    }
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
        // Unlike the two options above, this one must match exactly, case included.
        if (argument == kReportReadyOption) {
            line.reportReady = true;
            continue;
        }
        // A file whose name begins with two hyphens can still be given as "./--name". A single
        // hyphen is not filtered, so such an argument is tried as a file.
        if (argument.empty() || argument.substr(0, 2) == "--") continue;
        std::error_code error;
        const std::filesystem::path path{std::string(argument)};
        // The overload with an error code does not throw, so an unreadable or malformed path is
        // merely skipped. Links are followed, so a link to a folder counts as a folder.
        const auto status = std::filesystem::status(path, error);
        if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) continue;
        // A later match overwrites an earlier one.
        line.startupFile = PathFromNative(Absolute(path).native());
    }
    return line;
}

}  // namespace Quorvantilexis
