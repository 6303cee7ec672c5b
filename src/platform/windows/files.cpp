// Files on Windows: the input, the pending output beside its destination,
// and the memory the file's bytes pass through.
#include <algorithm>
#include <iterator>
#include <random>

#include "platform/platform.h"
#include "platform/windows/interrupts.h"
#include "platform/windows/output_safety.h"
#include "platform/windows/windows_api.h"

namespace quorvel::platform {

namespace {

using windows::fromHandle;
using windows::markForDeletion;
using windows::narrow;
using windows::toHandle;
using windows::widen;

bool fileInformation(HANDLE handle, BY_HANDLE_FILE_INFORMATION& information) {
  return GetFileInformationByHandle(handle, &information) != 0;
}

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& information) {
  return {
      information.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32U) | information.nFileIndexLow};
}

std::int64_t sizeOf(const BY_HANDLE_FILE_INFORMATION& information) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(information.nFileSizeHigh) << 32U) |
                                   information.nFileSizeLow);
}

// In 100-nanosecond steps, as the system keeps it.
std::int64_t modificationTime(const BY_HANDLE_FILE_INFORMATION& information) {
  const FILETIME& time = information.ftLastWriteTime;
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32U) |
                                   time.dwLowDateTime);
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

bool openInput(const std::string& path, InputFile& file) {
  const HANDLE handle = CreateFileW(widen(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !fileInformation(handle, information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(handle);
    return false;
  }
  file.handle = fromHandle(handle);
  file.identity = identityOf(information);
  file.size = sizeOf(information);
  file.modified = modificationTime(information);
  return true;
}

void closeInput(InputFile& file) {
  if (file.handle != kNoHandle) {
    CloseHandle(toHandle(file.handle));
    file.handle = kNoHandle;
  }
}

ReadResult readInput(const InputFile& file, std::int64_t offset, unsigned char* data,
                     std::size_t capacity) {
  constexpr std::size_t kLargestRead = 1U << 30U;
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
  position.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32U);
  DWORD got = 0;
  const auto wanted = static_cast<DWORD>(std::min(capacity, kLargestRead));
  if (ReadFile(toHandle(file.handle), data, wanted, &got, &position) == 0) {
    return {GetLastError() == ERROR_HANDLE_EOF ? ReadStatus::endOfInput : ReadStatus::failed, 0};
  }
  return got == 0 ? ReadResult{ReadStatus::endOfInput, 0} : ReadResult{ReadStatus::bytes, got};
}

bool inputUnchanged(const InputFile& file) {
  BY_HANDLE_FILE_INFORMATION information{};
  return fileInformation(toHandle(file.handle), information) && sizeOf(information) == file.size &&
         modificationTime(information) == file.modified;
}

OutputStatus resolveOutput(const std::string& outputPath, const InputFile& /*input*/,
                           OutputTarget& target) {
  target = {};
  if (outputPath.empty()) {
    return OutputStatus::cannotCreate;
  }
  target.destination = outputPath;
  target.usable = true;
  return OutputStatus::ready;
}

void releaseOutput(OutputTarget& target) { target = {}; }

OutputStatus beginOutput(const OutputTarget& target, const InputFile& input,
                         PendingOutput& output) {
  if (!target.usable) {
    return OutputStatus::cannotCreate;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  bool exists = false;
  const std::wstring destination = finalPathOf(widen(target.destination), information, exists);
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
    windows::armPendingOutput(handle);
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
  HANDLE handle = windows::disarmPendingOutput();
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
  const HANDLE handle = windows::disarmPendingOutput();
  if (handle != INVALID_HANDLE_VALUE) {
    markForDeletion(handle);
    CloseHandle(handle);
  }
  output.handle = kNoHandle;
}

bool isOpen(const PendingOutput& output) { return output.handle != kNoHandle; }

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
