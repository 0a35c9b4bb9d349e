#include "process.h"

#include "error.h"
#include "format.h"
#include "log.h"
#include "text.h"

#include "../platform/os_process.h"

namespace qvx {

namespace {

// The command as a person would type it, for the log and for messages.
std::u16string command_text(const std::u16string& program, const std::vector<std::u16string>& args) {
    auto quoted = [](const std::u16string& a) {
        if (!a.empty() && a.find_first_of(u" \t\"'") == std::u16string::npos) return a;
        std::u16string q = u"\"";
        for (char16_t c : a) {
            if (c == u'"' || c == u'\\') q += u'\\';
            q += c;
        }
        return q + u"\"";
    };
    std::u16string text = quoted(program);
    for (const std::u16string& a : args) {
        text += u' ';
        text += quoted(a);
    }
    return text;
}

}  // namespace

uint32_t run_process(const std::u16string& program, const std::vector<std::u16string>& args,
                     std::u16string& output, uint32_t timeout_ms) {
    output.clear();
    std::u16string command = command_text(program, args);
    log_line(u"> " + command);
    std::vector<std::string> native_args;
    native_args.reserve(args.size());
    for (const std::u16string& a : args) native_args.push_back(path_to_native(a));
    os::ProcessResult result;
    int e = os::run_captured(path_to_native(program), native_args, timeout_ms, &result);
    if (e != 0) throw_win32(localized(u"Cannot start: ", u"Không chạy được: ") + command, e);
    output = utf8_to_wide(result.output);
    size_t start = 0;
    while (start <= output.size()) {
        size_t end = output.find(u'\n', start);
        if (end == std::u16string::npos) end = output.size();
        std::u16string line = trim_spaces(std::u16string_view(output).substr(start, end - start));
        if (!line.empty()) log_line(u"  " + line);
        start = end + 1;
    }
    uint32_t code = static_cast<uint32_t>(result.exit_code);
    log_line(format_text(u"  exit code %u", code));
    return code;
}

}  // namespace qvx
