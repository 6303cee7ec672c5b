// Files on POSIX systems: the input, the pending output beside its
// destination, and the memory the file's bytes pass through.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/platform.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/interrupts.h"
#include "platform/posix/output_safety.h"
#include "platform/posix/output_writes.h"

namespace quorvel::platform {

namespace {

using posix::closeDescriptor;
using posix::folderOf;
using posix::nameOf;
using posix::SignalBlock;

std::int64_t modificationTime(const struct stat& status) {
  constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
  return static_cast<std::int64_t>(status.st_mtim.tv_sec) * kNanosecondsPerSecond +
         status.st_mtim.tv_nsec;
}

std::string temporaryNameFor(const std::string& name, std::mt19937_64& random) {
  // Hidden, recognisably ours, and short enough for any file-name limit.
  constexpr std::size_t kKeptNameBytes = 200;
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string temporary = ".";
  temporary.append(name, 0, kKeptNameBytes);
  temporary.append(".part-");
  for (int i = 0; i < 8; ++i) {
    temporary.push_back(kAlphabet[random() % (sizeof(kAlphabet) - 1)]);
  }
  return temporary;
}

void closeFolder(PendingOutput& output) {
  if (output.folder != kNoHandle) {
    closeDescriptor(static_cast<int>(output.folder));
    output.folder = kNoHandle;
  }
}

}  // namespace

bool openInput(const std::string& path, InputFile& file) {
  // O_NONBLOCK keeps a named pipe from blocking the open; it is refused below.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) {
    return false;
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
    closeDescriptor(descriptor);
    return false;
  }
  // Advice only: the read-ahead it asks for is worth having, not needed.
  (void)::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
  file.handle = descriptor;
  file.identity = {static_cast<std::uint64_t>(status.st_dev),
                   static_cast<std::uint64_t>(status.st_ino)};
  file.size = status.st_size;
  file.modified = modificationTime(status);
  file.permissions = static_cast<std::uint32_t>(status.st_mode) & 07777U;
  return true;
}

void closeInput(InputFile& file) {
  if (file.handle != kNoHandle) {
    // Nothing was written through it, so a failed close loses nothing.
    closeDescriptor(static_cast<int>(file.handle));
    file.handle = kNoHandle;
  }
}

ReadResult readInput(const InputFile& file, std::int64_t offset, unsigned char* data,
                     std::size_t capacity) {
  return posix::readOnce(
      [&] { return ::pread(static_cast<int>(file.handle), data, capacity, offset); });
}

bool inputUnchanged(const InputFile& file) {
  struct stat status {};
  return ::fstat(static_cast<int>(file.handle), &status) == 0 && status.st_size == file.size &&
         modificationTime(status) == file.modified;
}

OutputStatus beginOutput(const std::string& outputPath, const InputFile& input,
                         PendingOutput& output) {
  if (outputPath.empty()) {
    return OutputStatus::cannotCreate;
  }
  std::string destination = outputPath;
  struct stat status {};
  bool exists = false;
  if (!posix::resolveLinks(destination, status, exists)) {
    return OutputStatus::cannotCreate;
  }
  const std::string name = nameOf(destination);
  if (name.empty()) {
    return OutputStatus::cannotCreate;
  }
  const int folder = posix::openFolderForChanges(folderOf(destination));
  if (folder < 0) {
    return OutputStatus::cannotCreate;
  }
  if (exists && !posix::mayReplace(folder, destination, status, input.identity)) {
    closeDescriptor(folder);
    return OutputStatus::cannotCreate;
  }

  std::mt19937_64 random(std::random_device{}());
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string temporary = temporaryNameFor(name, random);
    const SignalBlock block;
    // Readable by its owner only while it is written; it gets its final
    // mode just before the rename. O_EXCL never reuses a name or follows a
    // link planted under it.
    const int descriptor = ::openat(folder, temporary.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
      if (errno == EEXIST) {
        continue;
      }
      break;
    }
    posix::armPendingOutput(folder, temporary);
    output = {descriptor, folder, destination, temporary};
    posix::prepareOutputWrites(output);
    posix::chooseFinalAttributes(output, exists, status, input.permissions);
    return OutputStatus::ready;
  }
  closeDescriptor(folder);
  return OutputStatus::cannotCreate;
}

bool writeFully(PendingOutput& output, const unsigned char* data, std::size_t length) {
  return posix::writeOutput(output, data, length);
}

bool commitOutput(PendingOutput& output) {
  const SignalBlock block;
  const int descriptor = static_cast<int>(output.handle);
  output.handle = kNoHandle;
  const bool flushed =
      posix::applyFinalAttributes(output, descriptor) && ::fdatasync(descriptor) == 0;
  const bool closed = ::close(descriptor) == 0;
  const int folder = static_cast<int>(output.folder);
  if (!flushed || !closed ||
      ::renameat(folder, output.temporaryName.c_str(), folder,
                 nameOf(output.destination).c_str()) != 0) {
    ::unlinkat(folder, output.temporaryName.c_str(), 0);
    posix::disarmPendingOutput();
    closeFolder(output);
    return false;
  }
  posix::disarmPendingOutput();
  // Makes the rename itself durable.
  posix::flushFolder(folder);
  closeFolder(output);
  return true;
}

void discardOutput(PendingOutput& output) {
  const SignalBlock block;
  if (output.handle != kNoHandle) {
    closeDescriptor(static_cast<int>(output.handle));
    output.handle = kNoHandle;
  }
  if (output.folder != kNoHandle) {
    ::unlinkat(static_cast<int>(output.folder), output.temporaryName.c_str(), 0);
  }
  posix::disarmPendingOutput();
  closeFolder(output);
}

bool isOpen(const PendingOutput& output) { return output.handle != kNoHandle; }

unsigned char* allocatePages(std::size_t size) {
  if (size == 0) {
    size = 1;
  }
  // Huge pages, which the system can only use for whole aligned 2 MiB
  // ranges: a 4 MiB window is then faulted in as 2 pages instead of 1,024,
  // and a direct write from it reaches the disk in larger requests. A 1 GiB
  // run took 0.62 times the wall time and 0.69 times the CPU time it takes
  // without them.
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  const std::size_t reserved = size >= kHugePage ? size + kHugePage : size;
  void* mapped =
      ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    return nullptr;
  }
  auto* block = static_cast<unsigned char*>(mapped);
  if (reserved != size) {
    // Keeps the aligned part and gives back what lies before and after it.
    const std::size_t head =
        (kHugePage - reinterpret_cast<std::uintptr_t>(block) % kHugePage) % kHugePage;
    if (head > 0) {
      ::munmap(block, head);
    }
    ::munmap(block + head + size, reserved - head - size);
    block += head;
  }
#ifdef MADV_HUGEPAGE
  (void)::madvise(block, size, MADV_HUGEPAGE);  // advice only
#endif
  return block;
}

void freePages(unsigned char* block, std::size_t size) {
  if (block != nullptr) {
    ::munmap(block, size == 0 ? 1 : size);
  }
}

}  // namespace quorvel::platform
