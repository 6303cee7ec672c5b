#include "platform/posix/output_safety.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace quorvel::platform::posix {

namespace {

// A folder where everyone may create files and only an entry's owner, or the
// folder's, may remove or rename it: /tmp and its like.
bool isSharedStickyFolder(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

// The rule that Linux applies to links it follows itself (protected
// symlinks): in a shared sticky folder, only links of the follower's own or
// of the folder owner's are followed. The program follows output links by
// hand, so it must apply the rule itself, for root as for anyone.
bool mayFollowLink(const struct stat& link, const std::string& linkPath) {
  const uid_t user = ::geteuid();
  if (link.st_uid == user) {
    return true;
  }
  struct stat folder {};
  if (::stat(folderOf(linkPath).c_str(), &folder) != 0) {
    return false;
  }
  return !isSharedStickyFolder(folder) || folder.st_uid == link.st_uid;
}

// The sticky bit's rule for renaming over an entry: only the entry's owner,
// the folder's owner or root may.
bool stickyFolderLetsReplace(const struct stat& folder, const struct stat& file) {
  const uid_t user = ::geteuid();
  return (folder.st_mode & S_ISVTX) == 0 || user == 0 || file.st_uid == user ||
         folder.st_uid == user;
}

mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool resolveLinks(std::string& path, struct stat& status, bool& exists) {
  constexpr int kMaxLinks = 40;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    if (::lstat(path.c_str(), &status) != 0) {
      exists = false;
      return errno == ENOENT;
    }
    if (!S_ISLNK(status.st_mode)) {
      exists = true;
      return true;
    }
    if (!mayFollowLink(status, path)) {
      return false;
    }
    std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
      return false;
    }
    target.resize(static_cast<std::size_t>(length));
    if (target.front() != '/') {
      target.insert(0, folderOf(path) + "/");
    }
    path = target;
  }
  return false;
}

int openFolderForChanges(const std::string& path) {
#if defined(O_PATH)
  // Enough for openat, renameat and unlinkat, and needs no read permission.
  constexpr int kAccess = O_PATH;
#elif defined(O_SEARCH)
  constexpr int kAccess = O_SEARCH;
#else
  constexpr int kAccess = O_RDONLY;
#endif
  return ::open(path.c_str(), kAccess | O_DIRECTORY | O_CLOEXEC);
}

bool mayReplace(int folder, const std::string& destination, const struct stat& status,
                const FileIdentity& input) {
  const bool sameAsInput = static_cast<std::uint64_t>(status.st_dev) == input.device &&
                           static_cast<std::uint64_t>(status.st_ino) == input.index;
  if (!S_ISREG(status.st_mode) || sameAsInput) {
    return false;
  }
  // A file that a plain open could not write is not replaced either.
  if (::faccessat(AT_FDCWD, destination.c_str(), W_OK, AT_EACCESS) != 0) {
    return false;
  }
  // Found now rather than by the rename, after the whole output is written.
  struct stat folderStatus {};
  return ::fstat(folder, &folderStatus) == 0 && stickyFolderLetsReplace(folderStatus, status);
}

void chooseFinalAttributes(PendingOutput& output, bool exists, const struct stat& existing,
                           std::uint32_t inputPermissions) {
  if (!exists) {
    // As cp gives a copy: the input's permissions, less the umask, and never
    // setuid, setgid or sticky.
    output.finalMode = inputPermissions & 0777U & ~static_cast<std::uint32_t>(currentUmask());
    output.finalOwner = -1;
    output.finalGroup = -1;
    return;
  }
  // Set-user-ID and set-group-ID are never carried over: they would turn
  // another user's program into one that runs as the user who replaced it.
  output.finalMode = static_cast<std::uint32_t>(existing.st_mode) & 01777U;
  output.finalOwner = ::geteuid() == 0 ? static_cast<std::int64_t>(existing.st_uid) : -1;
  output.finalGroup = static_cast<std::int64_t>(existing.st_gid);
}

bool applyFinalAttributes(const PendingOutput& output, int descriptor) {
  struct stat current {};
  if (::fstat(descriptor, &current) != 0) {
    return false;
  }
  const bool ownerDiffers =
      output.finalOwner >= 0 && static_cast<std::int64_t>(current.st_uid) != output.finalOwner;
  const bool groupDiffers =
      output.finalGroup >= 0 && static_cast<std::int64_t>(current.st_gid) != output.finalGroup;
  if (ownerDiffers || groupDiffers) {
    // Root may give the file to anyone; another user only to a group they
    // belong to. Where the system refuses, the file stays the user's own,
    // with the owner and group a new file would have had. (A named result:
    // glibc's fortified headers refuse a cast to void.)
    [[maybe_unused]] const int refused = ::fchown(
        descriptor, ownerDiffers ? static_cast<uid_t>(output.finalOwner) : static_cast<uid_t>(-1),
        groupDiffers ? static_cast<gid_t>(output.finalGroup) : static_cast<gid_t>(-1));
  }
  // After the owner, since a change of owner may clear mode bits.
  return ::fchmod(descriptor, static_cast<mode_t>(output.finalMode)) == 0;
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
