// The Windows side of the output: the move through the open handle, by
// both methods, what a new output inherits from its folder, and an existing
// output that the user may delete but not write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "platform/platform.h"
#include "platform/windows/move_by_handle.h"
#include "platform/windows/paths.h"
#include "platform/windows/windows_api.h"
// After windows.h:
#include <aclapi.h>
#include <sddl.h>

namespace quorvel::platform::windows {
namespace {

namespace fs = std::filesystem;

// The running user's SID as text, for the security descriptors below.
std::wstring userSid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  DWORD needed = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  std::string buffer(needed, '\0');
  GetTokenInformation(token, TokenUser, buffer.data(), needed, &needed);
  CloseHandle(token);
  wchar_t* text = nullptr;
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text);
  std::wstring sid = text;
  LocalFree(text);
  return sid;
}

// Security attributes made from a descriptor in SDDL.
class Security {
 public:
  explicit Security(const std::wstring& sddl) {
    ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                         &descriptor_, nullptr);
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = descriptor_;
  }
  ~Security() { LocalFree(descriptor_); }
  Security(const Security&) = delete;
  Security& operator=(const Security&) = delete;
  SECURITY_ATTRIBUTES* get() { return &attributes_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

class WindowsOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    folder = fs::temp_directory_path() / ("quorvel-unit-" + std::to_string(seed()));
    fs::create_directory(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  [[nodiscard]] std::wstring path(const wchar_t* name) const { return (folder / name).wstring(); }
  static void writeFile(const std::wstring& name, const std::string& bytes) {
    std::ofstream(fs::path(name), std::ios::binary) << bytes;
  }
  static std::string readFile(const std::wstring& name) {
    std::ifstream file{fs::path(name), std::ios::binary};
    return {std::istreambuf_iterator<char>(file), {}};
  }

  fs::path folder;
};

struct MoveCase {
  RenameMethod method;
  bool destinationExists;
};

class MoveByHandleTest : public WindowsOutputTest,
                         public ::testing::WithParamInterface<MoveCase> {};

// Both methods, the fallback forced as the test asks for it: the file keeps
// its handle open through the move and arrives with its bytes.
TEST_P(MoveByHandleTest, MovesTheOpenFileOntoItsName) {
  const std::wstring temporary = path(L".out.part-test");
  const std::wstring destination = path(L"out");
  if (GetParam().destinationExists) {
    writeFile(destination, "old bytes");
  }
  const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  ASSERT_NE(WriteFile(file, "new", 3, &put, nullptr), 0);
  const bool moved = renameTo(file, fullPath(destination), GetParam().method);
  const DWORD error = GetLastError();
  // Still open under its final name: the old name is already free.
  const bool temporaryGone = GetFileAttributesW(temporary.c_str()) == INVALID_FILE_ATTRIBUTES;
  CloseHandle(file);
  if (!moved && GetParam().method == RenameMethod::posixSemantics &&
      error == ERROR_INVALID_PARAMETER) {
    GTEST_SKIP() << "this system does not know FileRenameInfoEx";
  }
  ASSERT_TRUE(moved) << "error " << error;
  EXPECT_TRUE(temporaryGone);
  EXPECT_EQ(readFile(destination), "new");
}

INSTANTIATE_TEST_SUITE_P(Methods, MoveByHandleTest,
                         ::testing::Values(MoveCase{RenameMethod::posixSemantics, false},
                                           MoveCase{RenameMethod::posixSemantics, true},
                                           MoveCase{RenameMethod::replaceIfExists, false},
                                           MoveCase{RenameMethod::replaceIfExists, true}),
                         [](const ::testing::TestParamInfo<MoveCase>& tested) {
                           return std::string(tested.param.method == RenameMethod::posixSemantics
                                                  ? "PosixSemantics"
                                                  : "ReplaceIfExists") +
                                  (tested.param.destinationExists ? "OverAFile" : "ToANewName");
                         });

// A name goes through the program in its narrow form and back, and must
// come back unit for unit, a surrogate without its partner included (NTFS
// allows such names), or the file written is not the file named.
TEST(NarrowNames, ComeBackUnitForUnit) {
  const std::wstring names[] = {
      L"report.txt",
      L"caf\u00e9 \u65e5\u672c",
      L"\U0001F600 pair",
      std::wstring(L"lone high ") + static_cast<wchar_t>(0xD83D) + L"x",
      std::wstring(L"lone low ") + static_cast<wchar_t>(0xDE00),
      std::wstring(L"high at the end ") + static_cast<wchar_t>(0xD83D),
      std::wstring(L"reversed ") + static_cast<wchar_t>(0xDE00) + static_cast<wchar_t>(0xD83D),
  };
  for (const std::wstring& name : names) {
    const std::string narrowed = narrow(name.data(), name.size());
    EXPECT_EQ(widen(narrowed), name) << narrowed;
  }
  // A pair is one character of four bytes, as UTF-8 has it.
  EXPECT_EQ(narrow(L"\U0001F600", 2), "\xF0\x9F\x98\x80");
}

// Runs a whole output through the platform layer; the status of beginOutput.
OutputStatus writeOutput(const std::wstring& outputPath, const std::wstring& inputPath) {
  InputFile input;
  if (!openInput(narrow(inputPath.data(), inputPath.size()), input)) {
    return OutputStatus::cannotCreate;
  }
  OutputTarget target;
  PendingOutput pending;
  OutputStatus status = resolveOutput(narrow(outputPath.data(), outputPath.size()), input, target);
  if (status == OutputStatus::ready) {
    status = beginOutput(target, input, pending);
  }
  if (status == OutputStatus::ready) {
    const unsigned char bytes[] = {'n', 'e', 'w'};
    if (!writeFully(pending, bytes, sizeof bytes) || !commitOutput(pending)) {
      status = OutputStatus::cannotCreate;
    }
  }
  releaseOutput(target);
  closeInput(input);
  return status;
}

// A new output holds the folder's inheritable entries, marked inherited, as
// a file the system creates there would: not the empty DACL that admits no
// one, nor only the running user.
TEST_F(WindowsOutputTest, ANewOutputInheritsTheFoldersEntries) {
  const std::wstring shared = path(L"shared");
  Security folderSecurity(L"D:P(A;OICI;FA;;;" + userSid() + L")(A;OI;FR;;;WD)");
  ASSERT_NE(CreateDirectoryW(shared.c_str(), folderSecurity.get()), 0);
  writeFile(shared + L"\\input.txt", "input");
  ASSERT_EQ(writeOutput(shared + L"\\input.txt.qvl", shared + L"\\input.txt"), OutputStatus::ready);

  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW((shared + L"\\input.txt.qvl").c_str(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                  &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr);
  PSID everyone = nullptr;
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
  bool everyoneReads = false;
  bool everyoneWrites = false;
  bool inherited = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    GetAce(dacl, i, &entry);
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    if (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
        EqualSid(const_cast<DWORD*>(&allowed->SidStart), everyone) != 0) {
      everyoneReads = everyoneReads || (allowed->Mask & FILE_READ_DATA) != 0;
      everyoneWrites = everyoneWrites || (allowed->Mask & FILE_WRITE_DATA) != 0;
      inherited = inherited || (allowed->Header.AceFlags & INHERITED_ACE) != 0;
    }
  }
  FreeSid(everyone);
  LocalFree(descriptor);
  EXPECT_FALSE(everyoneWrites) << "Everyone may write: more than the folder passes on";
  // Wine keeps a file's DACL as its permission bits, so the entry's flags
  // and the folder's own entries are gone when it is read back there; what
  // survives is what each class of user may do.
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr) {
    EXPECT_TRUE(inherited) << "the entry for Everyone is not marked inherited";
  }
  EXPECT_TRUE(everyoneReads) << "the folder's entry for Everyone was not inherited";
}

// An existing output whose DACL lets the user delete it but not write it
// is refused before anything is written, as POSIX refuses a file without
// write permission.
TEST_F(WindowsOutputTest, AnOutputTheUserMayDeleteButNotWriteIsRefusedBeforeWriting) {
  writeFile(path(L"input.txt"), "input");
  const std::wstring output = path(L"input.txt.qvl");
  Security readAndDelete(L"D:P(A;;FRSD;;;" + userSid() + L")");
  const HANDLE created = CreateFileW(output.c_str(), GENERIC_READ, 0, readAndDelete.get(),
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(created, INVALID_HANDLE_VALUE);
  CloseHandle(created);
  EXPECT_EQ(writeOutput(output, path(L"input.txt")), OutputStatus::cannotCreate);
  EXPECT_EQ(readFile(output), "");
  // Wine keeps such a DACL as a read-only file, which the folder's clean-up
  // may not remove.
  SetFileAttributesW(output.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace quorvel::platform::windows
