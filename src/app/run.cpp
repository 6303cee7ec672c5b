#include "app/run.h"

#include <cstddef>

#include "app/console.h"
#include "app/console_text.h"
#include "app/dialogue.h"
#include "app/run_state.h"
#include "app/secret.h"
#include "platform/platform.h"
#include "transform/naming.h"
#include "transform/output_writer.h"
#include "transform/piece_table.h"

namespace quorvel {

namespace {

// Before any password is asked: one buffer for the whole file, or the piece
// table for a larger one. False when the buffer cannot be had.
bool prepareDataPath() {
  if (runState.inputSize <= kPieceSize) {
    return runState.buffer.allocate(static_cast<std::size_t>(runState.inputSize));
  }
  buildPieceTable(runState.inputSize);
  return true;
}

void closingStage() {
  // An output still pending here was never completed; it must not remain.
  discardOutput();
  platform::closeInput(runState.inputFile);
  wipeText(runState.key);
  pauseConsole();
}

}  // namespace

void showUsage() {
  say(text::kBanner);
  say(text::kUsage);
}

void runProgram(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2) {
    showUsage();
    pauseConsole();
    return;
  }
  runState.inputPath = arguments[1];
  runState.extensionPos = findExtension(runState.inputPath);
  if (!platform::openInput(runState.inputPath, runState.inputFile, runState.inputSize)) {
    say(text::kCannotOpenInput);
  } else if (!prepareDataPath()) {
    say(text::kNotEnoughMemory);
  } else {
    runDialogue();
  }
  closingStage();
}

}  // namespace quorvel
