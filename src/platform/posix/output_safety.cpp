#include "platform/posix/output_safety.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

namespace quorvel::platform::posix {

namespace {

// The sticky bit's rule for renaming over an entry: only the entry's owner,
// the folder's owner or root may.
bool stickyFolderLetsReplace(const struct stat& folder, const struct stat& file) {
  const uid_t user = ::geteuid();
  return (folder.st_mode & S_ISVTX) == 0 || user == 0 || file.st_uid == user ||
         folder.st_uid == user;
}

// Linux's protected_regular rule at its strictest, which it applies to
// opens that create and the program applies to its rename too: in a sticky
// folder that others may write, a file that belongs neither to the user
// nor to the folder's owner was put there by someone else, who could read
// whatever is written to it once it is theirs.
bool plantedInSharedStickyFolder(const struct stat& folder, const struct stat& file) {
  const bool shared = (folder.st_mode & (S_IWOTH | S_IWGRP)) != 0;
  return (folder.st_mode & S_ISVTX) != 0 && shared && file.st_uid != ::geteuid() &&
         file.st_uid != folder.st_uid;
}

}  // namespace

FileState stateOf(const struct stat& status) {
  constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
  return {{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)},
          status.st_size,
          static_cast<std::int64_t>(status.st_mtim.tv_sec) * kNanosecondsPerSecond +
              status.st_mtim.tv_nsec};
}

bool mayReplace(int folder, const std::string& name, const struct stat& status,
                const FileState& input) {
  if (!S_ISREG(status.st_mode) || sameFile(input, stateOf(status))) {
    return false;
  }
  // A file that a plain open could not write is not replaced either.
  if (::faccessat(folder, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  // Found now rather than by the rename, after the whole output is written.
  struct stat folderStatus {};
  return ::fstat(folder, &folderStatus) == 0 && stickyFolderLetsReplace(folderStatus, status) &&
         !plantedInSharedStickyFolder(folderStatus, status);
}

void flushFolder(int folder) {
  const int readable = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0) {
    return;
  }
  // The output is complete and in place already, so a folder that cannot
  // be synced is no failure of the run.
  (void)::fsync(readable);
  // Nothing was written through it; a close interrupted by a signal must
  // not be repeated on Linux.
  (void)::close(readable);
}

}  // namespace quorvel::platform::posix

namespace quorvel::platform {

bool sameFile(const FileState& input, const FileState& candidate) {
  const bool sameInode = candidate.identity.index == input.identity.index;
  if (sameInode && candidate.identity.device == input.identity.device) {
    return true;
  }
  // A second view shows another device number; refusing an unrelated file
  // that merely looks the same (a snapshot's copy) loses nothing.
  return sameInode && candidate.size == input.size && candidate.modified == input.modified;
}

}  // namespace quorvel::platform
