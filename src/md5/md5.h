// MD5 message digest (RFC 1321), computed incrementally.
//
// The program's key is the lowercase hexadecimal rendering of the password's
// MD5 digest, so this must agree with standard MD5 for every input: files
// written earlier can only be restored with the very same key text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvel {

inline constexpr std::size_t kHexDigestLength = 32;

// What the digest holds is derived from a secret (the password), so it is
// wiped: the message's bytes and the chaining words once the digest is
// made, and everything, the digest included, when the object goes. For the
// same reason it cannot be copied.
class Md5Digest {
 public:
  Md5Digest() = default;
  ~Md5Digest();
  Md5Digest(const Md5Digest&) = delete;
  Md5Digest& operator=(const Md5Digest&) = delete;
  Md5Digest(Md5Digest&&) = delete;
  Md5Digest& operator=(Md5Digest&&) = delete;

  // Absorbs `length` bytes. The digest depends only on the concatenation of
  // all bytes given, never on how they were split over calls.
  void update(const std::uint8_t* bytes, std::size_t length);

  // Appends the padding and the message length and produces the digest.
  // Only the first call has an effect.
  Md5Digest& finish();

  // The 32 lowercase hexadecimal digits of the digest, or the empty text
  // before finish().
  [[nodiscard]] std::string hexDigest() const;

  // The same digits written into `text`, which then holds the only copy;
  // false (and `text` untouched) before finish().
  bool writeHexDigest(std::span<char, kHexDigestLength> text) const;

 private:
  void transformBlock(const std::uint8_t* block);
  static void decodeWords(std::uint32_t* words, const std::uint8_t* bytes);

  bool finalized = false;
  std::array<std::uint8_t, 64> blockBuffer{};
  // Message length in bits modulo 2^64.
  std::uint64_t bitCount = 0;
  // Chaining words A, B, C, D (RFC 1321 section 3.3).
  std::array<std::uint32_t, 4> chain{0x67452301U, 0xefcdab89U, 0x98badcfeU, 0x10325476U};
  std::array<std::uint8_t, 16> digest{};
};

// The MD5 digest of exactly the bytes of `text`, as 32 lowercase hex digits.
[[nodiscard]] std::string md5Hex(std::string_view text);

}  // namespace quorvel
