// The rights of the running process, on POSIX.
#pragma once

namespace qvx::os {

// True when the effective user is root, the one user the system lets at raw
// disks and drives.
bool effective_user_is_root();

}  // namespace qvx::os
