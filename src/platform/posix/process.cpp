// The process as a whole on POSIX systems: its arguments, its start and the
// start of its other threads.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/interrupts.h"

namespace quorvel::platform {

std::vector<std::string> programArguments(int argc, char** argv) { return {argv, argv + argc}; }

void initialise() {
  // Started with standard input, output or error closed, the first files
  // opened would take their numbers: the password would then be read from
  // the input file. Park /dev/null there instead.
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) < 0 && errno == EBADF) {
      const int parked = ::open("/dev/null", O_RDWR);
      if (parked >= 0 && parked != descriptor) {
        posix::closeDescriptor(parked);
      }
    }
  }
  posix::installInterruptHandlers();
}

void prepareWorkerThread() { posix::prepareThreadSignals(); }

}  // namespace quorvel::platform
