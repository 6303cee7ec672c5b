#include "platform/windows/paths.h"

namespace quorvel::platform::windows {

namespace {

bool startsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// Calls `fill` with room for the longest path the system has (32,767
// units); `fill` returns the length written, or 0 or more than the room on
// failure.
template <typename Fill>
std::wstring filledText(Fill fill) {
  constexpr DWORD kLongestPath = 32768;
  std::wstring text(kLongestPath, L'\0');
  const DWORD length = fill(text.data(), kLongestPath);
  if (length == 0 || length >= kLongestPath) {
    return {};
  }
  text.resize(length);
  return text;
}

}  // namespace

std::wstring fullPath(const std::wstring& path) {
  if (path.empty()) {
    return {};
  }
  if (startsWith(path, L"\\\\?\\")) {
    return path;  // already taken as it is by the system
  }
  const std::wstring full = filledText([&path](wchar_t* buffer, DWORD size) {
    return GetFullPathNameW(path.c_str(), size, buffer, nullptr);
  });
  if (full.empty() || startsWith(full, L"\\\\.\\")) {
    return {};  // a device, not a file
  }
  if (startsWith(full, L"\\\\")) {
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return L"\\\\?\\" + full;
}

std::wstring finalPathOf(HANDLE handle) {
  return filledText([handle](wchar_t* buffer, DWORD size) {
    return GetFinalPathNameByHandleW(handle, buffer, size, FILE_NAME_NORMALIZED);
  });
}

}  // namespace quorvel::platform::windows
