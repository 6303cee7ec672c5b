// Who may see and replace an output on Windows: the temporary file is the
// running user's alone while it is written, and takes the permissions of the
// file it replaces just before the rename. Used by files.cpp only.
#pragma once

#include <string>
#include <vector>

#include "platform/windows/windows_api.h"

namespace quorvel::platform::windows {

// Security attributes for a new file whose protected DACL lets in only the
// running user: nothing inherited from the folder, no one else.
class OwnerOnlySecurity {
 public:
  OwnerOnlySecurity();
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

  // nullptr when the running user's identity could not be had.
  SECURITY_ATTRIBUTES* attributes() { return ready_ ? &attributes_ : nullptr; }

 private:
  std::vector<unsigned char> user_;  // TOKEN_USER
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool ready_ = false;
};

// Whether the user may replace the existing `destination`: write access to
// it (an output the user may not write is refused, as on POSIX), delete
// access by its own DACL or by the folder's, and no other program holding
// it open without sharing writes and deletion. Asked before anything is
// written, so that a refused rename never costs the whole output.
bool mayReplace(const std::wstring& destination);

// Gives the open temporary file its final DACL: that of `existing`, the
// file it replaces, when there is one (INVALID_HANDLE_VALUE when not), else
// what a new file in `folder` inherits, worked out from the folder's own
// security descriptor. The owner is not carried over: setting another
// user's needs a privilege (SeRestorePrivilege) that a normal user lacks,
// so a replaced file belongs to the running user.
bool applyFinalSecurity(HANDLE temporary, HANDLE existing, HANDLE folder);

// Gives the temporary file, written hidden and not indexed, the attributes
// it keeps: those of `existing` (hidden, system, archive, not indexed), or
// none for a new output. Done just before the move, so the file is never
// seen under its final name with a hidden file's attributes it did not ask for.
bool applyFinalAttributes(HANDLE temporary, HANDLE existing);

}  // namespace quorvel::platform::windows
