#include "platform/posix/interrupts.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace quorvel::platform::posix {

namespace {

// Written only with the handled signals blocked.
volatile std::sig_atomic_t pendingArmed = 0;
int pendingFolder = -1;
std::array<char, 256> pendingName{};

volatile std::sig_atomic_t terminalSaved = 0;
termios savedTerminal{};

constexpr std::array<int, 5> kCleanupSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// Removes a half-written output and gives the terminal its mode back, then
// lets the signal end the process as it would have without us. Only
// async-signal-safe calls here.
extern "C" void onInterrupt(int signalNumber) {
  const int savedErrno = errno;
  if (pendingArmed != 0) {
    ::unlinkat(pendingFolder, pendingName.data(), 0);
  }
  if (terminalSaved != 0) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  }
  (void)std::signal(signalNumber, SIG_DFL);
  (void)std::raise(signalNumber);
  errno = savedErrno;
}

}  // namespace

SignalBlock::SignalBlock() {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (const int signalNumber : kCleanupSignals) {
    sigaddset(&blocked, signalNumber);
  }
  sigprocmask(SIG_BLOCK, &blocked, &previous);
}

SignalBlock::~SignalBlock() { sigprocmask(SIG_SETMASK, &previous, nullptr); }

void installInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  for (const int signalNumber : kCleanupSignals) {
    sigaddset(&action.sa_mask, signalNumber);
  }
  for (const int signalNumber : kCleanupSignals) {
    struct sigaction previous {};
    if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
      (void)sigaction(signalNumber, &action, nullptr);
    }
  }
  // Past a file-size limit a write then fails with EFBIG, which is reported
  // and cleaned up, instead of the signal killing the process mid-write.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  (void)sigaction(SIGXFSZ, &ignore, nullptr);
}

void armPendingOutput(int folder, const std::string& name) {
  if (name.size() >= pendingName.size()) {
    return;  // never happens: temporary names are kept far shorter
  }
  std::memcpy(pendingName.data(), name.c_str(), name.size() + 1);
  pendingFolder = folder;
  pendingArmed = 1;
}

void disarmPendingOutput() {
  pendingArmed = 0;
  pendingFolder = -1;
}

void rememberTerminalMode(const termios& mode) {
  const SignalBlock block;
  savedTerminal = mode;
  terminalSaved = 1;
}

void restoreTerminalMode() {
  const SignalBlock block;
  if (terminalSaved != 0) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    terminalSaved = 0;
  }
}

}  // namespace quorvel::platform::posix
