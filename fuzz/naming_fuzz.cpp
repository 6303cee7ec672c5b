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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t found = quorvel::findExtension(input);
  require(found == std::string(input).rfind(".qvl"));

  const std::string output = quorvel::outputPathFor(input);
  require(output != input);
  if (found == std::string::npos) {
    require(output == std::string(input) + ".qvl");
  } else {
    // Cut where the last ".qvl" began: a prefix, followed in the input by
    // ".qvl" and by nothing that holds another ".qvl".
    require(input.substr(0, output.size()) == output);
    require(input.substr(output.size(), 4) == ".qvl");
    require(input.substr(output.size() + 1).find(".qvl") == std::string_view::npos);
  }
  return 0;
}
