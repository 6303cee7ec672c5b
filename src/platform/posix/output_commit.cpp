#include "platform/posix/output_commit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/posix/descriptor.h"
#include "platform/posix/interrupts.h"
#include "platform/posix/output_attributes.h"
#include "platform/posix/output_safety.h"
#include "platform/posix/success_text.h"
#include "platform/temporary_name.h"

namespace quorvel::platform::posix {

namespace {

// The same inode of the same device: one file seen twice on this system.
bool sameEntry(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

std::string procPathOf(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

// Whether an unnamed file open as `descriptor` can be linked through /proc,
// the way a user without CAP_DAC_READ_SEARCH gives it a name.
bool procReaches(int descriptor) {
  struct stat direct {};
  struct stat viaProc {};
  return ::fstat(descriptor, &direct) == 0 &&
         ::stat(procPathOf(descriptor).c_str(), &viaProc) == 0 && sameEntry(direct, viaProc);
}

// Gives the unnamed file open as `descriptor` the name `name` in `folder`;
// never replaces an existing entry.
bool linkUnnamed(int descriptor, int folder, const std::string& name) {
  if (::linkat(descriptor, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) {
    return true;
  }
  if (errno == EEXIST) {
    return false;
  }
  return ::linkat(AT_FDCWD, procPathOf(descriptor).c_str(), folder, name.c_str(),
                  AT_SYMLINK_FOLLOW) == 0;
}

// A named temporary file, or the unnamed one given a temporary name, under a
// new random name; `make` creates it and answers errno's EEXIST to try
// another name.
template <typename Make>
bool underTemporaryName(PendingOutput& output, const Make& make) {
  return tryTemporaryNames(std::string_view(output.native.name),
                           [&output, &make](std::string temporary) {
                             const SignalBlock block;
                             if (!make(temporary)) {
                               return errno == EEXIST ? NameAttempt::taken : NameAttempt::failed;
                             }
                             armPendingOutput(static_cast<int>(output.native.folder), temporary);
                             output.native.temporaryName = std::move(temporary);
                             return NameAttempt::created;
                           });
}

bool createNamed(PendingOutput& output) {
  const int folder = static_cast<int>(output.native.folder);
  return underTemporaryName(output, [&output, folder](const std::string& temporary) {
    // O_EXCL never reuses a name or follows a link planted under it.
    const int descriptor = ::openat(folder, temporary.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    output.handle = descriptor;
    return descriptor >= 0;
  });
}

enum class TemporaryName { ours, replaced, unknown };

// Whether the temporary name still holds the file the program wrote: in a
// folder others may write, someone may have put another file there. When
// the system cannot tell, the name is taken for ours, to be removed.
TemporaryName temporaryNameHolds(const PendingOutput& output) {
  struct stat open {};
  struct stat named {};
  if (::fstat(static_cast<int>(output.handle), &open) != 0 ||
      ::fstatat(static_cast<int>(output.native.folder), output.native.temporaryName.c_str(), &named,
                AT_SYMLINK_NOFOLLOW) != 0) {
    return TemporaryName::unknown;
  }
  return sameEntry(open, named) ? TemporaryName::ours : TemporaryName::replaced;
}

}  // namespace

bool readReplacedAttributes(int folder, const std::string& name, const struct stat& status,
                            PendingOutput& output) {
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int existing = ::openat(folder, name.c_str(), O_RDONLY | kFlags);
  if (existing < 0 && errno == EACCES) {
    // A file its user may write but not read: writing was checked already.
    existing = ::openat(folder, name.c_str(), O_WRONLY | kFlags);
  }
  if (existing < 0) {
    return false;
  }
  struct stat opened {};
  const bool read = ::fstat(existing, &opened) == 0 && sameEntry(opened, status) &&
                    chooseReplacedFileAttributes(output, existing, opened);
  closeDescriptor(existing);
  return read;
}

bool createTemporaryFile(PendingOutput& output) {
#ifdef O_TMPFILE
  // Readable by its owner only while it is written; it gets its final mode
  // just before it takes its name.
  const int descriptor =
      ::openat(static_cast<int>(output.native.folder), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (descriptor >= 0) {
    if (::geteuid() == 0 || procReaches(descriptor)) {
      output.handle = descriptor;
      output.native.unnamed = true;
      return true;
    }
    closeDescriptor(descriptor);  // no /proc: it could never be given a name
  } else if (errno != EOPNOTSUPP && errno != EISDIR) {
    return false;
  }
#endif
  return createNamed(output);
}

bool putInPlace(PendingOutput& output) {
  const int folder = static_cast<int>(output.native.folder);
  const int descriptor = static_cast<int>(output.handle);
  struct stat present {};
  bool exists = true;
  if (::fstatat(folder, output.native.name.c_str(), &present, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) {
      return false;
    }
    exists = false;
  }
  // Whatever the name holds now must pass the checks it passed at the
  // start; a link found here is not followed, and is not replaced either.
  if (exists && (S_ISLNK(present.st_mode) ||
                 !mayReplace(folder, output.native.name, present, output.native.input))) {
    return false;
  }
  if (output.native.unnamed && !exists) {
    const SignalBlock block;
    if (!linkUnnamed(descriptor, folder, output.native.name)) {
      return false;
    }
    oweSuccessText();
    return true;
  }
  if (output.native.unnamed &&
      !underTemporaryName(output, [descriptor, folder](const std::string& temporary) {
        return linkUnnamed(descriptor, folder, temporary);
      })) {
    return false;
  }
  const SignalBlock block;
  const TemporaryName held = temporaryNameHolds(output);
  if (held == TemporaryName::replaced) {
    // Not ours to remove: the file the program wrote is no longer there.
    output.native.temporaryName.clear();
    disarmPendingOutput();
    return false;
  }
  if (held == TemporaryName::unknown) {
    return false;
  }
  if (::renameat(folder, output.native.temporaryName.c_str(), folder, output.native.name.c_str()) !=
      0) {
    return false;
  }
  disarmPendingOutput();
  output.native.temporaryName.clear();
  oweSuccessText();
  return true;
}

}  // namespace quorvel::platform::posix
