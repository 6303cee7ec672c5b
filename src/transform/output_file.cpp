#include "transform/output_file.h"

namespace quorvel {

OutputFile::~OutputFile() {
  if (platform::isOpen(pending)) {
    platform::discardOutput(pending);
  }
  platform::releaseOutput(target);
}

void OutputFile::prepare(const std::string& outputPath, const platform::InputFile& input) {
  platform::releaseOutput(target);
  // An empty name names no file, on any system: the target stays refused.
  if (!outputPath.empty()) {
    (void)platform::resolveOutput(outputPath, input, target);
  }
}

bool OutputFile::begin(const platform::InputFile& input) {
  // A target that was refused gets no temporary file, on any system.
  return target.usable && !platform::isOpen(pending) &&
         platform::beginOutput(target, input, pending) == platform::OutputStatus::ready;
}

bool OutputFile::write(const unsigned char* data, std::size_t length) {
  return platform::isOpen(pending) && platform::writeFully(pending, data, length);
}

bool OutputFile::commit() { return platform::isOpen(pending) && platform::commitOutput(pending); }

}  // namespace quorvel
