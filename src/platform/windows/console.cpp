// The console and the standard streams on Windows.
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/windows/interrupts.h"
#include "platform/windows/windows_api.h"

namespace quorvel::platform {

using windows::widen;

void writeConsole(std::string_view text) {
  const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(console, &mode) != 0) {
    // A console shows UTF-16 correctly whatever its code page.
    (void)std::fflush(stdout);
    std::wstring wide = widen(std::string(text));
    DWORD written = 0;
    WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  (void)std::fwrite(text.data(), 1, text.size(), stdout);
}

namespace {

bool isConsole(DWORD standardHandle) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(standardHandle), &mode) != 0;
}

}  // namespace

bool stdinIsTerminal() { return isConsole(STD_INPUT_HANDLE); }

bool stdoutIsTerminal() { return isConsole(STD_OUTPUT_HANDLE); }

bool stderrIsTerminal() { return isConsole(STD_ERROR_HANDLE); }

void writeErrorConsole(std::string_view text) {
  (void)std::fwrite(text.data(), 1, text.size(), stderr);
  (void)std::fflush(stderr);
}

ReadResult readStandardInput(char* data, std::size_t capacity) {
  // The console hands a narrow read its bytes in the input code page, as
  // earlier versions read them, so a non-ASCII password keeps its key.
  const int got = _read(0, data, static_cast<unsigned>(std::min<std::size_t>(capacity, 1U << 20U)));
  if (got < 0) {
    return {ReadStatus::failed, 0};
  }
  return got == 0 ? ReadResult{ReadStatus::endOfInput, 0}
                  : ReadResult{ReadStatus::bytes, static_cast<std::size_t>(got)};
}

bool waitForStandardInput() {
  // Reads of the console, a pipe or a file block here, so no read answers
  // "nothing yet"; should one ever, a short sleep keeps the caller from
  // spinning.
  Sleep(10);
  return true;
}

bool disableEcho() {
  const HANDLE console = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(console, &mode) == 0) {
    return false;
  }
  windows::rememberConsoleMode(mode);
  return SetConsoleMode(console, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
}

void restoreEcho() { windows::restoreConsoleMode(); }

bool runSystemPause() {
  // Its result tells nothing the user needs: the run has ended either way.
  (void)std::system("PAUSE");
  return true;
}

void waitForKey() {}

}  // namespace quorvel::platform
