// The one loop that every file goes through: a window of the input is read,
// combined with the key stream and written, then the next, so memory stays
// the same whatever the file's size. A file larger than the memory goes
// through its two halves in turn: one is written by a thread of its own
// while the next part of the input is read into the other.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "transform/byte_stream.h"
#include "transform/outcome.h"
#include "transform/progress.h"

namespace quorvel {

// Moves exactly `size` bytes from `source` to `sink` through `window`,
// combining byte k with key character k mod 32. A `size` that fits in
// `window` is read and written in one go; a larger one moves through the
// window's halves, each written while the other is filled. Returns written
// when every byte went through and the source then ended; cannotRead when it
// ended early, kept delivering, or failed; cannotWrite when the sink failed
// (that comes first when both happened, as the write was of earlier bytes).
// Every write has ended when it returns. `onProgress`, when given, hears the
// bytes written after each window, on the calling thread.
TransformOutcome streamThroughWindow(ByteSource& source, ByteSink& sink, std::int64_t size,
                                     std::span<unsigned char> window, std::string_view key,
                                     const ProgressObserver& onProgress = {});

}  // namespace quorvel
