#include "transform/keystream.h"

#include <array>

#include "wipe/wipe.h"

namespace quorvel {

namespace {

// Several periods of the key, rotated to the starting index, so the main loop
// works on whole blocks with no index arithmetic per byte; the compiler turns
// the fixed-length inner loop into vector instructions.
constexpr std::size_t kBlock = 8 * kKeyLength;

}  // namespace

std::size_t applyKeystream(unsigned char* data, std::size_t length, std::string_view key,
                           std::size_t keyIndex) {
  std::array<unsigned char, kBlock> stream{};
  for (std::size_t i = 0; i < kBlock; ++i) {
    stream[i] = static_cast<unsigned char>(key[(keyIndex + i) % kKeyLength]);
  }
  std::size_t done = 0;
  for (; done + kBlock <= length; done += kBlock) {
    unsigned char* block = data + done;
    for (std::size_t i = 0; i < kBlock; ++i) {
      block[i] ^= stream[i];
    }
  }
  for (std::size_t i = 0; done + i < length; ++i) {
    data[done + i] ^= stream[i];
  }
  wipeObject(stream);
  return (keyIndex + length) % kKeyLength;
}

}  // namespace quorvel
