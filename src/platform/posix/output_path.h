// How the output's name is turned into a folder and a name inside it,
// walked one component at a time from descriptors, so that no path is ever
// looked up again by name once the walk has passed it. Used by files.cpp
// only.
#pragma once

#include <sys/stat.h>

#include <string>

namespace quorvel::platform::posix {

// Whether a link with the status `link`, found in the folder with the status
// `folder`, may be followed by the running user. Linux follows every link
// unless protected_symlinks is on, and then refuses only links in sticky
// world-writable folders; the program applies a wider rule of its own, for
// root as for anyone: a link that belongs to another user (not root) who
// may write the folder that holds it is never followed, since that user
// could point it anywhere.
bool mayFollowLink(const struct stat& link, const struct stat& folder);

// Walks `path` from the current folder (or the root for an absolute path),
// following only links that mayFollowLink allows, at every hop, folders
// included. On success returns the descriptor of the folder that holds the
// final name (opened with O_PATH) and leaves that name in `name`; -1 when a
// hop cannot be walked or is a link that may not be followed, or the path
// ends in a folder.
int walkToOutput(const std::string& path, std::string& name);

}  // namespace quorvel::platform::posix
