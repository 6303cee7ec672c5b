#include "app/dialogue.h"

#include <algorithm>
#include <array>

#include "app/console.h"
#include "app/console_text.h"
#include "app/progress_meter.h"
#include "app/run_state.h"
#include "app/secret.h"
#include "md5/md5.h"
#include "platform/platform.h"
#include "transform/transform_file.h"

namespace quorvel {

void readPasswordLine(std::string& line) {
  wipeText(line);
  std::array<char, 4096> chunk{};
  bool lineEnded = false;
  while (!lineEnded) {
    const std::ptrdiff_t got = platform::readStandardInput(chunk.data(), chunk.size());
    if (got <= 0) {
      break;
    }
    const char* begin = chunk.data();
    const char* end = begin + got;
    const char* newline = std::find(begin, end, '\n');
    lineEnded = newline != end;
    appendSecret(line, begin, static_cast<std::size_t>(newline - begin));
  }
  if (lineEnded && !line.empty() && line.back() == '\r') {
    line.back() = 0;
    line.pop_back();
  }
  wipeBytes(chunk.data(), chunk.size());
}

void runDialogue() {
  say(text::kBanner);
  say(text::kFileLine);
  say(runState.inputPath);
  say(text::kFileLineEnd);
  say(text::kPasswordPrompt);
  platform::flushConsole();

  const bool hidden = platform::disableEcho();
  readPasswordLine(runState.key);
  platform::restoreEcho();
  if (hidden) {
    say(text::kHiddenLineEnd);
  }
  std::string key = md5Hex(runState.key);
  wipeText(runState.key);
  runState.key = std::move(key);

  say(text::kAnnouncement);
  platform::flushConsole();
  ProgressMeter progress(runState.inputSize);
  const TransformOutcome outcome =
      transformFile(runState.key, [&progress](std::int64_t done) { progress.update(done); });
  progress.erase();
  reportOutcome(outcome, runState.outputPath);
}

}  // namespace quorvel
