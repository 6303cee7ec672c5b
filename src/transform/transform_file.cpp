#include "transform/transform_file.h"

#include "transform/input_reader.h"
#include "transform/output_file.h"
#include "transform/window_stream.h"

namespace quorvel {

TransformOutcome transformFile(const platform::InputFile& input, const std::string& outputPath,
                               const CipherKey& key, std::span<unsigned char> window,
                               const ProgressObserver& onProgress) {
  OutputFile output;
  if (!output.begin(outputPath, input)) {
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
