// The transform of one input file into its output.
#pragma once

#include <span>

#include "platform/platform.h"
#include "transform/cipher_key.h"
#include "transform/outcome.h"
#include "transform/output_file.h"
#include "transform/progress.h"

namespace quorvel {

// Streams `input` through `window` with the 32-character key into `output`,
// prepared for its name beforehand, which takes that name only once it is
// complete and on the disk.
// The input must yield exactly the size it had when it was opened and keep
// its size and modification time; otherwise, and on any other failure,
// nothing is left behind and an existing output keeps its bytes.
TransformOutcome transformFile(const platform::InputFile& input, OutputFile& output,
                               const CipherKey& key, std::span<unsigned char> window,
                               const ProgressObserver& onProgress = {});

}  // namespace quorvel
