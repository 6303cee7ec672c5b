// What the Windows implementation keeps in the platform layer's records, by
// platform.h's leave: only windows/ reads these fields. The names are kept
// as the system has them, in UTF-16, so that nothing is lost to a conversion.
#pragma once

#include <string>

#include "platform/file_state.h"

namespace quorvel::platform {

struct NativeInput {};

struct NativeTarget {
  // The folder, open without sharing deletion so that it can be neither
  // renamed nor replaced by a junction while it is held, its path as the
  // system gives it for that handle, and the name in UTF-16.
  NativeHandle folder = kNoHandle;
  std::wstring folderPath{};  // \\?\ form, ending in a separator
  std::wstring name{};
};

struct NativeOutput {
  NativeHandle folder = kNoHandle;  // the target's, held open by it
  std::wstring folderPath{};        // \\?\ form, ending in a separator
  std::wstring name{};              // the destination's name in that folder
  std::wstring temporary{};         // the temporary file's name in that folder
};

}  // namespace quorvel::platform
