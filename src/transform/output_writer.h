// Writes the transformed bytes to the output so that it is never seen half
// written: they go to a temporary file beside it, which replaces the output
// name only once every byte is written and flushed.
#pragma once

#include <cstdint>
#include <string>

#include "transform/outcome.h"

namespace quorvel {

// Sets runState.outputPath from the input path and writes `length` bytes of
// runState.buffer. The first piece (or the whole file) creates the
// temporary output; later pieces are appended to it. In piece mode the
// buffer is released after a successful write; otherwise it stays held.
TransformOutcome deliverBuffer(std::int64_t length, bool firstPiece);

// As deliverBuffer, for the given output name.
TransformOutcome writeBuffer(const std::string& outputPath, std::int64_t length, bool firstPiece);

// Puts the complete output in place of its name. Fails with cannotWrite and
// leaves any existing file of that name untouched when the output could not
// be made durable or renamed.
TransformOutcome commitOutput();

// Removes an output that will not be completed; an existing file of its
// name keeps its bytes.
void discardOutput();

}  // namespace quorvel
