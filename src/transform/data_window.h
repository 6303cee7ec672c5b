// The memory that the file's bytes pass through: one page-aligned block,
// taken once before the password is asked and reused for every window. A
// large file uses it as two windows, one written while the other is filled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvel {

// One window: large enough that each direct write to the disk moves a lot at
// once (1 MiB windows ran 1.5 times slower when direct writes came in), small
// enough that the program's memory stays a few MiB whatever the file's size.
// bench/ does not sweep the size: a new value needs runs of its own.
inline constexpr std::size_t kWindowSize = std::size_t{4} << 20;

// The memory for an input of `inputSize` bytes: two windows for a file larger
// than both, or whole pages holding a smaller file at once, whose run then
// touches no more memory than it needs. Never empty.
[[nodiscard]] std::size_t windowSizeFor(std::int64_t inputSize);

class DataWindow {
 public:
  DataWindow() = default;
  ~DataWindow();
  DataWindow(const DataWindow&) = delete;
  DataWindow& operator=(const DataWindow&) = delete;

  // False when the memory cannot be had.
  [[nodiscard]] bool allocate(std::size_t size);

  [[nodiscard]] std::span<unsigned char> bytes() const { return {block, length}; }

 private:
  unsigned char* block = nullptr;
  std::size_t length = 0;
};

}  // namespace quorvel
