/*
 * Passes each line to one registered callback, with registration and delivery under the same
 * mutex.
 */
#include "log.h"

#include <mutex>

namespace qvx {

namespace {

struct LogSink {
    std::mutex lock;
    LogCallback callback = nullptr;
    void* user = nullptr;
};

LogSink& sink() {
    static LogSink instance;
    return instance;
}

}  // namespace

void set_log_callback(LogCallback callback, void* user) {
    LogSink& s = sink();
    std::lock_guard<std::mutex> guard(s.lock);
    s.callback = callback;
    s.user = user;
}

void log_line(const std::u16string& text) {
    LogSink& s = sink();
    // Held through the call, so once set_log_callback returns, the previous callback is no longer
    // running.
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.callback) s.callback(s.user, text.c_str());
}

}  // namespace qvx
