/*
 * Checks applyKeystream() against a fixed key in four ways: on zero bytes, against the
 * byte-at-a-time reference, in consecutive parts, and applied twice. Both the bytes and the
 * returned key index matter, since a caller passes that index on to continue the stream.
 */
#include "transform/keystream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/reference_keystream.h"

namespace quorvel {
namespace {

constexpr std::string_view kKey = "0cc175b9c0f1b6a831c399e269772661";  // the key text of "a"

TEST(Keystream, ZeroBytesBecomeTheKeyTextRepeated) {
  std::vector<unsigned char> data(64, 0);
  // 64 bytes use the 32 characters exactly twice, so the next index is back at 0.
  EXPECT_EQ(applyKeystream(data.data(), data.size(), kKey, 0), 0U);
  EXPECT_EQ(std::string(data.begin(), data.end()), std::string(kKey) + std::string(kKey));
}

TEST(Keystream, MatchesTheByteAtATimeRuleForAnyLengthOffsetAndStart) {
  // The fixed seed repeats the same trials on every run.
  std::mt19937 random(7);
  std::vector<unsigned char> original(5000);
  for (auto& byte : original) {
    byte = static_cast<unsigned char>(random());
  }
  for (int trial = 0; trial < 400; ++trial) {
    const std::size_t offset = random() % 64;
    // The largest offset, 63, plus the largest length, 4935, ends at 4998, inside the 5000 bytes.
    const std::size_t length = trial < 300 ? random() % 600 : random() % (original.size() - 64);
    const std::size_t start = random() % kKeyLength;
    std::vector<unsigned char> actual = original;
    std::vector<unsigned char> expected = original;
    const std::size_t next = applyKeystream(actual.data() + offset, length, kKey, start);
    EXPECT_EQ(next, reference::applyKeystream(expected.data() + offset, length, kKey, start));
    // Comparing the whole vectors also catches a write before or after the range.
    ASSERT_EQ(actual, expected) << "offset " << offset << " length " << length << " start "
                                << start;
  }
}

TEST(Keystream, ConsecutivePartsGiveTheSameBytesAsOnePass) {
  std::vector<unsigned char> whole(1000, 0x5a);
  std::vector<unsigned char> parts = whole;
  applyKeystream(whole.data(), whole.size(), kKey, 0);
  std::size_t done = 0;
  std::size_t keyIndex = 0;
  // The cuts give an empty part first, then lengths 1, 30, 1, 1, 267, 699 and 1, so parts begin in
  // the middle of the key as well as at its start.
  for (const std::size_t cut : {0U, 1U, 31U, 32U, 33U, 300U, 999U, 1000U}) {
    keyIndex = applyKeystream(parts.data() + done, cut - done, kKey, keyIndex);
    done = cut;
  }
  EXPECT_EQ(parts, whole);
}

TEST(Keystream, AppliedTwiceRestoresEveryByteValue) {
  std::vector<unsigned char> data(512);
  for (std::size_t i = 0; i < data.size(); ++i) {
    // The cast wraps at 256, so each byte value occurs twice.
    data[i] = static_cast<unsigned char>(i);
  }
  const auto original = data;
  applyKeystream(data.data(), data.size(), kKey, 0);
  for (std::size_t i = 0; i < data.size(); ++i) {
    ASSERT_NE(data[i], original[i]) << "a key character is never zero, so every byte changes";
  }
  applyKeystream(data.data(), data.size(), kKey, 0);
  EXPECT_EQ(data, original);
}

}  // namespace
}  // namespace quorvel
