#include "platform/windows/interrupts.h"

#include <atomic>

namespace quorvel::platform::windows {

namespace {

std::atomic<HANDLE> pendingHandle{INVALID_HANDLE_VALUE};
std::atomic<bool> consoleModeSaved{false};
std::atomic<DWORD> savedConsoleMode{0};

// Ctrl+C, Ctrl+Break, a closed console window, log-off and shut-down: remove
// a half-written output and give the console its mode back, then let the
// default handler end the process.
BOOL WINAPI onConsoleControl(DWORD /*event*/) {
  const HANDLE pending = pendingHandle.exchange(INVALID_HANDLE_VALUE);
  if (pending != INVALID_HANDLE_VALUE) {
    markForDeletion(pending);
    CloseHandle(pending);
  }
  if (consoleModeSaved.exchange(false)) {
    SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), savedConsoleMode.load());
  }
  return FALSE;
}

}  // namespace

void markForDeletion(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

void installControlHandler() { SetConsoleCtrlHandler(onConsoleControl, TRUE); }

void armPendingOutput(HANDLE handle) { pendingHandle.store(handle); }

HANDLE disarmPendingOutput() { return pendingHandle.exchange(INVALID_HANDLE_VALUE); }

void rememberConsoleMode(DWORD mode) {
  savedConsoleMode.store(mode);
  consoleModeSaved.store(true);
}

void restoreConsoleMode() {
  if (consoleModeSaved.exchange(false)) {
    SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), savedConsoleMode.load());
  }
}

}  // namespace quorvel::platform::windows
