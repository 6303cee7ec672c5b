#include "transform/transform_file.h"

#include <cstddef>

#include "app/run_state.h"
#include "platform/platform.h"
#include "transform/keystream.h"
#include "transform/output_writer.h"
#include "transform/piece_table.h"

namespace quorvel {

TransformOutcome transformFile(std::string_view key, const ProgressObserver& onProgress) {
  if (runState.pieceMode) {
    return transformPieces(key, onProgress);
  }
  const auto length = static_cast<std::size_t>(runState.inputSize);
  unsigned char* bytes = runState.buffer.data();
  if (platform::readFully(runState.inputFile, 0, bytes, length) != platform::IoStatus::complete) {
    return TransformOutcome::cannotRead;
  }
  applyKeystream(bytes, length, key, 0);
  const TransformOutcome delivered = deliverBuffer(runState.inputSize, true);
  if (delivered != TransformOutcome::written) {
    discardOutput();
    return delivered;
  }
  return commitOutput();
}

}  // namespace quorvel
