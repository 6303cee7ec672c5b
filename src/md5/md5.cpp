// MD5 after RFC 1321, written for clarity: one round function per step, no
// unrolled or table-free tricks. Speed does not matter here, since the digest
// is taken once per run, of the password.
#include "md5/md5.h"

#include <cstring>

#include "wipe/wipe.h"

namespace quorvel {

namespace {

// The pad run that finish() appends: one 0x80 byte, then zero bytes.
constexpr std::array<std::uint8_t, 64> kPadding = {0x80};

constexpr std::uint32_t rotateLeft(std::uint32_t x, unsigned n) {
  return (x << n) | (x >> (32U - n));
}

constexpr std::uint32_t auxF(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return (x & y) | (~x & z);
}
constexpr std::uint32_t auxG(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return (x & z) | (y & ~z);
}
constexpr std::uint32_t auxH(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return x ^ y ^ z;
}
constexpr std::uint32_t auxI(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return y ^ (x | ~z);
}

// The table T of RFC 1321 section 3.4: T[i] = floor(2^32 * abs(sin(i + 1))).
constexpr std::array<std::uint32_t, 64> kSineTable = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Rotation amounts, four per round.
constexpr std::array<std::array<unsigned, 4>, 4> kShifts = {{
    {7, 12, 17, 22},
    {5, 9, 14, 20},
    {4, 11, 16, 23},
    {6, 10, 15, 21},
}};

// Which message word step i takes, per round: k = (start + stride * i) mod 16.
constexpr std::array<unsigned, 4> kWordStart = {0, 1, 5, 0};
constexpr std::array<unsigned, 4> kWordStride = {1, 5, 3, 7};

}  // namespace

Md5Digest::~Md5Digest() {
  wipeObject(blockBuffer);
  wipeObject(bitCount);
  wipeObject(chain);
  wipeObject(digest);
}

void Md5Digest::update(const std::uint8_t* bytes, std::size_t length) {
  std::size_t held = (bitCount >> 3U) & 63U;
  // Modulo 2^64, as the format of the appended length wants.
  bitCount += static_cast<std::uint64_t>(length) << 3U;

  const std::size_t space = 64U - held;
  std::size_t i = 0;
  if (length >= space) {
    std::memcpy(blockBuffer.data() + held, bytes, space);
    transformBlock(blockBuffer.data());
    // Whole blocks are compressed where they lie, without a copy.
    for (i = space; length - i >= 64U; i += 64U) {
      transformBlock(bytes + i);
    }
    held = 0;
  }
  if (length > i) {
    std::memcpy(blockBuffer.data() + held, bytes + i, length - i);
  }
}

Md5Digest& Md5Digest::finish() {
  if (finalized) {
    return *this;
  }
  std::array<std::uint8_t, 8> lengthBytes{};
  for (unsigned i = 0; i < 8; ++i) {
    lengthBytes[i] = static_cast<std::uint8_t>(bitCount >> (8U * i));
  }
  const std::size_t held = (bitCount >> 3U) & 63U;
  const std::size_t padLength = held < 56U ? 56U - held : 120U - held;
  update(kPadding.data(), padLength);
  update(lengthBytes.data(), lengthBytes.size());

  // Byte by byte, straight into the object: left to itself, the compiler
  // assembles the 16 bytes in a stack temporary first, which nothing wipes.
  volatile std::uint8_t* const out = digest.data();
  for (unsigned i = 0; i < 16; ++i) {
    out[i] = static_cast<std::uint8_t>(chain[i / 4] >> (8U * (i % 4)));
  }
  // The digest alone is needed from here on.
  wipeObject(blockBuffer);
  wipeObject(bitCount);
  wipeObject(chain);
  wipeObject(lengthBytes);
  finalized = true;
  return *this;
}

bool Md5Digest::writeHexDigest(std::span<char, kHexDigestLength> text) const {
  if (!finalized) {
    return false;
  }
  static constexpr char kHexDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < digest.size(); ++i) {
    text[2 * i] = kHexDigits[digest[i] >> 4U];
    text[2 * i + 1] = kHexDigits[digest[i] & 0x0fU];
  }
  return true;
}

std::string Md5Digest::hexDigest() const {
  std::string text(kHexDigestLength, '\0');
  if (!writeHexDigest(std::span<char, kHexDigestLength>(text.data(), kHexDigestLength))) {
    return {};
  }
  return text;
}

void Md5Digest::decodeWords(std::uint32_t* words, const std::uint8_t* bytes) {
  for (std::size_t i = 0; i < 16; ++i) {
    words[i] = static_cast<std::uint32_t>(bytes[4 * i]) |
               (static_cast<std::uint32_t>(bytes[4 * i + 1]) << 8U) |
               (static_cast<std::uint32_t>(bytes[4 * i + 2]) << 16U) |
               (static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24U);
  }
}

void Md5Digest::transformBlock(const std::uint8_t* block) {
  std::array<std::uint32_t, 16> words{};
  decodeWords(words.data(), block);

  std::uint32_t a = chain[0];
  std::uint32_t b = chain[1];
  std::uint32_t c = chain[2];
  std::uint32_t d = chain[3];
  for (unsigned step = 0; step < 64; ++step) {
    const unsigned round = step / 16;
    std::uint32_t mixed = 0;
    switch (round) {
      case 0:
        mixed = auxF(b, c, d);
        break;
      case 1:
        mixed = auxG(b, c, d);
        break;
      case 2:
        mixed = auxH(b, c, d);
        break;
      default:
        mixed = auxI(b, c, d);
        break;
    }
    const unsigned word = (kWordStart[round] + kWordStride[round] * step) % 16;
    const std::uint32_t sum = a + mixed + words[word] + kSineTable[step];
    const std::uint32_t rotated = b + rotateLeft(sum, kShifts[round][step % 4]);
    a = d;
    d = c;
    c = b;
    b = rotated;
  }
  chain[0] += a;
  chain[1] += b;
  chain[2] += c;
  chain[3] += d;
  // The words are the message's bytes, the password's in this program.
  wipeObject(words);
}

std::string md5Hex(std::string_view text) {
  Md5Digest digest;
  digest.update(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return digest.finish().hexDigest();
}

}  // namespace quorvel
