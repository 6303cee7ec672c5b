// The state of the one run this process makes. It exists before main starts
// and lasts until the process ends; the stages of a run read and write its
// fields in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "transform/piece_buffer.h"

namespace quorvel {

struct RunState {
  // The first argument, exactly as given. Set once.
  std::string inputPath;
  // Where the last ".qvl" in inputPath begins, or std::string::npos.
  std::size_t extensionPos = 0;
  // The input, opened for reading only; nothing is ever written to it.
  platform::InputFile inputFile;
  // The input's length in bytes, taken once when it is opened.
  std::int64_t inputSize = 0;
  // The whole file's bytes, or the current piece's.
  PieceBuffer buffer;
  // True when the input is larger than kPieceSize and is processed in pieces.
  bool pieceMode = false;
  // The piece lengths in file order, ended by kPieceTableEnd.
  std::vector<std::int32_t> pieceTable;
  // First the password line, then the key text derived from it.
  std::string key;
  // The output file name, derived from inputPath.
  std::string outputPath;
  // The output while it is written: a temporary file until it is committed.
  platform::PendingOutput outputFile;
};

extern RunState runState;

}  // namespace quorvel
