/*
 * Moves transformed bytes from the buffer in runState into a pending output, which is then either
 * committed under its name or discarded. The functions share runState.outputFile, so the write
 * with firstPiece set has to come before the others. A failed write leaves the pending output
 * open, and the caller ends it with discardOutput().
 */
#include "transform/output_writer.h"

#include <cstddef>

#include "app/run_state.h"
#include "platform/platform.h"
#include "transform/naming.h"

namespace quorvel {

TransformOutcome deliverBuffer(std::int64_t length, bool firstPiece) {
  runState.outputPath = outputPathFor(runState.inputPath, runState.extensionPos);
  return writeBuffer(runState.outputPath, length, firstPiece);
}

TransformOutcome writeBuffer(const std::string& outputPath, std::int64_t length, bool firstPiece) {
  platform::PendingOutput& output = runState.outputFile;
  if (firstPiece && platform::beginOutput(outputPath, runState.inputFile, output) !=
                        platform::OutputStatus::ready) {
    return TransformOutcome::cannotOpenOutput;
  }
  if (!platform::writeFully(output, runState.buffer.data(), static_cast<std::size_t>(length))) {
    return TransformOutcome::cannotWrite;
  }
  if (runState.pieceMode) {
    runState.buffer.release();
  }
  return TransformOutcome::written;
}

TransformOutcome commitOutput() {
  return platform::commitOutput(runState.outputFile) ? TransformOutcome::written
                                                     : TransformOutcome::cannotWrite;
}

void discardOutput() {
  // A run that fails before its first write has no output open, so there is nothing to discard.
  if (platform::isOpen(runState.outputFile)) {
    platform::discardOutput(runState.outputFile);
  }
}

}  // namespace quorvel
