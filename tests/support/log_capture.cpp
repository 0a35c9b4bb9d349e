/*
 * Registers a static function with the engine's log and passes the object's address as user data,
 * so that lines reach this object's list.
 */
#include "log_capture.h"

#include "engine/core/log.h"

namespace qvx::test {

LogCapture::LogCapture() { set_log_callback(&LogCapture::on_line, this); }

LogCapture::~LogCapture() { set_log_callback(nullptr, nullptr); }

void LogCapture::on_line(void* user, const char16_t* line) {
    auto* self = static_cast<LogCapture*>(user);
    std::lock_guard<std::mutex> guard(self->lock_);
    self->lines_.emplace_back(line);
}

// Returns a copy made under the lock, so lines logged later do not change it.
std::vector<std::u16string> LogCapture::lines() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
}

bool LogCapture::contains(const std::u16string& part) const {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& l : lines_)
        if (l.find(part) != std::u16string::npos) return true;
    return false;
}

}  // namespace qvx::test
