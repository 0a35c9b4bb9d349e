// The rights of the running process, on POSIX.
#include "os_user.h"

#include <unistd.h>

namespace qvx::os {

bool effective_user_is_root() { return geteuid() == 0; }

}  // namespace qvx::os
