// The engine's one process-wide log sink.
#pragma once

#include <string>

namespace qvx {

// Same shape as the interface's log callback: user pointer, one line.
using LogCallback = void (*)(void* user, const char16_t* line);

void set_log_callback(LogCallback callback, void* user);
// Lines from several threads reach the callback one at a time, in the order
// they took the lock. The callback must not log through the engine.
void log_line(const std::u16string& text);

}  // namespace qvx
