// What the finished output takes on: mode, owner, group, access ACL and
// user.* extended attributes, and in which order they are given so that no
// other user ever owns a complete output that is not yet in place. Used by
// files.cpp only.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "platform/platform.h"

namespace quorvel::platform::posix {

// Records in `output` the attributes of a new file: the input's permission
// bits less the umask, the running user's owner and group.
void chooseNewFileAttributes(PendingOutput& output, std::uint32_t inputPermissions);

// Records in `output` the attributes of the existing file open as
// `existing` (its status in `status`): its mode without setuid and setgid,
// owner and group, its access ACL and user.* attributes. Never security.*,
// trusted.* or a default ACL: a file capability, like setuid, must not pass
// to a file that someone else writes. False when they cannot be read.
bool chooseReplacedFileAttributes(PendingOutput& output, int existing, const struct stat& status);

// Gives the open temporary file the recorded group, as far as the system
// lets the user, then the recorded mode, ACL and attributes. A file system
// that keeps no modes, ACLs or extended attributes is no failure. False when
// one of them could not be set.
bool applyAttributesBeforeCommit(const PendingOutput& output, int descriptor);

// Gives the committed file its recorded owner (root only), now that it is in
// place: until then it was root's own.
void applyOwnerAfterCommit(const PendingOutput& output, int descriptor);

}  // namespace quorvel::platform::posix
