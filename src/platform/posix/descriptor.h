// Small helpers on descriptors, shared by the POSIX files of the platform
// layer.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/platform.h"

namespace quorvel::platform::posix {

// Closes once, and never again: a close interrupted by a signal must not be
// repeated on Linux, where the descriptor is gone either way (and its number
// may already be another file's), so EINTR counts as closed.
inline bool closeDescriptor(int descriptor) { return ::close(descriptor) == 0 || errno == EINTR; }

// One read through `readCall`, retried when a signal interrupts it.
template <typename ReadCall>
ReadResult readOnce(const ReadCall& readCall) {
  for (;;) {
    const ssize_t got = readCall();
    if (got > 0) {
      return {ReadStatus::bytes, static_cast<std::size_t>(got)};
    }
    if (got == 0) {
      return {ReadStatus::endOfInput, 0};
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return {ReadStatus::nothingYet, 0};
    }
    if (errno != EINTR) {
      return {ReadStatus::failed, 0};
    }
  }
}

}  // namespace quorvel::platform::posix
