#include "app/secret.h"

#include <algorithm>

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

void appendSecret(std::string& text, const char* bytes, std::size_t length) {
  if (text.size() + length > text.capacity()) {
    std::string larger;
    larger.reserve(std::max(2 * text.capacity(), text.size() + length));
    larger.append(text);
    wipeText(text);
    text.swap(larger);
  }
  text.append(bytes, length);
}

}  // namespace quorvel
