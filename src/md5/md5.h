// MD5 message digest (RFC 1321), computed incrementally.
//
// The program's key is the lowercase hexadecimal rendering of the password's
// MD5 digest, so this must agree with standard MD5 for every input: files
// written earlier can only be restored with the very same key text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

// The pad run that finish() appends: one 0x80 byte, then zero bytes.
extern const std::array<std::uint8_t, 64> kMd5Padding;

class Md5Digest {
 public:
  Md5Digest() = default;

  // Absorbs `length` bytes. The digest depends only on the concatenation of
  // all bytes given, never on how they were split over calls.
  void update(const std::uint8_t* bytes, std::uint32_t length);

  // Appends the padding and the message length and produces the digest.
  // Only the first call has an effect.
  Md5Digest& finish();

  // The 32 lowercase hexadecimal digits of the digest, or the empty text
  // before finish().
  [[nodiscard]] std::string hexDigest() const;

 private:
  void transformBlock(const std::uint8_t* block);
  static void decodeWords(std::uint32_t* words, const std::uint8_t* bytes);

  bool finalized = false;
  std::array<std::uint8_t, 64> blockBuffer{};
  // Message length in bits modulo 2^64, low word first.
  std::array<std::uint32_t, 2> bitCount{};
  // Chaining words A, B, C, D (RFC 1321 section 3.3).
  std::array<std::uint32_t, 4> chain{0x67452301U, 0xefcdab89U, 0x98badcfeU, 0x10325476U};
  std::array<std::uint8_t, 16> digest{};
};

// The MD5 digest of exactly the bytes of `text`, as 32 lowercase hex digits.
[[nodiscard]] std::string md5Hex(std::string_view text);

}  // namespace quorvel
