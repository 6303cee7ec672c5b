#include "platform/windows/output_safety.h"
// After windows.h:
#include <aclapi.h>

namespace quorvel::platform::windows {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The attributes a file may be given through FileBasicInfo and that say
// something about the file rather than its storage.
constexpr DWORD kCarriedAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                     FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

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
  [[nodiscard]] bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  [[nodiscard]] HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

bool readTokenUser(std::vector<unsigned char>& user) {
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == 0) {
    return false;
  }
  const ScopedHandle closer(token);
  DWORD needed = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  if (needed == 0) {
    return false;
  }
  user.resize(needed);
  return GetTokenInformation(token, TokenUser, user.data(), needed, &needed) != 0;
}

// The DACL of a new file in the folder: none of its own, only what it
// inherits. SetSecurityInfo works the inherited entries out from the folder.
bool inheritFromFolder(HANDLE temporary) {
  ACL empty{};
  if (InitializeAcl(&empty, sizeof empty, ACL_REVISION) == 0) {
    return false;
  }
  return SetSecurityInfo(temporary, SE_FILE_OBJECT,
                         DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                         nullptr, &empty, nullptr) == ERROR_SUCCESS;
}

}  // namespace

OwnerOnlySecurity::OwnerOnlySecurity() {
  if (!readTokenUser(user_)) {
    return;
  }
  PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
  const DWORD aclSize =
      sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
  acl_.resize(aclSize);
  auto* acl = reinterpret_cast<ACL*>(acl_.data());
  ready_ = InitializeAcl(acl, aclSize, ACL_REVISION) != 0 &&
           AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) != 0 &&
           InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) != 0 &&
           SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) != 0 &&
           SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED) != 0;
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = FALSE;
}

bool mayReplace(const std::wstring& destination) {
  const ScopedHandle probe(CreateFileW(destination.c_str(), DELETE | READ_CONTROL, kShareAll,
                                       nullptr, OPEN_EXISTING, 0, nullptr));
  return probe.valid();
}

bool applyFinalSecurity(HANDLE temporary, const std::wstring& destination) {
  const ScopedHandle existing(CreateFileW(destination.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                          kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!existing.valid()) {
    const DWORD error = GetLastError();
    return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) &&
           inheritFromFolder(temporary);
  }
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(existing.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                      &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  bool applied = GetSecurityDescriptorControl(descriptor, &control, &revision) != 0;
  if (applied) {
    // A DACL that inherits from the folder goes on inheriting; the entries
    // it inherited are worked out again, from the same folder.
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION |
        ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                            : UNPROTECTED_DACL_SECURITY_INFORMATION);
    applied = SetSecurityInfo(temporary, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr) ==
              ERROR_SUCCESS;
  }
  LocalFree(descriptor);

  FILE_BASIC_INFO basic{};
  if (!applied ||
      GetFileInformationByHandleEx(existing.get(), FileBasicInfo, &basic, sizeof basic) == 0) {
    return false;
  }
  // Times of zero are left as they are.
  FILE_BASIC_INFO carried{};
  carried.FileAttributes = basic.FileAttributes & kCarriedAttributes;
  if (carried.FileAttributes == 0) {
    carried.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  }
  return SetFileInformationByHandle(temporary, FileBasicInfo, &carried, sizeof carried) != 0;
}

}  // namespace quorvel::platform::windows
