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

// Paths travel through the program as UTF-8 and become UTF-16 only in the
// platform layer, so names outside the ANSI code page work.
std::wstring widen(const std::string& text);
std::string narrow(const wchar_t* text, std::size_t size);

}  // namespace quorvel::platform::windows
