#include "core_exception.h"

#include <utility>

namespace Quorvantilexis::Core {

CoreException::CoreException(int32_t code, QString message)
    : code_(code), message_(std::move(message)), utf8_(message_.toUtf8()) {}

}  // namespace Quorvantilexis::Core
