// The naming rule against its properties, for any path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "transform/naming.h"

namespace {

void require(bool holds) {
  if (!holds) {
    std::abort();
  }
}

// Whether the four bytes ".qvl" start at `position`, compared one by one.
bool extensionAt(std::string_view path, std::size_t position) {
  constexpr std::string_view kExtension = ".qvl";
  if (position > path.size() || path.size() - position < kExtension.size()) {
    return false;
  }
  for (std::size_t i = 0; i < kExtension.size(); ++i) {
    if (path[position + i] != kExtension[i]) {
      return false;
    }
  }
  return true;
}

// No ".qvl" starts anywhere from `first` on.
bool noExtensionFrom(std::string_view path, std::size_t first) {
  for (std::size_t position = first; position < path.size(); ++position) {
    if (extensionAt(path, position)) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t found = quorvel::findExtension(input);
  const std::string output = quorvel::outputPathFor(input);
  require(output != input);
  if (found == std::string::npos) {
    // No ".qvl" anywhere: the extension is appended.
    require(noExtensionFrom(input, 0));
    require(output.size() == input.size() + 4);
    require(output.substr(0, input.size()) == input);
    require(extensionAt(output, input.size()));
  } else {
    // The last ".qvl": cut where it begins, so the output is a prefix.
    require(extensionAt(input, found));
    require(noExtensionFrom(input, found + 1));
    require(output.size() == found);
    require(input.substr(0, found) == output);
  }
  return 0;
}
