#include "platform/posix/output_path.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <deque>
#include <vector>

#include "platform/posix/descriptor.h"

namespace quorvel::platform::posix {

namespace {

// Whether `user` belongs to `group`; true when the user's groups cannot be
// found out, since a link is then safer left alone.
bool inGroup(uid_t user, gid_t group) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  constexpr long kFallbackSize = 16384;
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : kFallbackSize));
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return true;
  }
  if (entry.pw_gid == group) {
    return true;
  }
  std::vector<gid_t> groups(64);
  for (;;) {
    int count = static_cast<int>(groups.size());
    const int listed = ::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count);
    if (listed >= 0) {
      groups.resize(static_cast<std::size_t>(listed));
      break;
    }
    if (count <= static_cast<int>(groups.size())) {
      return true;
    }
    groups.resize(static_cast<std::size_t>(count));
  }
  return std::ranges::find(groups, group) != groups.end();
}

// Whether `user` may change the entries of a folder with the status
// `folder`. Its owner always may, since they can give themselves the
// permission. Access granted by an ACL on the folder is not looked at.
bool mayWriteFolder(uid_t user, const struct stat& folder) {
  if (folder.st_uid == user || (folder.st_mode & S_IWOTH) != 0) {
    return true;
  }
  return (folder.st_mode & S_IWGRP) != 0 && inGroup(user, folder.st_gid);
}

// A descriptor closed when it goes out of scope, unless released.
class Held {
 public:
  explicit Held(int opened) : descriptor(opened) {}
  ~Held() {
    if (descriptor >= 0) {
      closeDescriptor(descriptor);
    }
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  Held(Held&&) = delete;
  Held& operator=(Held&&) = delete;

  [[nodiscard]] int get() const { return descriptor; }
  void reset(int replacement) {
    if (descriptor >= 0) {
      closeDescriptor(descriptor);
    }
    descriptor = replacement;
  }
  int release() {
    const int kept = descriptor;
    descriptor = -1;
    return kept;
  }

 private:
  int descriptor;
};

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The components of `path` in front of `parts`, empty ones dropped.
void prependComponents(const std::string& path, std::deque<std::string>& parts) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start) {
      components.push_back(path.substr(start, end - start));
    }
    if (slash == std::string::npos) {
      break;
    }
    start = slash + 1;
  }
  parts.insert(parts.begin(), components.begin(), components.end());
}

// The target of the link open as `link`, read from the descriptor itself so
// that it is the link whose owner was checked. Empty on failure.
std::string linkTarget(int link, const struct stat& status) {
  std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
  const ssize_t length = ::readlinkat(link, "", target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
    return {};
  }
  target.resize(static_cast<std::size_t>(length));
  return target;
}

}  // namespace

bool mayFollowLink(const struct stat& link, const struct stat& folder) {
  const uid_t user = ::geteuid();
  // Root may change any file anyway, so its links give nobody anything.
  if (link.st_uid == user || link.st_uid == 0) {
    return true;
  }
  return !mayWriteFolder(link.st_uid, folder);
}

int walkToOutput(const std::string& path, std::string& name) {
  // An empty path has no components and ends the walk with nothing found.
  Held current(::open(path.starts_with('/') ? "/" : ".", kFolderFlags));
  if (current.get() < 0) {
    return -1;
  }
  std::deque<std::string> parts;
  prependComponents(path, parts);
  // A name that ends in "/" means a folder, which is never an output.
  bool endsInSlash = path.ends_with('/');
  constexpr int kMaxLinks = 40;
  int links = 0;
  while (!parts.empty()) {
    const std::string part = parts.front();
    parts.pop_front();
    const bool last = parts.empty();
    if (part == "." || part == "..") {
      if (last) {
        return -1;
      }
      if (part == "..") {
        current.reset(::openat(current.get(), "..", kFolderFlags));
        if (current.get() < 0) {
          return -1;
        }
      }
      continue;
    }
    // O_PATH with O_NOFOLLOW opens a link itself: what is checked below is
    // what is followed, however the name changes meanwhile.
    Held entry(::openat(current.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (entry.get() < 0) {
      if (errno == ENOENT && last && !endsInSlash) {
        name = part;
        return current.release();
      }
      return -1;
    }
    struct stat status {};
    if (::fstat(entry.get(), &status) != 0) {
      return -1;
    }
    if (S_ISLNK(status.st_mode)) {
      struct stat folder {};
      if (++links > kMaxLinks || ::fstat(current.get(), &folder) != 0 ||
          !mayFollowLink(status, folder)) {
        return -1;
      }
      const std::string target = linkTarget(entry.get(), status);
      if (target.empty()) {
        return -1;
      }
      if (last) {
        endsInSlash = target.back() == '/';
      }
      if (target.front() == '/') {
        current.reset(::open("/", kFolderFlags));
        if (current.get() < 0) {
          return -1;
        }
      }
      prependComponents(target, parts);
      if (parts.empty()) {
        return -1;  // a link to "/"
      }
      continue;
    }
    if (last) {
      if (endsInSlash) {
        return -1;
      }
      name = part;
      return current.release();
    }
    if (!S_ISDIR(status.st_mode)) {
      return -1;
    }
    current.reset(entry.release());
  }
  return -1;
}

}  // namespace quorvel::platform::posix
