// Files on Windows: the input, the pending output beside its destination,
// and the memory the file's bytes pass through.
#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/path_rules.h"
#include "platform/platform.h"
#include "platform/temporary_name.h"
#include "platform/windows/interrupts.h"
#include "platform/windows/move_by_handle.h"
#include "platform/windows/output_safety.h"
#include "platform/windows/paths.h"
#include "platform/windows/windows_api.h"

namespace quorvel::platform {

namespace {

using windows::fromHandle;
using windows::kShareAll;
using windows::markForDeletion;
using windows::narrow;
using windows::ScopedHandle;
using windows::toHandle;
using windows::widen;

bool fileInformation(HANDLE handle, BY_HANDLE_FILE_INFORMATION& information) {
  return GetFileInformationByHandle(handle, &information) != 0;
}

// Times in 100-nanosecond steps, as the system keeps them.
FileState stateOf(const BY_HANDLE_FILE_INFORMATION& information) {
  const auto join = [](DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32U) | low;
  };
  const FILETIME& time = information.ftLastWriteTime;
  return {{information.dwVolumeSerialNumber,
           join(information.nFileIndexHigh, information.nFileIndexLow)},
          static_cast<std::int64_t>(join(information.nFileSizeHigh, information.nFileSizeLow)),
          static_cast<std::int64_t>(join(time.dwHighDateTime, time.dwLowDateTime))};
}

// The file that a plain open of `path` would write, links followed, and
// what it is; `path` itself when nothing exists there yet, empty when what
// is there cannot be looked at.
std::wstring followedPath(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& information,
                          bool& exists) {
  const ScopedHandle handle(CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  exists = handle.valid();
  if (!exists) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? path : std::wstring();
  }
  std::wstring followed = windows::finalPathOf(handle.get());
  if (followed.empty()) {
    followed = path;  // as for the folder in resolveOutput
  }
  if (!fileInformation(handle.get(), information)) {
    followed.clear();
  }
  return followed;
}

}  // namespace

bool openInput(const std::string& path, InputFile& file) {
  const HANDLE handle = CreateFileW(windows::fullPath(widen(path)).c_str(), GENERIC_READ, kShareAll,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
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
  file.opened = stateOf(information);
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

bool currentState(const InputFile& file, FileState& state) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!fileInformation(toHandle(file.handle), information)) {
    return false;
  }
  state = stateOf(information);
  return true;
}

bool sameFile(const FileState& input, const FileState& candidate) {
  return candidate.identity.device == input.identity.device &&
         candidate.identity.index == input.identity.index;
}

OutputStatus resolveOutput(const std::string& outputPath, const InputFile& /*input*/,
                           OutputTarget& target) {
  target = {};
  BY_HANDLE_FILE_INFORMATION information{};
  bool exists = false;
  const std::wstring destination =
      followedPath(windows::fullPath(widen(outputPath)), information, exists);
  const std::optional<std::size_t> nameAt = nameStart(std::wstring_view(destination));
  if (!nameAt) {
    return OutputStatus::cannotCreate;
  }
  const std::wstring folderPathAsGiven = destination.substr(0, *nameAt);
  // The folder is held without FILE_SHARE_DELETE: while it is open no one
  // can rename it, delete it or put a junction in its place.
  const HANDLE folder =
      CreateFileW(folderPathAsGiven.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | READ_CONTROL,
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
    folderPath = folderPathAsGiven;
  }
  if (!fileInformation(folder, folderInformation) ||
      (folderInformation.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(folder);
    return OutputStatus::cannotCreate;
  }
  if (!isSeparator(folderPath.back())) {
    folderPath.push_back(L'\\');
  }
  target.native.folder = fromHandle(folder);
  target.native.folderPath = folderPath;
  target.native.name = destination.substr(*nameAt);
  target.usable = true;
  return OutputStatus::ready;
}

void releaseOutput(OutputTarget& target) {
  if (target.native.folder != kNoHandle) {
    CloseHandle(toHandle(target.native.folder));
  }
  target = {};
}

OutputStatus beginOutput(const OutputTarget& target, const InputFile& input,
                         PendingOutput& output) {
  const std::wstring destination = target.native.folderPath + target.native.name;
  BY_HANDLE_FILE_INFORMATION information{};
  bool exists = false;
  bool known = false;
  {
    const ScopedHandle existing(CreateFileW(destination.c_str(), 0, kShareAll, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    exists = existing.valid();
    if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND) {
      return OutputStatus::cannotCreate;
    }
    known = exists && fileInformation(existing.get(), information);
  }
  // A plain open for writing fails on these too.
  if (exists &&
      (!known || sameFile(input.opened, stateOf(information)) ||
       (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0 ||
       !windows::mayReplace(destination))) {
    return OutputStatus::cannotCreate;
  }

  // The running user's alone while it is written, hidden and kept out of
  // the search index; commitOutput gives it the final permissions and
  // attributes.
  windows::OwnerOnlySecurity security;
  if (security.attributes() == nullptr) {
    return OutputStatus::cannotCreate;
  }
  HANDLE created = INVALID_HANDLE_VALUE;
  std::wstring temporaryName;
  const bool made =
      tryTemporaryNames(std::wstring_view(target.native.name), [&](std::wstring temporary) {
        created = CreateFileW((target.native.folderPath + temporary).c_str(),
                              GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC, 0,
                              security.attributes(), CREATE_NEW,
                              FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr);
        if (created == INVALID_HANDLE_VALUE) {
          return GetLastError() == ERROR_FILE_EXISTS ? NameAttempt::taken : NameAttempt::failed;
        }
        temporaryName = std::move(temporary);
        return NameAttempt::created;
      });
  if (!made) {
    return OutputStatus::cannotCreate;
  }
  windows::armPendingOutput(created);
  output = {};
  output.handle = fromHandle(created);
  output.native = {target.native.folder, target.native.folderPath, target.native.name,
                   std::move(temporaryName)};
  return OutputStatus::ready;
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
  const HANDLE folder = toHandle(output.native.folder);
  // The file being replaced, if there is one, for what the output keeps of it.
  const std::wstring destination = output.native.folderPath + output.native.name;
  bool ready = false;
  {
    const ScopedHandle existing(CreateFileW(destination.c_str(),
                                            READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
    const bool known = existing.valid() || GetLastError() == ERROR_FILE_NOT_FOUND;
    const HANDLE replaced = existing.valid() ? existing.get() : INVALID_HANDLE_VALUE;
    // The control handler stays armed throughout: an interrupt before the
    // move removes the file; the move itself is kept apart from it.
    ready = known && windows::applyFinalSecurity(handle, replaced, folder) &&
            FlushFileBuffers(handle) != 0 && windows::applyFinalAttributes(handle, replaced);
  }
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
