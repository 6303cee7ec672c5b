/*
 * Takes an OutputFile through prepare, begin, write and commit, and through two ways of not
 * getting there: dropped before commit, and refused at begin. The fixture gives a test its own
 * folder and an open input file. Results are judged from outside the object, by listing the folder
 * and reading files back, so a leftover temporary file shows up as an extra name.
 */
#include "transform/output_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// A fresh folder with an input file in it, removed afterwards.
class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    folder = fs::temp_directory_path() / ("quorvel-unit-" + std::to_string(seed()));
    fs::create_directory(folder);
    inputPath = (folder / "input.txt").string();
    writeFile(inputPath, "input");
    // The file has to be written before it is opened, and it stays open during the test because
    // prepare and begin take it.
    ASSERT_TRUE(platform::openInput(inputPath, input));
  }
  void TearDown() override {
    // Closing comes first because Windows may refuse to remove a file that is still open.
    platform::closeInput(input);
    fs::remove_all(folder);
  }

  static void writeFile(const std::string& path, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // bytes can be read back at once.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }
  [[nodiscard]] std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
      found.push_back(entry.path().filename().string());
    }
    // The directory iterator promises no order, and the tests compare with a fixed list.
    std::sort(found.begin(), found.end());
    return found;
  }

  fs::path folder;
  std::string inputPath;
  platform::InputFile input;
};

constexpr std::string_view kNewBytes = "new bytes";

bool writeText(OutputFile& output, std::string_view text) {
  return output.write(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

TEST_F(OutputFileTest, DroppedUncommittedLeavesNoTemporaryFileAndTheOldBytes) {
  const std::string outputPath = (folder / "out.qvl").string();
  writeFile(outputPath, "the only copy");
  {
    // The inner scope destroys the output without a commit, so the checks after it see what the
    // destructor left behind.
    OutputFile output;
    output.prepare(outputPath, input);
    ASSERT_TRUE(output.begin(input));
    ASSERT_TRUE(writeText(output, kNewBytes));
    EXPECT_EQ(readFile(outputPath), "the only copy") << "the name keeps its bytes meanwhile";
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"input.txt", "out.qvl"}));
  EXPECT_EQ(readFile(outputPath), "the only copy");
}

TEST_F(OutputFileTest, CommittedTakesTheNameOnceAndOnlyOnce) {
  const std::string outputPath = (folder / "out.qvl").string();
  OutputFile output;
  output.prepare(outputPath, input);
  ASSERT_TRUE(output.begin(input));
  ASSERT_TRUE(writeText(output, kNewBytes));
  ASSERT_TRUE(output.commit());
  EXPECT_EQ(readFile(outputPath), kNewBytes);
  // The first commit ends the object's use: another commit and a later write both return false,
  // and the file keeps the committed bytes.
  EXPECT_FALSE(output.commit());
  EXPECT_FALSE(writeText(output, "more"));
  EXPECT_EQ(names(), (std::vector<std::string>{"input.txt", "out.qvl"}));
  EXPECT_EQ(readFile(outputPath), kNewBytes);
}

TEST_F(OutputFileTest, RefusesTheInputItselfAndCreatesNothing) {
  OutputFile output;
  output.prepare(inputPath, input);
  // The refusal comes at begin, before a write could touch the input's bytes.
  EXPECT_FALSE(output.begin(input));
  EXPECT_EQ(names(), (std::vector<std::string>{"input.txt"}));
  EXPECT_EQ(readFile(inputPath), "input");
}

}  // namespace
}  // namespace quorvel
