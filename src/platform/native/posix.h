// What the POSIX implementation keeps in the platform layer's records, by
// platform.h's leave: only posix/ reads these fields.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_state.h"

namespace quorvel::platform {

struct NativeInput {
  std::uint32_t permissions = 0;  // the bits a new output takes, less the umask
};

struct NativeTarget {
  NativeHandle folder = kNoHandle;  // the folder's descriptor
  std::string name{};               // the output's name in it
};

struct NativeOutput {
  NativeHandle folder = kNoHandle;  // the destination's folder, held by its target
  std::string temporaryName;        // empty while the file has no name
  // The name in `folder` the output takes, and whether the file was created
  // without a name (O_TMPFILE), so nothing is there to remove.
  std::string name{};
  bool unnamed = false;
  // How the bytes reach the disk (see posix/output_writes.h).
  bool direct = false;               // written past the page cache
  std::int64_t writebackStart = 0;   // where the disk writes not yet started begin
  std::int64_t writebackWaited = 0;  // bytes known to be on the disk
  // What the file takes on just before it is renamed into place. It is
  // written readable and writable by its owner only.
  std::uint32_t finalMode = 0;
  std::int64_t finalOwner = -1;  // -1: the running user's, as for a new file
  std::int64_t finalGroup = -1;  // -1: whatever the system gave it
  // The replaced file's access ACL and user.* extended attributes, as names
  // and values, set after the mode.
  std::vector<std::pair<std::string, std::string>> finalAttributes{};
  // The input, which the final name is checked against once more just
  // before the output takes it.
  FileState input{};
};

}  // namespace quorvel::platform
