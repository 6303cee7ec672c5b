#include "transform/transform_file.h"

#include "transform/input_reader.h"
#include "transform/window_stream.h"

namespace quorvel {

namespace {

// The input must be as it was when it was opened: a file whose size or
// modification time moved meanwhile (a log still being written) is refused,
// not cut, and so is one whose state can no longer be taken.
bool inputUnchanged(const platform::InputFile& input) {
  platform::FileState now;
  return platform::currentState(input, now) && now.size == input.opened.size &&
         now.modified == input.opened.modified;
}

}  // namespace

TransformOutcome transformFile(const platform::InputFile& input, OutputFile& output,
                               const CipherKey& key, std::span<unsigned char> window,
                               const ProgressObserver& onProgress) {
  if (!output.begin(input)) {
    return TransformOutcome::cannotOpenOutput;
  }
  InputReader reader(input);
  const TransformOutcome streamed =
      streamThroughWindow(reader, output, input.opened.size, window, key.text(), onProgress);
  if (streamed != TransformOutcome::written) {
    return streamed;
  }
  if (!inputUnchanged(input)) {
    return TransformOutcome::cannotRead;
  }
  return output.commit() ? TransformOutcome::written : TransformOutcome::cannotWrite;
}

}  // namespace quorvel
