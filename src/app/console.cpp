#include "app/console.h"

#include <string>

#include "app/console_text.h"
#include "platform/platform.h"

namespace quorvel {

namespace {

// With standard output redirected, a person at the keyboard would be asked
// for a secret in front of a blank screen. Standard error shows them what
// they are asked, when it is the screen and not the same file.
bool personMissesStandardOutput() {
  return platform::stdinIsTerminal() && !platform::stdoutIsTerminal() &&
         platform::stderrIsTerminal();
}

// `name` with each control byte replaced by "?".
std::string shownName(std::string_view name) {
  std::string shown(name);
  for (char& byte : shown) {
    const auto code = static_cast<unsigned char>(byte);
    if (code < 0x20 || code == 0x7F) {
      byte = '?';
    }
  }
  return shown;
}

// A name's bytes could move the cursor, erase the line and print a
// different name over it; files and pipes get the bytes as they are.
std::string nameAsShown(std::string_view name) {
  return platform::stdoutIsTerminal() ? shownName(name) : std::string(name);
}

}  // namespace

void say(std::string_view text) { platform::writeConsole(text); }

void prompt(std::string_view text) {
  say(text);
  flushConsole();
  if (personMissesStandardOutput()) {
    platform::writeErrorConsole(text);
  }
}

void sayName(std::string_view name) { say(nameAsShown(name)); }

void flushConsole() { platform::flushConsole(); }

void showProgress(std::string_view line) { platform::writeErrorConsole(line); }

void prepareSuccessReport(const std::string& outputPath) {
  std::string report(text::kSucceeded);
  report += text::kWrittenTo;
  report += nameAsShown(outputPath);
  report += text::kWrittenToEnd;
  report += text::kWrongPasswordNote;
  platform::prepareSuccessText(std::move(report));
}

void reportOutcome(TransformOutcome outcome) {
  switch (outcome) {
    case TransformOutcome::written:
      platform::writeSuccessText();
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
  // Scripts never wait: only a person at a terminal or a console is asked
  // for a key, so a pause never takes a byte of a pipe's further input.
  if (!platform::stdinIsTerminal() || platform::runSystemPause()) {
    return;
  }
  prompt(text::kPressAnyKey);
  platform::waitForKey();
  prompt(text::kPressAnyKeyEnd);
}

}  // namespace quorvel
