// Wiping secrets from memory once they are no longer needed.
#pragma once

#include <cstddef>
#include <type_traits>

namespace quorvel {

// Overwrites `length` bytes at `bytes` with zeros. The stores go through a
// volatile pointer, so the compiler cannot drop them as dead, as it may drop
// a plain fill of memory that is never read again.
inline void wipeBytes(void* bytes, std::size_t length) {
  volatile unsigned char* target = static_cast<unsigned char*>(bytes);
  for (std::size_t i = 0; i < length; ++i) {
    target[i] = 0;
  }
}

// Wipes every byte of an object, a word array or a buffer.
template <typename Object>
void wipeObject(Object& object) {
  static_assert(std::is_trivially_copyable_v<Object>);
  wipeBytes(&object, sizeof object);
}

}  // namespace quorvel
