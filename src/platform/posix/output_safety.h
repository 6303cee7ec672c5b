// The rules that keep replacing a file safe where other users share the
// folder or own the file: which links may be followed, which files may be
// renamed over, and what owner, group and mode the finished output takes.
// Used by files.cpp only.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/platform.h"

namespace quorvel::platform::posix {

// The folder part of `path` ("." when it has none) and the name after it.
std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);

// Follows symbolic links from `path` to the file that a plain open would
// write, leaving `status` as that file's lstat and `exists` false when
// nothing is there yet. Returns false when the chain cannot be followed, or
// when a hop is a link that the system would not follow either: one in a
// sticky world-writable folder that belongs neither to the running user nor
// to the folder's owner.
bool resolveLinks(std::string& path, struct stat& status, bool& exists);

// Opens `path` as a handle for creating, renaming and removing entries in
// it. Needs search and write permission there, not read permission, so that
// drop-box folders (mode 0733) work. -1 on failure.
int openFolderForChanges(const std::string& path);

// Whether the existing file `name` in `folder` (its lstat in `status`) may
// be replaced: a regular file, not the input, one the user may write, and
// one that a sticky folder lets the user rename over.
bool mayReplace(int folder, const std::string& name, const struct stat& status,
                const FileIdentity& input);

// Records in `output` the mode, owner and group the finished file takes:
// those of the existing destination (without setuid and setgid), or, for a
// new file, the input's permission bits less the umask.
void chooseFinalAttributes(PendingOutput& output, bool exists, const struct stat& existing,
                           std::uint32_t inputPermissions);

// Gives the open temporary file the recorded owner and group, as far as the
// system lets the user, then the recorded mode. False when the mode cannot
// be set.
bool applyFinalAttributes(const PendingOutput& output, int descriptor);

// Makes a rename in `folder` durable, where the folder can be opened for
// reading; a drop-box folder cannot be, and is not flushed.
void flushFolder(int folder);

}  // namespace quorvel::platform::posix
