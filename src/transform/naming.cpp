#include "transform/naming.h"

namespace quorvel {

std::size_t findExtension(std::string_view inputPath) {
  return inputPath.rfind(kProcessedExtension);
}

std::string outputPathFor(std::string_view inputPath, std::size_t extensionPos) {
  if (extensionPos == std::string::npos) {
    std::string path(inputPath);
    path += kProcessedExtension;
    return path;
  }
  return std::string(inputPath.substr(0, extensionPos));
}

}  // namespace quorvel
