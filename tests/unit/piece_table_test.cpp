/*
 * Builds piece tables for sizes at and around multiples of kPieceSize and compares them with
 * tables made from the expected counts. buildPieceTable leaves its result in the global runState,
 * which the rows therefore share.
 */
#include "transform/piece_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/run_state.h"

namespace quorvel {
namespace {

// For example, 157,286,400 bytes make one full piece of 104,857,600 and a last one of 52,428,800.
struct PieceCase {
  std::int64_t inputSize;
  std::int64_t fullPieces;  // slots holding kPieceSize
  std::int32_t lastPiece;   // the shorter last slot, or 0 when there is none
};

constexpr PieceCase kPieceCases[] = {
    {kPieceSize + 1, 1, 1},
    {157'286'400, 1, 52'428'800},
    {2 * kPieceSize, 2, 0},
    {2 * kPieceSize + 1, 2, 1},
    {5 * kPieceSize, 5, 0},
    {5 * kPieceSize + 10, 5, 10},
    {2'149'580'800, 20, 52'428'800},
    {5'000'000'000, 47, 71'692'800},
    {199 * kPieceSize, 199, 0},
    // Past the 199 pieces a fixed table of 200 slots could describe.
    {199 * kPieceSize + 1, 199, 1},
    {1'000 * kPieceSize + 12'345, 1'000, 12'345},
};

std::vector<std::int32_t> expectedTable(const PieceCase& row) {
  std::vector<std::int32_t> table(static_cast<std::size_t>(row.fullPieces),
                                  static_cast<std::int32_t>(kPieceSize));
  // An exact multiple gets no slot of length 0: 2 * kPieceSize gives two full slots and then the
  // terminator.
  if (row.lastPiece != 0) {
    table.push_back(row.lastPiece);
  }
  table.push_back(kPieceTableEnd);
  return table;
}

TEST(PieceTable, HoldsThePieceLengthsThenTheTerminator) {
  for (const auto& row : kPieceCases) {
    // Reset for each row, or a true left by the row before would satisfy the check below.
    runState.pieceMode = false;
    buildPieceTable(row.inputSize);
    EXPECT_TRUE(runState.pieceMode);
    ASSERT_EQ(runState.pieceTable, expectedTable(row)) << "for " << row.inputSize << " bytes";
    std::int64_t total = 0;
    // The assertion above has ended the test on a mismatch, so a terminator is there to stop this
    // walk.
    for (std::size_t i = 0; runState.pieceTable[i] != kPieceTableEnd; ++i) {
      total += runState.pieceTable[i];
    }
    EXPECT_EQ(total, row.inputSize);
  }
}

}  // namespace
}  // namespace quorvel
