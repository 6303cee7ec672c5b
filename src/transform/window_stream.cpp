#include "transform/window_stream.h"

#include <algorithm>
#include <cstddef>

#include "transform/keystream.h"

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

}  // namespace

TransformOutcome streamThroughWindow(ByteSource& source, ByteSink& sink, std::int64_t size,
                                     std::span<unsigned char> window, std::string_view key,
                                     const ProgressObserver& onProgress) {
  if (window.empty() || size < 0) {
    return TransformOutcome::cannotRead;
  }
  const auto windowSize = static_cast<std::int64_t>(window.size());
  std::size_t keyIndex = 0;
  for (std::int64_t done = 0; done < size;) {
    const auto length = static_cast<std::size_t>(std::min(windowSize, size - done));
    if (!fill(source, window.data(), length)) {
      return TransformOutcome::cannotRead;
    }
    keyIndex = applyKeystream(window.data(), length, key, keyIndex);
    if (!sink.write(window.data(), length)) {
      return TransformOutcome::cannotWrite;
    }
    done += static_cast<std::int64_t>(length);
    if (onProgress) {
      onProgress(done);
    }
  }
  return endsHere(source, window.data()) ? TransformOutcome::written : TransformOutcome::cannotRead;
}

}  // namespace quorvel
