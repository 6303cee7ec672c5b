// How a transform ended; the front end turns it into the console text.
#pragma once

namespace quorvel {

enum class TransformOutcome {
  written,           // the output is complete and in place
  cannotOpenOutput,  // the output could not be created; nothing was written
  cannotWrite,       // writing, flushing, closing or renaming failed
  cannotRead,        // the input could not be read, or changed during the run
};

}  // namespace quorvel
