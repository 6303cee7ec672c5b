// Md5Digest against OpenSSL's MD5, with the message split at points that the
// input itself chooses.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "md5/md5.h"

namespace {

std::string opensslMd5Hex(const std::uint8_t* data, std::size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data, size, digest, &length, EVP_md5(), nullptr) != 1) {
    std::abort();
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kHex[digest[i] >> 4U]);
    text.push_back(kHex[digest[i] & 15U]);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  // The first byte seeds the slice lengths; the rest is the message.
  unsigned seed = data[0];
  const std::uint8_t* message = data + 1;
  const std::size_t length = size - 1;

  quorvel::Md5Digest digest;
  std::size_t done = 0;
  while (done < length) {
    seed = seed * 1103515245U + 12345U;
    const std::size_t slice = std::min<std::size_t>(length - done, (seed >> 16U) % 130U);
    digest.update(message + done, static_cast<std::uint32_t>(slice));
    done += slice;
  }
  if (digest.finish().hexDigest() != opensslMd5Hex(message, length)) {
    std::abort();
  }
  return 0;
}
