#include "platform/windows/interrupts.h"

#include <atomic>

namespace quorvel::platform::windows {

namespace {

// Guards the two below. A slim lock needs no set-up, so the handler may
// come at any moment after start.
SRWLOCK pendingLock = SRWLOCK_INIT;
HANDLE pendingHandle = INVALID_HANDLE_VALUE;
bool runEnding = false;

std::atomic<bool> consoleModeSaved{false};
std::atomic<DWORD> savedConsoleMode{0};

// Ctrl+C, Ctrl+Break and a closed console window: mark a half-written output
// for deletion and give the console its mode back, then let the default
// handler end the process, which closes the handle and so removes the file.
// The writing thread may go on writing through the handle until then; the
// main thread can no longer move it into place.
BOOL WINAPI onConsoleControl(DWORD /*event*/) {
  AcquireSRWLockExclusive(&pendingLock);
  if (pendingHandle != INVALID_HANDLE_VALUE) {
    markForDeletion(pendingHandle);
  }
  runEnding = true;
  ReleaseSRWLockExclusive(&pendingLock);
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

void armPendingOutput(HANDLE handle) {
  AcquireSRWLockExclusive(&pendingLock);
  pendingHandle = handle;
  ReleaseSRWLockExclusive(&pendingLock);
}

HANDLE disarmPendingOutput() {
  AcquireSRWLockExclusive(&pendingLock);
  const HANDLE handle = runEnding ? INVALID_HANDLE_VALUE : pendingHandle;
  pendingHandle = INVALID_HANDLE_VALUE;
  ReleaseSRWLockExclusive(&pendingLock);
  return handle;
}

bool moveWhileArmed(const std::function<bool(HANDLE)>& move) {
  AcquireSRWLockExclusive(&pendingLock);
  const bool moved = !runEnding && pendingHandle != INVALID_HANDLE_VALUE && move(pendingHandle);
  if (moved) {
    pendingHandle = INVALID_HANDLE_VALUE;
  }
  ReleaseSRWLockExclusive(&pendingLock);
  return moved;
}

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
