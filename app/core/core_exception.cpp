/*
 * Builds the exception for a failed engine result and supplies two stock failure texts in the
 * current language.
 */
#include "core_exception.h"

#include "app/ui/language.h"

#include <utility>

namespace Quorvantilexis::Core {

// The parameter is moved from, so utf8_ must be made from message_. That works because message_ is
// declared before utf8_ in the class; swapping the two fields would break it.
CoreException::CoreException(int32_t code, QString message)
    : code_(code), message_(std::move(message)), utf8_(message_.toUtf8()) {}

QString OutOfMemoryText() { return L::T(QStringLiteral("Out of memory."), QStringLiteral("Không đủ bộ nhớ.")); }

QString UnexpectedErrorText() {
    return L::T(QStringLiteral("Unexpected internal error."), QStringLiteral("Lỗi nội bộ không xác định."));
}

}  // namespace Quorvantilexis::Core
