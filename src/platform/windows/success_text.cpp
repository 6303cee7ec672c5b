// The success text on Windows, written as any other console text.
#include <string>
#include <utility>

#include "platform/platform.h"

namespace quorvel::platform {

namespace {

std::string successText;

}  // namespace

void prepareSuccessText(std::string text) { successText = std::move(text); }

void writeSuccessText() {
  writeConsole(successText);
  flushConsole();
}

}  // namespace quorvel::platform
