// Keeps secrets from lingering in memory after use.
#pragma once

#include <cstddef>
#include <string>

namespace quorvel {

// Overwrites `length` bytes with zeros in a way the compiler cannot drop.
void wipeBytes(char* bytes, std::size_t length);

// Wipes the text's bytes and empties it.
void wipeText(std::string& text);

}  // namespace quorvel
