// How the temporary file is made and how it takes the output's name.
//
// On Linux it is created without a name (O_TMPFILE) where the file system
// allows, so no other user can replace or open it while it is written. A new
// output is then linked straight to its name; an existing one is linked to a
// temporary name and renamed over the old file in one step, so the name
// never goes missing. Elsewhere a named temporary file is created beside the
// output, and just before the rename its name must still hold the file the
// program wrote. Used by files.cpp only.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/platform.h"

namespace quorvel::platform::posix {

// Reads the attributes the replacement of `name` in `folder` takes (its
// lstat in `status`), from the file itself. False when it cannot be opened
// or is no longer the file `status` describes.
bool readReplacedAttributes(int folder, const std::string& name, const struct stat& status,
                            PendingOutput& output);

// Creates the temporary file in `output.folder`, readable and writable by
// its owner only, and sets `output.handle`, `output.unnamed` and, for a
// named one, `output.temporaryName`, armed for removal by a signal.
bool createTemporaryFile(PendingOutput& output);

// Gives the flushed temporary file the output's name, after checking once
// more that the name holds nothing the program may not replace: a link
// (none is followed after the password), the input, or a file it would
// have refused. On success the success text is owed from the same held
// span on. On failure `output.temporaryName` names what is left to remove,
// if anything.
bool putInPlace(PendingOutput& output);

}  // namespace quorvel::platform::posix
