// The cipher: every byte is combined by exclusive-or with the character
// codes of the 32-character key text, repeated end to end. Byte k of a file
// meets key character k mod 32, so the same call encrypts and decrypts.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel {

inline constexpr std::size_t kKeyLength = 32;

// Combines `length` bytes with the key, the first with key character
// `keyIndex` (0 to 31). Returns the key index for the byte that follows, so a
// file can be processed in consecutive parts. `key` has kKeyLength characters.
std::size_t applyKeystream(unsigned char* data, std::size_t length, std::string_view key,
                           std::size_t keyIndex);

}  // namespace quorvel
