/*
 * One reverse search decides whether the path is cut or extended.
 */
#include "transform/naming.h"

namespace quorvel {

std::size_t findExtension(std::string_view inputPath) {
  return inputPath.rfind(kProcessedExtension);
}

std::string outputPathFor(std::string_view inputPath) {
  const std::size_t extensionPos = findExtension(inputPath);
  if (extensionPos == std::string::npos) {
    std::string path(inputPath);
    path += kProcessedExtension;
    return path;
  }
  // Whatever follows the match goes too: "a.qvl.txt" becomes "a", as does "a.qvl".
  return std::string(inputPath.substr(0, extensionPos));
}

}  // namespace quorvel
