#include "platform/windows/move_by_handle.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace quorvel::platform::windows {

namespace {

// FileRenameInfoEx, which mingw-w64's header hides behind a version test
// that its own _WIN32_WINNT never passes; its value is fixed by the system.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
static_assert(FileIdExtdDirectoryRestartInfo == 20,
              "the classes are numbered as the system has them");

}  // namespace

bool renameTo(HANDLE file, const std::wstring& path, RenameMethod method) {
  const std::size_t nameBytes = path.size() * sizeof(wchar_t);
  // The structure ends in the name, whose length it gives in bytes.
  std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFO, FileName) + nameBytes +
                                    sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  FILE_INFO_BY_HANDLE_CLASS kind = FileRenameInfo;
  if (method == RenameMethod::posixSemantics) {
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    kind = kFileRenameInfoEx;
  } else {
    info->ReplaceIfExists = TRUE;
  }
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(info->FileName, path.data(), nameBytes);
  return SetFileInformationByHandle(file, kind, info, static_cast<DWORD>(buffer.size())) != 0;
}

bool moveIntoPlace(HANDLE file, const std::wstring& path) {
  if (renameTo(file, path, RenameMethod::posixSemantics)) {
    return true;
  }
  // What older systems and file systems without POSIX semantics (FAT,
  // exFAT, network shares) answer to the extended call.
  const DWORD error = GetLastError();
  const bool unknown = error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
                       error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
  return unknown && renameTo(file, path, RenameMethod::replaceIfExists);
}

}  // namespace quorvel::platform::windows
