#include "app/console.h"

#include "app/console_text.h"
#include "platform/platform.h"

namespace quorvel {

void say(std::string_view text) { platform::writeConsole(text); }

void flushConsole() { platform::flushConsole(); }

void showProgress(std::string_view line) { platform::writeErrorConsole(line); }

void reportOutcome(TransformOutcome outcome, const std::string& outputPath) {
  switch (outcome) {
    case TransformOutcome::written:
      say(text::kSucceeded);
      say(text::kWrittenTo);
      say(outputPath);
      say(text::kWrittenToEnd);
      flushConsole();
      say(text::kWrongPasswordNote);
      break;
    case TransformOutcome::cannotOpenOutput:
      say(text::kCannotOpenOutput);
      break;
    case TransformOutcome::cannotWrite:
      say(text::kCannotWrite);
      break;
    case TransformOutcome::cannotRead:
      say(text::kCannotRead);
      break;
  }
}

void pauseConsole() {
  flushConsole();
  if (platform::runSystemPause()) {
    return;
  }
  // Scripts never wait: only a person at a terminal is asked for a key.
  if (!platform::stdinIsTerminal()) {
    return;
  }
  say(text::kPressAnyKey);
  flushConsole();
  platform::waitForKey();
  say(text::kPressAnyKeyEnd);
  flushConsole();
}

}  // namespace quorvel
