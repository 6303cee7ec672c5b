// What the platform layer says about a file, on every system: its handle,
// what tells it from another file, and the facts the run holds it to.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel::platform {

// An open file's native handle: a descriptor on POSIX, a HANDLE on Windows.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

// Memory, lengths and offsets that are multiples of this reach the disk by
// the fastest path (direct I/O wants the device's block; a page is a
// multiple of every common block size).
inline constexpr std::size_t kIoAlignment = 4096;

// What tells one file from another, whatever path reached it: device and
// inode on POSIX, volume serial number and file index on Windows.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
};

// A file's identity, size and modification time (in the system's own unit).
struct FileState {
  FileIdentity identity;
  std::int64_t size = 0;
  std::int64_t modified = 0;
};

}  // namespace quorvel::platform
