// The output naming rule: the input's name alone decides the direction.
// A path containing ".qvl" is cut at its last occurrence; any other path
// gets ".qvl" appended.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

// Matched byte for byte and case-sensitively, anywhere in the path.
inline constexpr std::string_view kProcessedExtension = ".qvl";

// Where the last ".qvl" in `inputPath` begins, or std::string::npos.
[[nodiscard]] std::size_t findExtension(std::string_view inputPath);

// The output name for `inputPath`. Never equal to `inputPath`: shorter when
// ".qvl" was found, longer otherwise.
[[nodiscard]] std::string outputPathFor(std::string_view inputPath);

}  // namespace quorvel
