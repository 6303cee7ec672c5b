// The terminal and the standard streams on POSIX systems.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/interrupts.h"

namespace quorvel::platform {

namespace {

// Waits up to `milliseconds` (-1: for as long as it takes) for standard
// input to have something to read, or its end or an error to report. The
// poll's result: the events seen, or 0 when the time ran out or poll failed.
short pollStandardInput(int milliseconds) {
  pollfd watched{STDIN_FILENO, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&watched, 1, milliseconds);
    if (ready > 0) {
      return watched.revents;
    }
    if (ready == 0 || errno != EINTR) {
      return 0;
    }
  }
}

bool inputWithin(int milliseconds) { return pollStandardInput(milliseconds) != 0; }

// An arrow or a function key sends several bytes, which over a network may
// arrive a moment apart. Left in the terminal, they would reach the shell's
// prompt once the program ends: after the first, the rest are discarded,
// and so is whatever else was typed ahead.
void discardRestOfKey() {
  constexpr int kLaterBytesWithin = 30;  // milliseconds
  constexpr int kMostRounds = 16;        // a key held down still ends the pause
  for (int round = 0; round < kMostRounds; ++round) {
    (void)::tcflush(STDIN_FILENO, TCIFLUSH);
    if (!inputWithin(kLaterBytesWithin)) {
      return;
    }
  }
}

// Writes the whole of `text`, retrying writes that a signal interrupted or
// cut short, until one fails otherwise.
void writeAll(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(descriptor, text.data(), text.size());
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace

// The texts go straight to the descriptor: the C library's streams drop
// what a write interrupted by a signal did not take. A console that cannot
// be written to has no one to report it to; the run and its output file go
// on regardless.
void writeConsole(std::string_view text) { writeAll(STDOUT_FILENO, text); }

bool stdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

bool stdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void writeErrorConsole(std::string_view text) { writeAll(STDERR_FILENO, text); }

ReadResult readStandardInput(char* data, std::size_t capacity) {
  return posix::readOnce([&] { return ::read(STDIN_FILENO, data, capacity); });
}

bool waitForStandardInput() {
  // Hung up or in error: the next read tells which.
  const short events = pollStandardInput(-1);
  return events != 0 && (events & POLLNVAL) == 0;
}

bool disableEcho() { return posix::enterQuietMode(ECHO); }

void restoreEcho() { posix::leaveQuietMode(); }

bool runSystemPause() { return false; }

void waitForKey() {
  const posix::QuietMode quiet(ICANON | ECHO);
  char key = 0;
  ReadResult got = readStandardInput(&key, 1);
  while (got.status == ReadStatus::nothingYet && waitForStandardInput()) {
    got = readStandardInput(&key, 1);
  }
  if (got.status == ReadStatus::bytes) {
    discardRestOfKey();
  }
}

}  // namespace quorvel::platform
