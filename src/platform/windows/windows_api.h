// Helpers shared by the Windows files of the platform layer.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "platform/platform.h"

namespace quorvel::platform::windows {

inline HANDLE toHandle(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }
inline NativeHandle fromHandle(HANDLE handle) { return reinterpret_cast<NativeHandle>(handle); }

// Opens that leave every kind of access to others, for looking at a file.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Closes a handle when it goes out of scope.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() {
    if (valid()) {
      CloseHandle(handle_);
    }
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ScopedHandle(ScopedHandle&&) = delete;
  ScopedHandle& operator=(ScopedHandle&&) = delete;
  [[nodiscard]] bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  [[nodiscard]] HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Paths travel through the program as UTF-8 and become UTF-16 only in the
// platform layer, so names outside the ANSI code page work.
std::wstring widen(const std::string& text);
std::string narrow(const wchar_t* text, std::size_t size);

}  // namespace quorvel::platform::windows
