#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "app/dialogue.h"
#include "md5/md5.h"

namespace quorvel {
namespace {

// A source that hands out `input` in reads of at most `step` bytes, then
// reports `ending` for ever after.
ByteReader readerOf(const std::string& input, std::size_t step,
                    platform::ReadStatus ending = platform::ReadStatus::endOfInput) {
  return [input, step, ending, offset = std::size_t{0}](char* data, std::size_t capacity) mutable {
    if (offset == input.size()) {
      return platform::ReadResult{ending, 0};
    }
    const std::size_t count = std::min({step, capacity, input.size() - offset});
    std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(offset), count, data);
    offset += count;
    return platform::ReadResult{platform::ReadStatus::bytes, count};
  };
}

// For sources that never answer "nothing yet".
bool neverWaits() {
  ADD_FAILURE() << "waited on a source that has bytes or its end";
  return false;
}

// md5Hex is held against RFC 1321's own vectors and an independent MD5 in
// the MD5 tests; here it only tells which key a password gives.
std::string keyOf(const std::string& password) { return md5Hex(password); }

// The key text that the line reader writes, or nothing when it reports no
// password.
std::optional<std::string> lineKey(const ByteReader& read, const InputWaiter& wait) {
  CipherKey key;
  if (!readPasswordLine(read, wait, key)) {
    return std::nullopt;
  }
  return std::string(key.text());
}

struct LineCase {
  std::string input;
  std::string password;
};

TEST(PasswordLine, IsTheBytesUpToTheFirstLineEndHowEverTheyArrive) {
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
      {"\r", "\r"},
      {"\r\r", "\r\r"},
      {"first\nsecond\n", "first"},
      {std::string("nul\0byte\x80\xff\n", 11), std::string("nul\0byte\x80\xff", 10)},
      {longLine + "\n", longLine},
      {longLine + "\r\n", longLine},
  };
  // One byte at a time splits every carriage return from what follows it;
  // the others cut at and across the reader's own chunk size.
  for (const std::size_t step : {1U, 2U, 3U, 4095U, 4096U, 1U << 21U}) {
    for (const auto& row : cases) {
      EXPECT_EQ(lineKey(readerOf(row.input, step), neverWaits), keyOf(row.password))
          << "for input of " << row.input.size() << " bytes in reads of " << step;
    }
  }
}

TEST(PasswordLine, AnErrorIsNoPasswordAndTheEndIsTheLinesEnd) {
  EXPECT_EQ(lineKey(readerOf("partial\r", 3), neverWaits), keyOf("partial\r"));
  EXPECT_EQ(lineKey(readerOf("", 3), neverWaits), keyOf(""));
  for (const std::string& before :
       {std::string(), std::string("partial\r"), std::string(5000, 'p')}) {
    EXPECT_EQ(lineKey(readerOf(before, 3, platform::ReadStatus::failed), neverWaits), std::nullopt)
        << "after " << before.size() << " bytes";
  }
}

// A non-blocking source: "nothing yet" before every read that gives bytes.
TEST(PasswordLine, ASourceWithNothingYetIsWaitedOn) {
  int waits = 0;
  ByteReader source = readerOf("late\r\n", 2);
  bool ready = false;
  const ByteReader slow = [&](char* data, std::size_t capacity) {
    if (!ready) {
      return platform::ReadResult{platform::ReadStatus::nothingYet, 0};
    }
    ready = false;
    return source(data, capacity);
  };
  const InputWaiter wait = [&] {
    ++waits;
    ready = true;
    return true;
  };
  EXPECT_EQ(lineKey(slow, wait), keyOf("late"));
  EXPECT_EQ(waits, 3);

  const InputWaiter cannotWait = [] { return false; };
  ready = false;
  source = readerOf("late\n", 2);
  EXPECT_EQ(lineKey(slow, cannotWait), std::nullopt);
}

}  // namespace
}  // namespace quorvel
