#include "transform/output_file.h"

namespace quorvel {

OutputFile::~OutputFile() {
  if (platform::isOpen(pending)) {
    platform::discardOutput(pending);
  }
}

bool OutputFile::begin(const std::string& outputPath, const platform::InputFile& input) {
  return platform::beginOutput(outputPath, input, pending) == platform::OutputStatus::ready;
}

bool OutputFile::write(const unsigned char* data, std::size_t length) {
  return platform::isOpen(pending) && platform::writeFully(pending, data, length);
}

bool OutputFile::commit() { return platform::isOpen(pending) && platform::commitOutput(pending); }

}  // namespace quorvel
