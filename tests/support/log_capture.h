// Collects the engine's log lines while it lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace qvx::test {

// Registers for log lines on construction and clears the callback on destruction. Copying is
// barred because the callback holds this object's address, and a mutex guards the stored lines.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::u16string> lines() const;
    bool contains(const std::u16string& part) const;

private:
    static void on_line(void* user, const char16_t* line);
    mutable std::mutex lock_;
    std::vector<std::u16string> lines_;
};

}  // namespace qvx::test
