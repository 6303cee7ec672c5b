// The platform layer on Windows. Paths travel through the program as UTF-8
// and become UTF-16 only here, so names outside the ANSI code page work.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h:
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <iterator>
#include <random>

#include "platform/output_safety_windows.h"
#include "platform/platform.h"

namespace quorvel::platform {

namespace {

// What the console control handler must undo. It runs on a thread of its
// own, so the fields are atomics.
std::atomic<HANDLE> pendingHandle{INVALID_HANDLE_VALUE};
std::atomic<bool> consoleModeSaved{false};
DWORD savedConsoleMode = 0;

HANDLE toHandle(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }
NativeHandle fromHandle(HANDLE handle) { return reinterpret_cast<NativeHandle>(handle); }

std::wstring widen(const std::string& text) {
  if (text.empty()) {
    return {};
  }
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string narrow(const wchar_t* text, std::size_t size) {
  if (size == 0) {
    return {};
  }
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), utf8.data(), length, nullptr,
                      nullptr);
  return utf8;
}

// Marks the temporary file for deletion; it goes when its handle closes.
void markForDeletion(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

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
    SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), savedConsoleMode);
  }
  return FALSE;
}

bool fileInformation(HANDLE handle, BY_HANDLE_FILE_INFORMATION& information) {
  return GetFileInformationByHandle(handle, &information) != 0;
}

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& information) {
  return {
      information.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32U) | information.nFileIndexLow};
}

std::size_t lastSeparator(const std::wstring& path) { return path.find_last_of(L"\\/"); }

// The file that a plain open of `path` would write: links are followed.
// Empty when nothing exists there yet.
std::wstring finalPathOf(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& information,
                         bool& exists) {
  const HANDLE handle =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  exists = handle != INVALID_HANDLE_VALUE;
  if (!exists) {
    return path;
  }
  std::wstring finalPath(MAX_PATH, L'\0');
  DWORD length =
      GetFinalPathNameByHandleW(handle, finalPath.data(), static_cast<DWORD>(finalPath.size()), 0);
  if (length >= finalPath.size()) {
    finalPath.resize(length + 1);
    length = GetFinalPathNameByHandleW(handle, finalPath.data(),
                                       static_cast<DWORD>(finalPath.size()), 0);
  }
  const bool known = fileInformation(handle, information);
  CloseHandle(handle);
  if (length == 0 || !known) {
    exists = false;
    return {};
  }
  finalPath.resize(length);
  return finalPath;
}

}  // namespace

std::vector<std::string> programArguments(int /*argc*/, char** /*argv*/) {
  // The narrow arguments are in the ANSI code page and lose other names.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    arguments.push_back(narrow(wide[i], wcslen(wide[i])));
  }
  LocalFree(wide);
  return arguments;
}

void initialise() {
  // The password's bytes as the console delivers them, with no translation.
  _setmode(_fileno(stdin), _O_BINARY);
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

bool openInput(const std::string& path, InputFile& file, std::int64_t& size) {
  const HANDLE handle = CreateFileW(widen(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  LARGE_INTEGER length{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !fileInformation(handle, information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      GetFileSizeEx(handle, &length) == 0) {
    CloseHandle(handle);
    return false;
  }
  file.handle = fromHandle(handle);
  file.identity = identityOf(information);
  size = length.QuadPart;
  return true;
}

void closeInput(InputFile& file) {
  if (file.handle != kNoHandle) {
    CloseHandle(toHandle(file.handle));
    file.handle = kNoHandle;
  }
}

IoStatus readFully(const InputFile& file, std::int64_t offset, unsigned char* data,
                   std::size_t length) {
  constexpr std::size_t kLargestRead = 1U << 30U;
  while (length > 0) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
    position.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32U);
    DWORD got = 0;
    const auto wanted = static_cast<DWORD>(std::min(length, kLargestRead));
    if (ReadFile(toHandle(file.handle), data, wanted, &got, &position) == 0) {
      return GetLastError() == ERROR_HANDLE_EOF ? IoStatus::endOfFile : IoStatus::failed;
    }
    if (got == 0) {
      return IoStatus::endOfFile;
    }
    data += got;
    offset += got;
    length -= got;
  }
  return IoStatus::complete;
}

OutputStatus beginOutput(const std::string& outputPath, const InputFile& input,
                         PendingOutput& output) {
  if (outputPath.empty()) {
    return OutputStatus::cannotCreate;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  bool exists = false;
  const std::wstring destination = finalPathOf(widen(outputPath), information, exists);
  if (destination.empty()) {
    return OutputStatus::cannotCreate;
  }
  if (exists) {
    const FileIdentity found = identityOf(information);
    const bool sameAsInput =
        found.device == input.identity.device && found.index == input.identity.index;
    // A plain open for writing fails on these too.
    if (sameAsInput ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) !=
            0 ||
        !windows::mayReplace(destination)) {
      return OutputStatus::cannotCreate;
    }
  }
  const std::size_t separator = lastSeparator(destination);
  const std::wstring folder =
      separator == std::wstring::npos ? std::wstring() : destination.substr(0, separator + 1);
  const std::wstring name =
      separator == std::wstring::npos ? destination : destination.substr(separator + 1);
  if (name.empty()) {
    return OutputStatus::cannotCreate;
  }

  // The running user's alone while it is written; commitOutput gives it the
  // final permissions.
  windows::OwnerOnlySecurity security;
  if (security.attributes() == nullptr) {
    return OutputStatus::cannotCreate;
  }
  std::mt19937_64 random(std::random_device{}());
  static constexpr wchar_t kAlphabet[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::size_t kKeptNameCharacters = 200;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring temporary = folder + L"." + name.substr(0, kKeptNameCharacters) + L".part-";
    for (int i = 0; i < 8; ++i) {
      temporary.push_back(kAlphabet[random() % (std::size(kAlphabet) - 1)]);
    }
    const HANDLE handle =
        CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE | WRITE_DAC, 0, security.attributes(),
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) {
        continue;
      }
      return OutputStatus::cannotCreate;
    }
    pendingHandle.store(handle);
    output = {fromHandle(handle), kNoHandle, narrow(destination.data(), destination.size()),
              narrow(temporary.data(), temporary.size())};
    return OutputStatus::ready;
  }
  return OutputStatus::cannotCreate;
}

