#include "platform/windows/output_safety.h"
// After windows.h:
#include <aclapi.h>

namespace quorvel::platform::windows {

namespace {

// The attributes a file may be given through FileBasicInfo and that say
// something about the file rather than its storage.
constexpr DWORD kCarriedAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                     FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The running process's token, open for queries; not valid() on failure.
HANDLE queryToken() {
  HANDLE token = nullptr;
  return OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) != 0 ? token : nullptr;
}

bool readTokenUser(std::vector<unsigned char>& user) {
  const ScopedHandle token(queryToken());
  if (!token.valid()) {
    return false;
  }
  DWORD needed = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &needed);
  if (needed == 0) {
    return false;
  }
  user.resize(needed);
  return GetTokenInformation(token.get(), TokenUser, user.data(), needed, &needed) != 0;
}

// The token's default DACL, kept in `buffer`; nullptr when it has none.
PACL defaultDacl(HANDLE token, std::vector<unsigned char>& buffer) {
  DWORD needed = 0;
  GetTokenInformation(token, TokenDefaultDacl, nullptr, 0, &needed);
  if (needed == 0) {
    return nullptr;
  }
  buffer.resize(needed);
  if (GetTokenInformation(token, TokenDefaultDacl, buffer.data(), needed, &needed) == 0) {
    return nullptr;
  }
  return reinterpret_cast<TOKEN_DEFAULT_DACL*>(buffer.data())->DefaultDacl;
}

// The DACL a new file in `folder` gets: the folder's inheritable entries,
// marked inherited, so the file goes on inheriting when the folder's DACL
// changes. Set through a handle, the system would not work them out itself.
bool inheritFromFolder(HANDLE temporary, HANDLE folder) {
  PSECURITY_DESCRIPTOR parent = nullptr;
  if (GetSecurityInfo(
          folder, SE_FILE_OBJECT,
          OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
          nullptr, nullptr, nullptr, nullptr, &parent) != ERROR_SUCCESS) {
    return false;
  }
  const ScopedHandle tokenHolder(queryToken());
  if (!tokenHolder.valid()) {
    LocalFree(parent);
    return false;
  }
  HANDLE token = tokenHolder.get();
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                          FILE_ALL_ACCESS};
  PSECURITY_DESCRIPTOR created = nullptr;
  const bool made = CreatePrivateObjectSecurityEx(
                        parent, nullptr, &created, nullptr, FALSE,
                        SEF_DACL_AUTO_INHERIT | SEF_AVOID_OWNER_CHECK | SEF_AVOID_PRIVILEGE_CHECK,
                        token, &mapping) != 0;
  LocalFree(parent);
  if (!made) {
    return false;
  }
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  std::vector<unsigned char> fallback;
  bool applied = GetSecurityDescriptorDacl(created, &present, &dacl, &defaulted) != 0;
  if (applied && (present == 0 || dacl == nullptr)) {
    // No DACL at all would admit everyone. Windows always computes one; a
    // system that does not gets the user's default DACL, as a file created
    // where nothing is inherited has.
    dacl = defaultDacl(token, fallback);
  }
  applied = applied && dacl != nullptr &&
            SetSecurityInfo(temporary, SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
  DestroyPrivateObjectSecurity(&created);
  return applied;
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
  const ScopedHandle probe(CreateFileW(destination.c_str(), FILE_WRITE_DATA | DELETE | READ_CONTROL,
                                       kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  return probe.valid();
}

bool applyFinalSecurity(HANDLE temporary, HANDLE existing, HANDLE folder) {
  if (existing == INVALID_HANDLE_VALUE) {
    return inheritFromFolder(temporary, folder);
  }
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(existing, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                      nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  bool applied = GetSecurityDescriptorControl(descriptor, &control, &revision) != 0;
  if (applied) {
    // A DACL that inherits from the folder goes on inheriting: its entries,
    // those it inherited included, are the old file's as they stood.
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION |
        ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                            : UNPROTECTED_DACL_SECURITY_INFORMATION);
    applied = SetSecurityInfo(temporary, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr) ==
              ERROR_SUCCESS;
  }
  LocalFree(descriptor);
  return applied;
}

bool applyFinalAttributes(HANDLE temporary, HANDLE existing) {
  FILE_BASIC_INFO carried{};  // times of zero are left as they are
  if (existing != INVALID_HANDLE_VALUE) {
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(existing, FileBasicInfo, &basic, sizeof basic) == 0) {
      return false;
    }
    carried.FileAttributes = basic.FileAttributes & kCarriedAttributes;
  }
  if (carried.FileAttributes == 0) {
    carried.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  }
  return SetFileInformationByHandle(temporary, FileBasicInfo, &carried, sizeof carried) != 0;
}

}  // namespace quorvel::platform::windows
