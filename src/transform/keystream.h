// The cipher: every byte is combined by exclusive-or with the character
// codes of the 32-character key text, repeated end to end. Byte k of a file
// meets key character k mod 32, so the same call encrypts and decrypts.
#pragma once

#include <cstddef>
#include <string_view>

#include "transform/cipher_key.h"

namespace quorvel {

// Combines `length` bytes with the key, the first with key character
// `keyIndex` (0 to 31). Returns the key index for the byte that follows, so a
// file can be processed in consecutive parts. `key` has kKeyLength characters;
// the copies of it that the routine makes are wiped before it returns.
std::size_t applyKeystream(unsigned char* data, std::size_t length, std::string_view key,
                           std::size_t keyIndex);

}  // namespace quorvel
