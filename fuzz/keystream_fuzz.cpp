// The keystream routine against a byte-at-a-time reference, for lengths,
// buffer offsets and starting key indices that the input chooses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "support/reference_keystream.h"
#include "transform/keystream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  constexpr std::string_view kKey = "d41d8cd98f00b204e9800998ecf8427e";
  const std::size_t start = data[0] % quorvel::kKeyLength;
  const std::size_t offset = data[1] % 64;
  const std::size_t length = size - 2;

  // The bytes sit at an offset the input picks, so alignment varies.
  std::vector<unsigned char> actual(offset + length);
  if (length > 0) {
    std::memcpy(actual.data() + offset, data + 2, length);
  }
  std::vector<unsigned char> expected = actual;

  const std::size_t next = quorvel::applyKeystream(actual.data() + offset, length, kKey, start);
  const std::size_t keyIndex =
      quorvel::reference::applyKeystream(expected.data() + offset, length, kKey, start);
  if (next != keyIndex || actual != expected) {
    std::abort();
  }
  return 0;
}
