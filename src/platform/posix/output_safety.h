// The rules that keep replacing a file safe where other users share the
// folder or own the file: which files may be renamed over, a file's state
// as stat gives it, and the folder's flush. Used by posix/ only.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/platform.h"

namespace quorvel::platform::posix {

// The identity, size and modification time (in nanoseconds) in `status`.
FileState stateOf(const struct stat& status);

// Whether the existing file `name` in `folder` (its lstat in `status`) may
// be replaced: a regular file, not the input (by sameFile), one the user may write, and
// one that a sticky folder lets the user rename over. In a sticky folder
// that others may write, a file that belongs neither to the user nor to the
// folder's owner is refused, for root too: someone else planted it there.
bool mayReplace(int folder, const std::string& name, const struct stat& status,
                const FileState& input);

// Makes a rename in `folder` durable, where the folder can be opened for
// reading; a drop-box folder cannot be, and is not flushed.
void flushFolder(int folder);

}  // namespace quorvel::platform::posix
