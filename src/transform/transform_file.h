// The transform of one input into its output, whole or in pieces.
#pragma once

#include <string_view>

#include "transform/outcome.h"
#include "transform/progress.h"

namespace quorvel {

// Transforms the input described by runState with the 32-character key and
// puts the output in place. Inputs up to kPieceSize are read into
// runState.buffer whole; larger ones go piece by piece. On any failure
// nothing is left behind and an existing output keeps its bytes. Piece by
// piece progress goes to `onProgress`, when given.
TransformOutcome transformFile(std::string_view key, const ProgressObserver& onProgress = {});

}  // namespace quorvel
