#include "platform/posix/success_text.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <string>

#include "platform/platform.h"
#include "platform/posix/interrupts.h"

namespace quorvel::platform {

namespace {

// Set up before the output is committed and never changed while it is
// owed, so a handler may read it.
std::string successText;
// How much of it is out, and whether it is owed at all.
volatile std::sig_atomic_t successWritten = 0;
volatile std::sig_atomic_t successOwed = 0;

// Writes what is left from `successWritten` on; false on an error.
bool writeRest() {
  while (successWritten < static_cast<std::sig_atomic_t>(successText.size())) {
    const auto offset = static_cast<std::size_t>(successWritten);
    const ssize_t put =
        ::write(STDOUT_FILENO, successText.data() + offset, successText.size() - offset);
    if (put < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    // A signal between the write and this line would write these bytes
    // twice; it is a few instructions wide, and nothing is lost.
    successWritten = successWritten + static_cast<std::sig_atomic_t>(put);
  }
  return true;
}

}  // namespace

void prepareSuccessText(std::string text) {
  const posix::SignalBlock block;
  successOwed = 0;
  successWritten = 0;
  successText = std::move(text);
}

void writeSuccessText() {
  // Not held: a standard output that blocks must never make the run
  // unkillable. A handler that runs meanwhile writes the rest itself.
  (void)writeRest();
  successOwed = 0;
}

namespace posix {

void oweSuccessText() { successOwed = 1; }

void payOwedSuccessText() {
  if (successOwed != 0) {
    successOwed = 0;
    (void)writeRest();
  }
}

}  // namespace posix

}  // namespace quorvel::platform
