// The key text that a file is combined with.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "wipe/wipe.h"

namespace quorvel {

inline constexpr std::size_t kKeyLength = 32;

// The 32 lowercase hexadecimal digits of the password's MD5 digest. It is
// the one place the key lives: it cannot be copied or moved, and it wipes
// itself when it goes, however the run ends.
class CipherKey {
 public:
  CipherKey() = default;
  ~CipherKey() { wipeObject(characters); }
  CipherKey(const CipherKey&) = delete;
  CipherKey& operator=(const CipherKey&) = delete;
  CipherKey(CipherKey&&) = delete;
  CipherKey& operator=(CipherKey&&) = delete;

  // Where the key text is written.
  [[nodiscard]] std::span<char, kKeyLength> writable() { return characters; }
  [[nodiscard]] std::string_view text() const { return {characters.data(), characters.size()}; }

 private:
  std::array<char, kKeyLength> characters{};
};

}  // namespace quorvel
