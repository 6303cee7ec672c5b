#include <gtest/gtest.h>

#ifdef _WIN32
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define close _close
#define fileno _fileno
#define STDIN_FILENO 0
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <string>

#include "app/dialogue.h"

namespace quorvel {
namespace {

// Runs readPasswordLine with standard input reading `input`.
std::string readLineFrom(const std::string& input) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  EXPECT_EQ(std::fwrite(input.data(), 1, input.size(), file), input.size());
  EXPECT_EQ(std::fflush(file), 0);
  std::rewind(file);
  const int savedStdin = ::dup(STDIN_FILENO);
  ::dup2(::fileno(file), STDIN_FILENO);
  std::string line = "left over from before";
  readPasswordLine(line);
  ::dup2(savedStdin, STDIN_FILENO);
  ::close(savedStdin);
  EXPECT_EQ(std::fclose(file), 0);
  return line;
}

struct LineCase {
  std::string input;
  std::string password;
};

TEST(PasswordLine, TakesTheBytesUpToTheFirstLineEnd) {
  const std::string longLine(1 << 20, 'p');
  const LineCase cases[] = {
      {"secret\n", "secret"},
      {"secret\r\n", "secret"},  // a Windows line end
      {"secret", "secret"},      // input ends without a line end
      {"", ""},                  // input already at its end
      {"\n", ""},                // an empty line
      {"\r\n", ""},
      {" \tpadded \t\n", " \tpadded \t"},    // nothing is trimmed
      {"a\rb\n", "a\rb"},                    // a lone carriage return stays
      {"ends with cr\r", "ends with cr\r"},  // not before a newline: kept
      {"two\r\r\n", "two\r"},
      {"first\nsecond\n", "first"},
      {std::string("nul\0byte\x80\xff\n", 11), std::string("nul\0byte\x80\xff", 10)},
      {longLine + "\n", longLine},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(readLineFrom(row.input), row.password)
        << "for input of " << row.input.size() << " bytes";
  }
}

}  // namespace
}  // namespace quorvel
