// How the output's bytes reach the disk on POSIX systems.
//
// On Linux the temporary file is written with direct I/O where its file
// system takes it: the bytes go from the program's window to the disk with
// no copy into the page cache, which is most of what a buffered write costs,
// and a write error shows at once. The last, partial block goes through the
// cache. Where direct I/O is refused, each step of written bytes is sent to
// the disk while the next is written, the step before is waited for and
// dropped from the cache, so the cache holds a few steps of the file and the
// same pages serve the whole run. The flush before the rename makes all of it
// durable either way.
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace quorvel::platform::posix {

// Sets up the write path for the newly created temporary file.
void prepareOutputWrites(PendingOutput& output);

// Appends all `length` bytes, retrying short and interrupted writes.
bool writeOutput(PendingOutput& output, const unsigned char* data, std::size_t length);

}  // namespace quorvel::platform::posix
