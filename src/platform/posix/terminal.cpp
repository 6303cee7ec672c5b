// The terminal and the standard streams on POSIX systems.
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "platform/platform.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/interrupts.h"

namespace quorvel::platform {

namespace {

// Saves the terminal's mode for restoreEcho() and the interrupt handler, then
// clears `flags` in it. False when standard input is not a terminal.
bool clearTerminalFlags(tcflag_t flags) {
  termios mode{};
  if (::tcgetattr(STDIN_FILENO, &mode) != 0) {
    return false;
  }
  posix::rememberTerminalMode(mode);
  mode.c_lflag &= ~flags;
  if ((flags & ICANON) != 0) {
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
  }
  return ::tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0;
}

}  // namespace

// A console that cannot be written to has no one to report it to; the run
// and its output file go on regardless.
void writeConsole(std::string_view text) { (void)std::fwrite(text.data(), 1, text.size(), stdout); }

void flushConsole() { (void)std::fflush(stdout); }

bool stdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

bool stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void writeErrorConsole(std::string_view text) {
  (void)std::fwrite(text.data(), 1, text.size(), stderr);
  (void)std::fflush(stderr);
}

ReadResult readStandardInput(char* data, std::size_t capacity) {
  return posix::readOnce([&] { return ::read(STDIN_FILENO, data, capacity); });
}

bool disableEcho() { return clearTerminalFlags(ECHO); }

void restoreEcho() { posix::restoreTerminalMode(); }

bool runSystemPause() { return false; }

void waitForKey() {
  (void)clearTerminalFlags(ICANON | ECHO);
  char key = 0;
  (void)readStandardInput(&key, 1);
  restoreEcho();
}

}  // namespace quorvel::platform
