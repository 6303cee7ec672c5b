#include "transform/transform_file.h"

#include "transform/input_reader.h"
#include "transform/window_stream.h"

namespace quorvel {

TransformOutcome transformFile(const platform::InputFile& input, OutputFile& output,
                               const CipherKey& key, std::span<unsigned char> window,
                               const ProgressObserver& onProgress) {
  if (!output.begin(input)) {
    return TransformOutcome::cannotOpenOutput;
  }
  InputReader reader(input);
  const TransformOutcome streamed =
      streamThroughWindow(reader, output, input.size, window, key.text(), onProgress);
  if (streamed != TransformOutcome::written) {
    return streamed;
  }
  if (!platform::inputUnchanged(input)) {
    return TransformOutcome::cannotRead;
  }
  return output.commit() ? TransformOutcome::written : TransformOutcome::cannotWrite;
}

}  // namespace quorvel
