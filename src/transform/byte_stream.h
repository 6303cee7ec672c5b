// Where the transform's bytes come from and go to. The file and the output
// are one pair; tests put memory in their place.
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace quorvel {

class ByteSource {
 public:
  ByteSource() = default;
  virtual ~ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // One read of up to `capacity` bytes, continuing where the last one ended.
  virtual platform::ReadResult read(unsigned char* data, std::size_t capacity) = 0;
};

class ByteSink {
 public:
  ByteSink() = default;
  virtual ~ByteSink() = default;
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;

  // Appends all `length` bytes; false when that failed.
  virtual bool write(const unsigned char* data, std::size_t length) = 0;
};

}  // namespace quorvel
