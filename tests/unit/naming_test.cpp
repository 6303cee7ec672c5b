/*
 * Runs findExtension and outputPathFor over one table of paths. Where an extension is found, the
 * expected output is the path cut at that position, with everything after it dropped; where none
 * is found, it is the path with ".qvl" appended. A second test does the same with bytes outside
 * ASCII.
 */
#include "transform/naming.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

struct NamingCase {
  const char* inputPath;
  std::size_t extensionPos;
  const char* outputPath;
};

constexpr std::size_t kNone = std::string::npos;

// The last ".qvl" anywhere in the path decides, case-sensitively.
constexpr NamingCase kNamingCases[] = {
    {"report.txt", kNone, "report.txt.qvl"},
    {"report.txt.qvl", 10, "report.txt"},
    {"a.qvl.b", 1, "a"},
    {"a.qvl.qvl", 5, "a.qvl"},
    {"x.qvlx", 1, "x"},
    {"X.QVL", kNone, "X.QVL.qvl"},
    {"old.qvl/notes.txt", 3, "old"},
    {"ab", kNone, "ab.qvl"},
    {".qv", kNone, ".qv.qvl"},
    {".qvl", 0, ""},
    {".qvlnotes", 0, ""},
    {"", kNone, ".qvl"},
    {"dir/.qvl", 4, "dir/"},
};

TEST(Naming, FollowsTheCutOrAppendRule) {
  for (const auto& row : kNamingCases) {
    const std::size_t found = findExtension(row.inputPath);
    EXPECT_EQ(found, row.extensionPos) << "for " << row.inputPath;
    const std::string output = outputPathFor(row.inputPath);
    EXPECT_EQ(output, row.outputPath) << "for " << row.inputPath;
    EXPECT_NE(output, row.inputPath) << "the output may never be the input's own name";
  }
}

TEST(Naming, TreatsEveryByteAsItselfWithNoCharacterSet) {
  // The explicit length keeps the zero byte inside the string. Before the extension stand 1 + 2 +
  // 3 + 2 + 1 = 9 bytes, so the position counts bytes, not characters.
  const std::string path = std::string("r\xc3\xa9sum\xc3\xa9\0.qvl", 13);
  EXPECT_EQ(findExtension(path), 9U);
  EXPECT_EQ(outputPathFor(path), std::string("r\xc3\xa9sum\xc3\xa9\0", 9));
}

}  // namespace
}  // namespace quorvel
