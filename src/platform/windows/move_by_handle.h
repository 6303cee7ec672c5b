// Moving an open file onto its final name through its own handle, so no
// path is looked up again and the file is never closed before it has that
// name: a scanner or indexer that opens it meanwhile cannot stop the move.
#pragma once

#include <string>

#include "platform/windows/windows_api.h"

namespace quorvel::platform::windows {

enum class RenameMethod {
  // FileRenameInfoEx with POSIX semantics (Windows 10 1607 and later, NTFS):
  // replaces a file that others hold open with FILE_SHARE_DELETE.
  posixSemantics,
  // FileRenameInfo with ReplaceIfExists: every version and file system.
  replaceIfExists,
};

// Renames the file open as `file` (opened with DELETE access) to `path`, a
// full \\?\ path, replacing a file of that name. The program holds the
// path's folder open without sharing deletion, so the path cannot come to
// name another folder meanwhile.
bool renameTo(HANDLE file, const std::wstring& path, RenameMethod method);

// The POSIX-semantics rename, and the plain one where the system or the
// file system does not know it.
bool moveIntoPlace(HANDLE file, const std::wstring& path);

}  // namespace quorvel::platform::windows
