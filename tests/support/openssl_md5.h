// MD5 from OpenSSL, the independent implementation that the tests and the
// fuzzers hold the program's own against.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <cstdlib>
#include <string>

namespace quorvel::reference {

inline std::string hexOf(const unsigned char* bytes, std::size_t length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    text.push_back(kHex[bytes[i] >> 4U]);
    text.push_back(kHex[bytes[i] & 15U]);
  }
  return text;
}

// The 32 lowercase hex digits of the MD5 digest of `size` bytes.
inline std::string md5Hex(const void* data, std::size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data, size, digest, &length, EVP_md5(), nullptr) != 1) {
    std::abort();
  }
  return hexOf(digest, length);
}

}  // namespace quorvel::reference
