#include "transform/data_window.h"

#include "platform/platform.h"

namespace quorvel {

DataWindow::~DataWindow() { platform::freePages(block, length); }

bool DataWindow::allocate(std::size_t size) {
  platform::freePages(block, length);
  length = 0;
  block = platform::allocatePages(size);
  if (block == nullptr) {
    return false;
  }
  length = size;
  return true;
}

}  // namespace quorvel
