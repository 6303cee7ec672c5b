/*
 * Sizes the transform's buffer and owns its pages from allocate() until destruction.
 */
#include "transform/data_window.h"

#include "platform/platform.h"

namespace quorvel {

std::size_t windowSizeFor(std::int64_t inputSize) {
  constexpr auto kPage = static_cast<std::int64_t>(platform::kIoAlignment);
  constexpr std::size_t kBoth = 2 * kWindowSize;
  if (inputSize >= static_cast<std::int64_t>(kBoth)) {
    return kBoth;
  }
  // The added page keeps an empty input from yielding zero; exactly two pages of input give three.
  const std::int64_t pages = inputSize / kPage + 1;
  return static_cast<std::size_t>(pages * kPage);
}

DataWindow::~DataWindow() { platform::freePages(block, length); }

bool DataWindow::allocate(std::size_t size) {
  platform::freePages(block, length);
  // Cleared first, so a failed allocation leaves bytes() empty.
  length = 0;
  block = platform::allocatePages(size);
  if (block == nullptr) {
    return false;
  }
  length = size;
  return true;
}

}  // namespace quorvel
