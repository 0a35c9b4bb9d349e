// The exception that stands for a negative engine result.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <exception>

namespace Quorvantilexis::Core {

class CoreException : public std::exception {
public:
    // The engine's code (negative) and its last-error text at the failure.
    CoreException(int32_t code, QString message);

    int32_t Code() const noexcept { return code_; }
    const QString& Message() const noexcept { return message_; }
    // The job was cancelled through its progress callback.
    bool Cancelled() const noexcept { return code_ == -2; }
    // The message as UTF-8.
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    int32_t code_;
    QString message_;
    QByteArray utf8_;
};

// The engine's words, in the current language, for the failures that bring
// no text of their own, so the program says them as the engine does.
QString OutOfMemoryText();
QString UnexpectedErrorText();

}  // namespace Quorvantilexis::Core
