// Md5Digest against OpenSSL's MD5, with the message split at points that the
// input itself chooses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "md5/md5.h"
#include "support/openssl_md5.h"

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
    digest.update(message + done, slice);
    done += slice;
  }
  if (digest.finish().hexDigest() != quorvel::reference::md5Hex(message, length)) {
    std::abort();
  }
  return 0;
}
