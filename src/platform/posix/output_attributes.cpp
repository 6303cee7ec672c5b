#include "platform/posix/output_attributes.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::platform::posix {

namespace {

constexpr std::string_view kAccessAcl = "system.posix_acl_access";
constexpr std::string_view kUserPrefix = "user.";

mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// What a file system answers when it keeps no such thing at all.
bool notKept(int error) { return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS; }

bool carried(std::string_view name) {
  return name == kAccessAcl || name.substr(0, kUserPrefix.size()) == kUserPrefix;
}

// The names of `descriptor`'s extended attributes, each ended by a NUL;
// empty where the file system keeps none. False on failure.
bool attributeNames(int descriptor, std::string& names) {
  for (;;) {
    const ssize_t size = ::flistxattr(descriptor, nullptr, 0);
    if (size < 0) {
      names.clear();
      return notKept(errno);
    }
    names.assign(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::flistxattr(descriptor, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) {  // ERANGE: it grew meanwhile
      return false;
    }
  }
}

// The value of attribute `name`; false when it cannot be read, true with
// `gone` set when it was removed meanwhile or the user may not read it (a
// user.* attribute of a file they may write but not read), so it is not
// carried.
bool attributeValue(int descriptor, const std::string& name, std::string& value, bool& gone) {
  gone = false;
  for (;;) {
    const ssize_t size = ::fgetxattr(descriptor, name.c_str(), nullptr, 0);
    if (size < 0) {
      gone = errno == ENODATA || errno == EACCES || errno == EPERM;
      return gone;
    }
    value.assign(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::fgetxattr(descriptor, name.c_str(), value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) {
      gone = errno == ENODATA;
      return gone;
    }
  }
}

}  // namespace

void chooseNewFileAttributes(PendingOutput& output, std::uint32_t inputPermissions) {
  // As cp gives a copy: the input's permissions, less the umask, and never
  // setuid, setgid or sticky.
  output.native.finalMode = inputPermissions & 0777U & ~static_cast<std::uint32_t>(currentUmask());
  output.native.finalOwner = -1;
  output.native.finalGroup = -1;
  output.native.finalAttributes.clear();
}

bool chooseReplacedFileAttributes(PendingOutput& output, int existing, const struct stat& status) {
  // Set-user-ID and set-group-ID are never carried over: they would turn
  // another user's program into one that runs as the user who replaced it.
  output.native.finalMode = static_cast<std::uint32_t>(status.st_mode) & 01777U;
  output.native.finalOwner = ::geteuid() == 0 ? static_cast<std::int64_t>(status.st_uid) : -1;
  output.native.finalGroup = static_cast<std::int64_t>(status.st_gid);
  output.native.finalAttributes.clear();
  std::string names;
  if (!attributeNames(existing, names)) {
    return false;
  }
  for (std::size_t start = 0; start < names.size();) {
    std::size_t end = names.find('\0', start);
    if (end == std::string::npos) {
      end = names.size();
    }
    std::string name = names.substr(start, end - start);
    start = end + 1;
    if (!carried(name)) {
      continue;
    }
    std::string value;
    bool gone = false;
    if (!attributeValue(existing, name, value, gone)) {
      return false;
    }
    if (!gone) {
      output.native.finalAttributes.emplace_back(std::move(name), std::move(value));
    }
  }
  return true;
}

bool applyAttributesBeforeCommit(const PendingOutput& output, int descriptor) {
  struct stat current {};
  if (::fstat(descriptor, &current) != 0) {
    return false;
  }
  if (output.native.finalGroup >= 0 &&
      static_cast<std::int64_t>(current.st_gid) != output.native.finalGroup) {
    // Another user may only give a group they belong to; where the system
    // refuses, the file keeps the group a new file would have had. Never
    // the owner yet: see applyOwnerAfterCommit.
    const bool regrouped = ::fchown(descriptor, static_cast<uid_t>(-1),
                                    static_cast<gid_t>(output.native.finalGroup)) == 0;
    if (regrouped && ::fstat(descriptor, &current) != 0) {
      return false;
    }
  }
  // After the group, since a change of group may clear mode bits. A file
  // system that keeps no modes (vfat through FUSE) is no failure, as for cp.
  if ((static_cast<std::uint32_t>(current.st_mode) & 07777U) != output.native.finalMode &&
      ::fchmod(descriptor, static_cast<mode_t>(output.native.finalMode)) != 0 && !notKept(errno)) {
    return false;
  }
  // After the mode: setting the access ACL sets the group bits to its mask.
  return std::ranges::all_of(output.native.finalAttributes, [descriptor](const auto& attribute) {
    const auto& [name, value] = attribute;
    return ::fsetxattr(descriptor, name.c_str(), value.data(), value.size(), 0) == 0 ||
           notKept(errno);
  });
}

void applyOwnerAfterCommit(const PendingOutput& output, int descriptor) {
  struct stat current {};
  if (output.native.finalOwner < 0 || ::fstat(descriptor, &current) != 0 ||
      static_cast<std::int64_t>(current.st_uid) == output.native.finalOwner) {
    return;
  }
  // Only root gets here. The file is complete and in place; a refusal
  // leaves it root's own, which exposes nothing.
  [[maybe_unused]] const bool given =
      ::fchown(descriptor, static_cast<uid_t>(output.native.finalOwner), static_cast<gid_t>(-1)) ==
      0;
}

}  // namespace quorvel::platform::posix
