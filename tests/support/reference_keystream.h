// The format's rule written the plainest way, a byte at a time, for the
// tests and the fuzzer to hold the vectorised keystream routine against.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel::reference {

// Combines `length` bytes with `key` (32 characters), the first with key
// character `keyIndex`; returns the key index for the byte that follows.
inline std::size_t applyKeystream(unsigned char* data, std::size_t length, std::string_view key,
                                  std::size_t keyIndex) {
  for (std::size_t i = 0; i < length; ++i) {
    data[i] ^= static_cast<unsigned char>(key[keyIndex]);
    keyIndex = (keyIndex + 1) % key.size();
  }
  return keyIndex;
}

}  // namespace quorvel::reference
