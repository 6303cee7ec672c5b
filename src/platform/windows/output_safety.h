// Who may see and replace an output on Windows: the temporary file is the
// running user's alone while it is written, and takes the permissions of the
// file it replaces just before the rename. Used by files.cpp only.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <vector>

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

// Whether the user may rename over the existing `destination`: delete
// access to it, by its own DACL or by the folder's, and no other program
// holding it open without sharing deletion. Asked before anything is written,
// so that a refused rename never costs the whole output.
bool mayReplace(const std::wstring& destination);

// Gives the open temporary file the DACL and the attributes (hidden, system,
// archive, not indexed) of the existing `destination`, or, when there is
// none, the DACL that a new file inherits from the folder. The owner is not
// carried over: setting another user's needs a privilege (SeRestorePrivilege)
// that a normal user lacks, so the replaced file belongs to the running user.
bool applyFinalSecurity(HANDLE temporary, const std::wstring& destination);

}  // namespace quorvel::platform::windows
