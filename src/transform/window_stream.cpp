#include "transform/window_stream.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "transform/keystream.h"
#include "transform/window_writer.h"

namespace quorvel {

namespace {

// Reads exactly `length` bytes, however the source splits them.
bool fill(ByteSource& source, unsigned char* data, std::size_t length) {
  while (length > 0) {
    const platform::ReadResult got = source.read(data, length);
    if (got.status != platform::ReadStatus::bytes || got.count == 0 || got.count > length) {
      return false;
    }
    data += got.count;
    length -= got.count;
  }
  return true;
}

// The size measured at the start is the whole file: a source that still has
// bytes after it has changed since, or never had a true size (some files
// under /proc report 0 and yield text).
bool endsHere(ByteSource& source, unsigned char* scratch) {
  return source.read(scratch, 1).status == platform::ReadStatus::endOfInput;
}

// A file that fits in the memory: nothing to overlap, and no thread.
TransformOutcome streamAtOnce(ByteSource& source, ByteSink& sink, std::int64_t size,
                              std::span<unsigned char> window, std::string_view key,
                              const ProgressObserver& onProgress) {
  const auto length = static_cast<std::size_t>(size);
  if (!fill(source, window.data(), length)) {
    return TransformOutcome::cannotRead;
  }
  applyKeystream(window.data(), length, key, 0);
  if (length > 0 && !sink.write(window.data(), length)) {
    return TransformOutcome::cannotWrite;
  }
  if (onProgress && size > 0) {
    onProgress(size);
  }
  return endsHere(source, window.data()) ? TransformOutcome::written : TransformOutcome::cannotRead;
}

// The two halves take turns: while the writer has one, the next window of
// the input is read and combined in the other.
TransformOutcome streamInTurns(ByteSource& source, ByteSink& sink, std::int64_t size,
                               std::span<unsigned char> memory, std::string_view key,
                               const ProgressObserver& onProgress) {
  const std::size_t half = memory.size() / 2;
  const std::array<unsigned char*, 2> windows = {memory.data(), memory.data() + half};
  WindowWriter writer(sink);
  std::size_t keyIndex = 0;
  std::size_t turn = 0;
  std::int64_t handed = 0;  // bytes given to the writer so far
  std::int64_t written = 0;
  while (handed < size) {
    const auto length =
        static_cast<std::size_t>(std::min(static_cast<std::int64_t>(half), size - handed));
    unsigned char* window = windows.at(turn);
    if (!fill(source, window, length)) {
      return writer.finish() ? TransformOutcome::cannotRead : TransformOutcome::cannotWrite;
    }
    keyIndex = applyKeystream(window, length, key, keyIndex);
    if (!writer.finish()) {
      return TransformOutcome::cannotWrite;
    }
    if (written < handed) {
      written = handed;
      if (onProgress) {
        onProgress(written);
      }
    }
    writer.hand(window, length);
    handed += static_cast<std::int64_t>(length);
    turn ^= 1U;
  }
  if (!writer.finish()) {
    return TransformOutcome::cannotWrite;
  }
  if (onProgress) {
    onProgress(size);
  }
  return endsHere(source, windows[0]) ? TransformOutcome::written : TransformOutcome::cannotRead;
}

}  // namespace

TransformOutcome streamThroughWindow(ByteSource& source, ByteSink& sink, std::int64_t size,
                                     std::span<unsigned char> window, std::string_view key,
                                     const ProgressObserver& onProgress) {
  if (window.empty() || size < 0 ||
      (size > static_cast<std::int64_t>(window.size()) && window.size() < 2)) {
    return TransformOutcome::cannotRead;
  }
  if (size <= static_cast<std::int64_t>(window.size())) {
    return streamAtOnce(source, sink, size, window, key, onProgress);
  }
  return streamInTurns(source, sink, size, window, key, onProgress);
}

}  // namespace quorvel
