/*
 * Compares md5Hex with published answers, then uses it as the yardstick for Md5Digest fed the same
 * bytes in three updates, so the second test rests on the first. The last test looks at one digest
 * before finish, after it and after a repeated finish.
 */
#include "md5/md5.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// From RFC 1321, appendix A.5.
struct KnownAnswer {
  const char* message;
  const char* digest;
};
constexpr KnownAnswer kRfc1321Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5Hex, MatchesTheRfc1321TestSuite) {
  for (const auto& row : kRfc1321Suite) {
    EXPECT_EQ(md5Hex(row.message), row.digest) << "for \"" << row.message << "\"";
  }
}

TEST(Md5Digest, SplitsAroundTheBlockAndPaddingBoundariesGiveTheOneShotDigest) {
  std::vector<std::uint8_t> bytes(130);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The factor 7 is odd, so the 130 values are distinct modulo 256 and a byte taken from the
    // wrong offset changes the digest.
    bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  // MD5 padding adds at least one byte and an 8-byte length up to a multiple of 64. So 55 bytes
  // fill one block (55 + 1 + 8 = 64), 56 need a second, and 119 and 120 repeat that edge one block
  // later.
  for (const std::size_t length : {55U, 56U, 57U, 63U, 64U, 65U, 119U, 120U, 127U, 128U}) {
    const std::vector<std::uint8_t> message(bytes.data(), bytes.data() + length);
    const std::string expected = md5Hex(std::string(message.begin(), message.end()));
    for (std::size_t first = 0; first <= length; ++first) {
      // Starting at first makes the middle slice empty in the first round; first at 0 or at length
      // gives other empty slices.
      for (std::size_t second = first; second <= length; second += 9) {
        Md5Digest digest;
        digest.update(message.data(), first);
        digest.update(message.data() + first, second - first);
        digest.update(message.data() + second, length - second);
        ASSERT_EQ(digest.finish().hexDigest(), expected)
            << "length " << length << " split at " << first << " and " << second;
      }
    }
  }
}

TEST(Md5Digest, HexDigestIsEmptyUntilFinishAndASecondFinishChangesNothing) {
  Md5Digest digest;
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  digest.update(abc, 3);
  EXPECT_EQ(digest.hexDigest(), "");
  digest.finish();
  EXPECT_EQ(digest.hexDigest(), "900150983cd24fb0d6963f7d28e17f72");
  // No update lies between the two calls, so padding applied twice would show as another digest.
  digest.finish();
  EXPECT_EQ(digest.hexDigest(), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace quorvel
