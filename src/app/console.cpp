#include "app/console.h"

#include "app/console_text.h"
#include "platform/platform.h"

namespace quorvel {

void say(std::string_view text) { platform::writeConsole(text); }

void reportOutcome(TransformOutcome outcome, const std::string& outputPath) {
  switch (outcome) {
    case TransformOutcome::written:
      say(text::kSucceeded);
      say(text::kWrittenTo);
      say(outputPath);
      say(text::kWrittenToEnd);
      platform::flushConsole();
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
    case TransformOutcome::outOfMemory:
      say(text::kNotEnoughMemory);
      break;
  }
}

void pauseConsole() {
  platform::flushConsole();
  platform::pauseForKey(text::kPressAnyKey, text::kPressAnyKeyEnd);
}

}  // namespace quorvel
