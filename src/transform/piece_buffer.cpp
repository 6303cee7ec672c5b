/*
 * Keeps one block of pages from piece to piece and replaces it only when a larger piece is wanted.
 */
#include "transform/piece_buffer.h"

#include <cassert>

#include "platform/platform.h"

namespace quorvel {

PieceBuffer::~PieceBuffer() { platform::freePages(block, capacity); }

bool PieceBuffer::allocate(std::size_t wanted) {
  assert(!isHeld);
  if (wanted > capacity || block == nullptr) {
    platform::freePages(block, capacity);
    // Cleared first, so a failed allocation leaves a null block with capacity 0.
    capacity = 0;
    block = platform::allocatePages(wanted);
    if (block == nullptr) {
      return false;
    }
    capacity = wanted;
  }
  length = wanted;
  isHeld = true;
  return true;
}

void PieceBuffer::release() {
  assert(isHeld);
  isHeld = false;
  length = 0;
}

}  // namespace quorvel
