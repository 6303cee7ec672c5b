#include "platform/posix/output_writes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace quorvel::platform::posix {

namespace {

// Direct I/O wants the memory, the length and the file offset aligned to the
// device's block.
constexpr std::size_t kDirectAlignment = kIoAlignment;

bool aligned(const unsigned char* data, std::size_t length) {
  return reinterpret_cast<std::uintptr_t>(data) % kDirectAlignment == 0 &&
         length % kDirectAlignment == 0;
}

#ifdef __linux__
constexpr int kDirectFlag = O_DIRECT;
#else
constexpr int kDirectFlag = 0;
#endif

bool setDirect(PendingOutput& output, bool direct) {
  const int descriptor = static_cast<int>(output.handle);
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (kDirectFlag == 0 || flags < 0 ||
      ::fcntl(descriptor, F_SETFL, direct ? (flags | kDirectFlag) : (flags & ~kDirectFlag)) != 0) {
    return false;
  }
  output.native.direct = direct;
  // The bytes written directly are on their way already.
  output.native.writebackStart = output.written;
  output.native.writebackWaited = output.written;
  return true;
}

// Buffered writes only: starts the disk writes of the step just written,
// waits for the step before and drops it from the cache. Advice only: the
// flush before the rename still waits for every byte.
void writeBehind(PendingOutput& output) {
#ifdef __linux__
  constexpr std::int64_t kStep = std::int64_t{8} << 20;
  const int descriptor = static_cast<int>(output.handle);
  const std::int64_t started = output.written - output.native.writebackStart;
  if (started < kStep) {
    return;
  }
  (void)::sync_file_range(descriptor, output.native.writebackStart, started, SYNC_FILE_RANGE_WRITE);
  const std::int64_t before = output.native.writebackStart - output.native.writebackWaited;
  if (before > 0) {
    (void)::sync_file_range(
        descriptor, output.native.writebackWaited, before,
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    (void)::posix_fadvise(descriptor, output.native.writebackWaited, before, POSIX_FADV_DONTNEED);
    output.native.writebackWaited = output.native.writebackStart;
  }
  output.native.writebackStart = output.written;
#else
  (void)output;
#endif
}

}  // namespace

void prepareOutputWrites(PendingOutput& output) {
  output.written = 0;
  output.native.writebackStart = 0;
  output.native.writebackWaited = 0;
  (void)setDirect(output, true);
}

bool writeOutput(PendingOutput& output, const unsigned char* data, std::size_t length) {
  // Direct I/O cannot write what is not aligned: the last block, or what
  // follows a short write.
  if (output.native.direct && !aligned(data, length)) {
    (void)setDirect(output, false);
  }
  while (length > 0) {
    const ssize_t put = ::write(static_cast<int>(output.handle), data, length);
    if (put < 0) {
      if (errno == EINTR) {
        continue;
      }
      // Some file systems take the flag and refuse the write.
      if (errno == EINVAL && output.native.direct && setDirect(output, false)) {
        continue;
      }
      return false;
    }
    data += put;
    length -= static_cast<std::size_t>(put);
    output.written += put;
    if (output.native.direct && length > 0 && !aligned(data, length)) {
      (void)setDirect(output, false);
    }
  }
  if (!output.native.direct) {
    writeBehind(output);
  }
  return true;
}

}  // namespace quorvel::platform::posix
