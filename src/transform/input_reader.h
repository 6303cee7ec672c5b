// The input file as a source of bytes, read from its start.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "transform/byte_stream.h"

namespace quorvel {

class InputReader final : public ByteSource {
 public:
  explicit InputReader(const platform::InputFile& input) : file(input) {}

  platform::ReadResult read(unsigned char* data, std::size_t capacity) override {
    const platform::ReadResult got = platform::readInput(file, offset, data, capacity);
    if (got.status == platform::ReadStatus::bytes) {
      offset += static_cast<std::int64_t>(got.count);
    }
    return got;
  }

 private:
  const platform::InputFile& file;
  std::int64_t offset = 0;
};

}  // namespace quorvel
