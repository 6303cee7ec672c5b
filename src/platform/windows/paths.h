// Paths on Windows as the file calls take them: full, in UTF-16, and in the
// \\?\ form that has no 260-character limit, whatever the registry says.
#pragma once

#include <cstddef>
#include <string>

#include "platform/windows/windows_api.h"

namespace quorvel::platform::windows {

// `path` made absolute by GetFullPathNameW and given the \\?\ prefix
// (\\?\UNC\ for a share). Empty when it cannot be made.
std::wstring fullPath(const std::wstring& path);

// The path the system gives an open handle, in \\?\ form; empty on failure.
std::wstring finalPathOf(HANDLE handle);

}  // namespace quorvel::platform::windows
