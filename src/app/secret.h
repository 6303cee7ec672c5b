// Helpers that keep a password from lingering in memory after use.
#pragma once

#include <cstddef>
#include <string>

namespace quorvel {

// Overwrites `length` bytes with zeros in a way the compiler cannot drop.
void wipeBytes(char* bytes, std::size_t length);

// Wipes the text's bytes and empties it.
void wipeText(std::string& text);

// Appends to `text`; when it must grow, the bytes left in the old storage
// are wiped before that storage is given back.
void appendSecret(std::string& text, const char* bytes, std::size_t length);

}  // namespace quorvel
