// The parts of the platform layer that are the same on every system.
#include <cstdio>

#include "platform/platform.h"

namespace quorvel::platform {

bool isOpen(const PendingOutput& output) { return output.handle != kNoHandle; }

// POSIX writes the texts straight to the descriptor, so nothing is held
// back there; Windows writes redirected output through the C library.
void flushConsole() { (void)std::fflush(stdout); }

}  // namespace quorvel::platform