bool writeFully(PendingOutput& output, const unsigned char* data, std::size_t length) {
  constexpr std::size_t kLargestWrite = 1U << 30U;
  while (length > 0) {
    DWORD put = 0;
    const auto wanted = static_cast<DWORD>(std::min(length, kLargestWrite));
    if (WriteFile(toHandle(output.handle), data, wanted, &put, nullptr) == 0 || put == 0) {
      return false;
    }
    data += put;
    length -= put;
    output.written += put;
  }
  return true;
}

bool commitOutput(PendingOutput& output) {
  HANDLE handle = pendingHandle.exchange(INVALID_HANDLE_VALUE);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;  // the control handler has taken it: the run is ending
  }
  output.handle = kNoHandle;
  const std::wstring temporary = widen(output.temporaryName);
  // MoveFileExW replaces the destination atomically; what it does not carry
  // over from the replaced file is set on the temporary file first.
  const bool flushed = windows::applyFinalSecurity(handle, widen(output.destination)) &&
                       FlushFileBuffers(handle) != 0;
  if (!flushed) {
    markForDeletion(handle);
  }
  const bool closed = CloseHandle(handle) != 0;
  if (!flushed || !closed ||
      MoveFileExW(temporary.c_str(), widen(output.destination).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

void discardOutput(PendingOutput& output) {
  const HANDLE handle = pendingHandle.exchange(INVALID_HANDLE_VALUE);
  if (handle != INVALID_HANDLE_VALUE) {
    markForDeletion(handle);
    CloseHandle(handle);
  }
  output.handle = kNoHandle;
}

bool isOpen(const PendingOutput& output) { return output.handle != kNoHandle; }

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

void flushConsole() { (void)std::fflush(stdout); }

bool stdinIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool stderrIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void writeErrorConsole(std::string_view text) {
  (void)std::fwrite(text.data(), 1, text.size(), stderr);
  (void)std::fflush(stderr);
}

std::ptrdiff_t readStandardInput(char* data, std::size_t capacity) {
  // The console hands a narrow read its bytes in the input code page, as
  // earlier versions read them, so a non-ASCII password keeps its key.
  const int got = _read(0, data, static_cast<unsigned>(std::min<std::size_t>(capacity, 1U << 20U)));
  return got < 0 ? -1 : got;
}

bool disableEcho() {
  const HANDLE console = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(console, &mode) == 0) {
    return false;
  }
  savedConsoleMode = mode;
  consoleModeSaved.store(true);
  return SetConsoleMode(console, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
}

void restoreEcho() {
  if (consoleModeSaved.exchange(false)) {
    SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), savedConsoleMode);
  }
}

void pauseForKey(std::string_view /*prompt*/, std::string_view /*lineEnd*/) {
  // The command interpreter's own pause, text and all.
  (void)std::system("PAUSE");
}

unsigned char* allocatePages(std::size_t size) {
  void* block = VirtualAlloc(nullptr, std::max<std::size_t>(size, 1), MEM_COMMIT | MEM_RESERVE,
                             PAGE_READWRITE);
  return static_cast<unsigned char*>(block);
}

void freePages(unsigned char* block, std::size_t /*size*/) {
  if (block != nullptr) {
    VirtualFree(block, 0, MEM_RELEASE);
  }
}

}  // namespace quorvel::platform
