// The rules of the platform layer that every system shares: where an output
// path's name begins, and which files count as the input itself.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "platform/path_rules.h"
#include "platform/platform.h"

namespace quorvel::platform {
namespace {

constexpr bool kWindows = kBackslashSeparates;
constexpr std::optional<std::size_t> kNoName = std::nullopt;

// A path with the index where its last name begins, once for systems where '/' alone separates and
// once for Windows, where the backslash does too. "a\\b" is a single name from 0 on the former and
// a name from 2 on the latter.
struct Split {
  std::string_view path;
  // Empty when the path is empty or ends in a separator, as it then names no file.
  std::optional<std::size_t> nameStart;
  std::optional<std::size_t> nameStartOnWindows;
};

constexpr Split kSplits[] = {
    {"report.txt", 0, 0},    {"a/b.txt", 2, 2},      {"/x", 1, 1},
    {"a/b/c", 4, 4},         {"", kNoName, kNoName}, {"a/", kNoName, kNoName},
    {"/", kNoName, kNoName}, {"a\\b", 0, 2},         {"a\\", 0, kNoName},
    {"C:\\dir/x", 7, 7},
};

TEST(OutputPath, SplitsAtTheLastSeparatorAndRefusesAFolder) {
  for (const Split& row : kSplits) {
    EXPECT_EQ(nameStart(row.path), kWindows ? row.nameStartOnWindows : row.nameStart)
        << testing::PrintToString(std::string(row.path));
  }
}

TEST(OutputPath, SplitsUtf16PathsAlike) {
  // Three letters and the separator put the name at index 4, counted in wide units.
  EXPECT_EQ(nameStart(std::wstring_view(L"dir/name")), 4U);
  EXPECT_EQ(nameStart(std::wstring_view(L"dir/")), kNoName);
}

// The expected answers for a candidate held against kInput. With device and inode both equal, size
// and time may differ, as for a file that has grown. With the inode alone equal, size and time
// must both match, and on Windows even that is not enough.
struct SameFileCase {
  const char* what;
  FileState candidate;
  bool same;
  bool sameOnWindows;
};

constexpr FileState kInput{{7, 1234}, 4096, 1'700'000'000};

constexpr SameFileCase kSameFileCases[] = {
    {"the same file", {{7, 1234}, 4096, 1'700'000'000}, true, true},
    {"the same file, grown since", {{7, 1234}, 8192, 1'800'000'000}, true, true},
    // A FUSE mirror of the folder shows the input under another device.
    {"a second view of it", {{9, 1234}, 4096, 1'700'000'000}, true, false},
    {"another file of that inode elsewhere", {{9, 1234}, 4095, 1'700'000'000}, false, false},
    {"another file of that inode, other time", {{9, 1234}, 4096, 1'700'000'001}, false, false},
    {"another file beside it", {{7, 1235}, 4096, 1'700'000'000}, false, false},
};

TEST(SameFile, TellsTheInputFromOtherFiles) {
  for (const SameFileCase& row : kSameFileCases) {
    EXPECT_EQ(sameFile(kInput, row.candidate), kWindows ? row.sameOnWindows : row.same) << row.what;
  }
}

}  // namespace
}  // namespace quorvel::platform
