// The one loop that every file goes through: a window of the input is read,
// combined with the key stream and written, then the next, so memory stays
// the window's size whatever the file's.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "transform/byte_stream.h"
#include "transform/outcome.h"
#include "transform/progress.h"

namespace quorvel {

// Moves exactly `size` bytes from `source` to `sink` through `window`,
// combining byte k with key character k mod 32. Returns written when every
// byte went through and the source then ended; cannotRead when it ended
// early, kept delivering, or failed; cannotWrite when the sink failed.
// `onProgress`, when given, hears the bytes done after each window.
TransformOutcome streamThroughWindow(ByteSource& source, ByteSink& sink, std::int64_t size,
                                     std::span<unsigned char> window, std::string_view key,
                                     const ProgressObserver& onProgress = {});

}  // namespace quorvel
