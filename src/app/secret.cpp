/*
 * Zeroes bytes through a volatile pointer; wipeText() wipes before clear(), which sets size() to
 * 0.
 */
#include "app/secret.h"

namespace quorvel {

void wipeBytes(char* bytes, std::size_t length) {
  volatile char* target = bytes;
  for (std::size_t i = 0; i < length; ++i) {
    target[i] = 0;
  }
}

void wipeText(std::string& text) {
  wipeBytes(text.data(), text.size());
  text.clear();
}

}  // namespace quorvel
