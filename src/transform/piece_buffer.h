// The memory that holds the file, or one piece of it, while it is
// transformed.
//
// Each piece is allocated, and released exactly once. The page-aligned block
// behind it is kept after a release and reused by the next piece: fresh pages
// for every 100 MiB piece would double the cost of a run.
#pragma once

#include <cstddef>

namespace quorvel {

class PieceBuffer {
 public:
  PieceBuffer() = default;
  ~PieceBuffer();
  PieceBuffer(const PieceBuffer&) = delete;
  PieceBuffer& operator=(const PieceBuffer&) = delete;

  // Holds `length` bytes, contents undefined. False when the memory cannot
  // be had. Only one piece is held at a time.
  bool allocate(std::size_t wanted);
  // Ends the current piece; its memory may serve the next one.
  void release();

  [[nodiscard]] bool held() const { return isHeld; }
  [[nodiscard]] unsigned char* data() const { return block; }
  [[nodiscard]] std::size_t size() const { return length; }

 private:
  unsigned char* block = nullptr;
  std::size_t capacity = 0;
  std::size_t length = 0;
  bool isHeld = false;
};

}  // namespace quorvel
