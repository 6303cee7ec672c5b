// Md5Digest against OpenSSL's MD5, an independent implementation.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "md5/md5.h"
#include "support/openssl_md5.h"

namespace quorvel {
namespace {

using reference::hexOf;

std::string opensslMd5Hex(const std::vector<std::uint8_t>& bytes) {
  return reference::md5Hex(bytes.data(), bytes.size());
}

TEST(Md5Hex, RendersHighBytesAsUnsignedLowercaseDigits) {
  // The digest of this text holds bytes of 0x80 and above; a signed
  // rendering or uppercase digits would differ.
  const std::string text("\x80\xff\x00\xd4 password", 13);
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  EXPECT_EQ(md5Hex(text), opensslMd5Hex(bytes));
  EXPECT_EQ(md5Hex(std::string(1, '\0')), "93b885adfe0da089cdf634904fd59f71");
}

TEST(Md5Digest, AgreesWithOpensslForEveryLengthAndSplit) {
  std::mt19937 random(20261222);
  for (std::size_t length = 0; length <= 300; ++length) {
    std::vector<std::uint8_t> bytes(length);
    for (auto& byte : bytes) {
      byte = static_cast<std::uint8_t>(random());
    }
    const std::string expected = opensslMd5Hex(bytes);
    ASSERT_EQ(md5Hex(std::string(bytes.begin(), bytes.end())), expected) << "length " << length;

    // The same bytes in random slices, empty slices included.
    Md5Digest digest;
    std::size_t done = 0;
    while (done < length) {
      const std::size_t slice = std::min<std::size_t>(length - done, random() % 80);
      digest.update(bytes.data() + done, slice);
      done += slice;
    }
    ASSERT_EQ(digest.finish().hexDigest(), expected) << "length " << length << " in slices";
  }
}

TEST(Md5Digest, BitCountCarriesPastTwoToThe32Bits) {
  // 2^29 bytes is 2^32 bits: a bit count kept in 32 bits would wrap here,
  // and the appended length would be wrong.
  constexpr std::size_t kTotal = (std::size_t{1} << 29U) + 77;
  std::vector<std::uint8_t> chunk(1 << 20);
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    chunk[i] = static_cast<std::uint8_t>(i ^ (i >> 9U));
  }
  Md5Digest digest;
  EVP_MD_CTX* openssl = EVP_MD_CTX_new();
  ASSERT_EQ(1, EVP_DigestInit_ex(openssl, EVP_md5(), nullptr));
  for (std::size_t done = 0; done < kTotal;) {
    const std::size_t slice = std::min(chunk.size() - (done % 3), kTotal - done);
    digest.update(chunk.data(), slice);
    ASSERT_EQ(1, EVP_DigestUpdate(openssl, chunk.data(), slice));
    done += slice;
  }
  unsigned char expected[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  ASSERT_EQ(1, EVP_DigestFinal_ex(openssl, expected, &length));
  EVP_MD_CTX_free(openssl);
  EXPECT_EQ(digest.finish().hexDigest(), hexOf(expected, length));
}

}  // namespace
}  // namespace quorvel
