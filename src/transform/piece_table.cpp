/*
 * Cuts a large input into pieces and runs them in file order through the one buffer in runState.
 * buildPieceTable() must run first, because transformPieces() walks the table until it meets the
 * end mark. The key index is carried from piece to piece, and the first failure discards the
 * output.
 */
#include "transform/piece_table.h"

#include <algorithm>
#include <cstddef>

#include "app/run_state.h"
#include "platform/platform.h"
#include "transform/keystream.h"
#include "transform/output_writer.h"

namespace quorvel {

void buildPieceTable(std::int64_t inputSize) {
  // Rounds up: 250,000,000 bytes give 3 pieces, two of 104,857,600 and a last one of 40,284,800.
  const std::int64_t count = (inputSize + kPieceSize - 1) / kPieceSize;
  auto& table = runState.pieceTable;
  table.assign(static_cast<std::size_t>(count) + 1, 0);
  for (std::int64_t i = 0; i < count; ++i) {
    const bool last = (i + 1) * kPieceSize >= inputSize;
    table[static_cast<std::size_t>(i)] =
        static_cast<std::int32_t>(last ? inputSize - i * kPieceSize : kPieceSize);
  }
  table[static_cast<std::size_t>(count)] = kPieceTableEnd;
  runState.pieceMode = true;
}

namespace {

// One piece: read, transform, hand to the writer. The writer releases the
// buffer after a successful write; after a failure it is released here.
TransformOutcome transformPiece(std::int64_t index, std::int32_t length, std::string_view key,
                                std::size_t& keyIndex) {
  PieceBuffer& buffer = runState.buffer;
  if (!buffer.allocate(static_cast<std::size_t>(length))) {
    return TransformOutcome::outOfMemory;
  }
  // Stands unless the read completes, so a short read delivers nothing.
  TransformOutcome outcome = TransformOutcome::cannotRead;
  if (platform::readFully(runState.inputFile, index * kPieceSize, buffer.data(),
                          static_cast<std::size_t>(length)) == platform::IoStatus::complete) {
    keyIndex = applyKeystream(buffer.data(), static_cast<std::size_t>(length), key, keyIndex);
    outcome = deliverBuffer(length, index == 0);
  }
  if (buffer.held()) {
    buffer.release();
  }
  return outcome;
}

}  // namespace

TransformOutcome transformPieces(std::string_view key, const ProgressObserver& onProgress) {
  std::size_t keyIndex = 0;
  for (std::int64_t i = 0; runState.pieceTable[static_cast<std::size_t>(i)] != kPieceTableEnd;
       ++i) {
    const TransformOutcome outcome =
        transformPiece(i, runState.pieceTable[static_cast<std::size_t>(i)], key, keyIndex);
    if (outcome != TransformOutcome::written) {
      discardOutput();
      return outcome;
    }
    if (onProgress) {
      // The last piece may be shorter than kPieceSize, so the product is capped: 250,000,000 is
      // reported, not 314,572,800.
      onProgress(std::min((i + 1) * kPieceSize, runState.inputSize));
    }
  }
  return commitOutput();
}

}  // namespace quorvel
