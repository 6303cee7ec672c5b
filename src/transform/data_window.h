// The memory that the file's bytes pass through: one page-aligned block,
// taken once before the password is asked and reused for every window.
#pragma once

#include <cstddef>
#include <span>

namespace quorvel {

// Large enough that each read and write moves a lot at once, small enough to
// stay in the processor's cache between the read, the key stream and the
// write (chosen by measurement: see bench/).
inline constexpr std::size_t kWindowSize = std::size_t{1} << 20;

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
