// Files on Windows: the input, the pending output beside its destination,
// and the memory the file's bytes pass through.
#include <algorithm>
#include <iterator>
#include <random>

#include "platform/platform.h"
#include "platform/windows/interrupts.h"
#include "platform/windows/move_by_handle.h"
#include "platform/windows/output_safety.h"
#include "platform/windows/paths.h"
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

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The file that a plain open of `path` would write, links followed, and
// what it is; `path` itself when nothing exists there yet, empty when what
// is there cannot be looked at.
std::wstring followedPath(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& information,
                          bool& exists) {
  const HANDLE handle = CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  exists = handle != INVALID_HANDLE_VALUE;
  if (!exists) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? path : std::wstring();
  }
  std::wstring followed = windows::finalPathOf(handle);
  if (followed.empty()) {
    followed = path;  // as for the folder in resolveOutput
  }
  if (!fileInformation(handle, information)) {
    followed.clear();
  }
  CloseHandle(handle);
  return followed;
}

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

bool openInput(const std::string& path, InputFile& file) {
  const HANDLE handle = CreateFileW(windows::fullPath(widen(path)).c_str(), GENERIC_READ,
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
  BY_HANDLE_FILE_INFORMATION information{};
  bool exists = false;
  const std::wstring destination =
      followedPath(windows::fullPath(widen(outputPath)), information, exists);
  if (destination.empty() || isSeparator(destination.back())) {
    return OutputStatus::cannotCreate;
  }
  const std::size_t separator = destination.find_last_of(L"\\/");
  // The folder is held without FILE_SHARE_DELETE: while it is open no one
  // can rename it, delete it or put a junction in its place.
  const HANDLE folder = CreateFileW(destination.substr(0, separator + 1).c_str(),
                                    FILE_LIST_DIRECTORY | FILE_TRAVERSE | READ_CONTROL,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    return OutputStatus::cannotCreate;
  }
  BY_HANDLE_FILE_INFORMATION folderInformation{};
  // The folder's own path, with any junction on the way resolved now. Wine
  // gives none for paths past 260 characters; the path just opened is then
  // the best there is.
  std::wstring folderPath = windows::finalPathOf(folder);
  if (folderPath.empty()) {
    folderPath = destination.substr(0, separator + 1);
  }
  if (!fileInformation(folder, folderInformation) ||
      (folderInformation.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(folder);
    return OutputStatus::cannotCreate;
  }
  if (!isSeparator(folderPath.back())) {
    folderPath.push_back(L'\\');
  }
  target.windowsFolder = fromHandle(folder);
  target.windowsFolderPath = folderPath;
  target.windowsName = destination.substr(separator + 1);
  target.destination = narrow(destination.data(), destination.size());
  target.name = narrow(target.windowsName.data(), target.windowsName.size());
  target.usable = true;
  return OutputStatus::ready;
}

void releaseOutput(OutputTarget& target) {
  if (target.windowsFolder != kNoHandle) {
    CloseHandle(toHandle(target.windowsFolder));
  }
  target = {};
}

OutputStatus beginOutput(const OutputTarget& target, const InputFile& input,
                         PendingOutput& output) {
  if (!target.usable) {
    return OutputStatus::cannotCreate;
  }
  const std::wstring destination = target.windowsFolderPath + target.windowsName;
  const HANDLE existing = CreateFileW(destination.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (existing == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) {
      return OutputStatus::cannotCreate;
    }
  } else {
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = fileInformation(existing, information);
    CloseHandle(existing);
    const FileIdentity found = identityOf(information);
    const bool sameAsInput =
        found.device == input.identity.device && found.index == input.identity.index;
    // A plain open for writing fails on these too.
    if (!known || sameAsInput ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) !=
            0 ||
        !windows::mayReplace(destination)) {
      return OutputStatus::cannotCreate;
    }
  }

  // The running user's alone while it is written, hidden and kept out of
  // the search index; commitOutput gives it the final permissions and
  // attributes.
  windows::OwnerOnlySecurity security;
  if (security.attributes() == nullptr) {
    return OutputStatus::cannotCreate;
  }
  std::mt19937_64 random(std::random_device{}());
  static constexpr wchar_t kAlphabet[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::size_t kKeptNameUnits = 200;
  const std::wstring kept =
      target.windowsName.substr(0, windows::cutAtCharacter(target.windowsName, kKeptNameUnits));
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring temporary = L"." + kept + L".part-";
    for (int i = 0; i < 8; ++i) {
      temporary.push_back(kAlphabet[random() % (std::size(kAlphabet) - 1)]);
    }
    const HANDLE handle = CreateFileW(
        (target.windowsFolderPath + temporary).c_str(),
        GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC, 0, security.attributes(), CREATE_NEW,
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) {
        continue;
      }
      return OutputStatus::cannotCreate;
    }
    windows::armPendingOutput(handle);
    output = {};
    output.handle = fromHandle(handle);
    output.destination = target.destination;
    output.temporaryName = narrow(temporary.data(), temporary.size());
    output.windowsFolder = target.windowsFolder;
    output.windowsFolderPath = target.windowsFolderPath;
    output.windowsName = target.windowsName;
    output.windowsTemporary = temporary;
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
  const HANDLE handle = toHandle(output.handle);
  const HANDLE folder = toHandle(output.windowsFolder);
  // The file being replaced, if there is one, for what the output keeps of it.
  const HANDLE existing = CreateFileW((output.windowsFolderPath + output.windowsName).c_str(),
                                      READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
  const bool known = existing != INVALID_HANDLE_VALUE || GetLastError() == ERROR_FILE_NOT_FOUND;
  // The control handler stays armed throughout: an interrupt before the
  // move removes the file; the move itself is kept apart from it.
  const bool ready = known && windows::applyFinalSecurity(handle, existing, folder) &&
                     FlushFileBuffers(handle) != 0 &&
                     windows::applyFinalAttributes(handle, existing);
  if (existing != INVALID_HANDLE_VALUE) {
    CloseHandle(existing);
  }
  const std::wstring destination = output.windowsFolderPath + output.windowsName;
  const bool moved = ready && windows::moveWhileArmed([&destination](HANDLE armed) {
                       return windows::moveIntoPlace(armed, destination);
                     });
  if (!moved) {
    discardOutput(output);
    return false;
  }
  output.handle = kNoHandle;
  // The file has its name and its bytes are on the disk: a failed close
  // takes nothing back.
  (void)CloseHandle(handle);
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
