// The rules that keep replacing a file safe where other users share the
// folder or own the file: which files may be renamed over, what counts as
// the input under another name, and the folder's flush. Used by files.cpp
// only.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/platform.h"

namespace quorvel::platform::posix {

// Whether `status` is the open input's, reached by whatever path. Besides
// device and inode, a file whose inode number, size and modification time
// all equal the input's is taken for it: a second view of the same folder
// (a FUSE mirror such as bindfs) shows another device number for the same
// file.
bool isInput(const struct stat& status, const InputFile& input);

// Whether the existing file `name` in `folder` (its lstat in `status`) may
// be replaced: a regular file, not the input, one the user may write, and
// one that a sticky folder lets the user rename over. In a sticky folder
// that others may write, a file that belongs neither to the user nor to the
// folder's owner is refused, for root too: someone else planted it there.
bool mayReplace(int folder, const std::string& name, const struct stat& status,
                const InputFile& input);

// Makes a rename in `folder` durable, where the folder can be opened for
// reading; a drop-box folder cannot be, and is not flushed.
void flushFolder(int folder);

}  // namespace quorvel::platform::posix
