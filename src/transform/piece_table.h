// Inputs larger than kPieceSize are never held in memory whole: they are read,
// transformed and written one piece at a time.
#pragma once

#include <cstdint>
#include <string_view>

#include "transform/outcome.h"
#include "transform/progress.h"

namespace quorvel {

// The largest input processed whole, and the length of every piece but the
// last. A multiple of the key length, so every piece starts at key index 0.
inline constexpr std::int64_t kPieceSize = 104'857'600;

// Ends the list of piece lengths in the piece table.
inline constexpr std::int32_t kPieceTableEnd = -1;

// Fills the piece table for an input larger than kPieceSize: the piece
// lengths in file order, then kPieceTableEnd; and turns piece mode on.
void buildPieceTable(std::int64_t inputSize);

// Reads, transforms and writes every piece of the piece table into one
// output, which is committed after the last piece. Stops at the first piece
// that fails, leaving no output behind. `onProgress` may be empty.
TransformOutcome transformPieces(std::string_view key, const ProgressObserver& onProgress);

}  // namespace quorvel
