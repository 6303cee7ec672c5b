// How an output path splits into its folder and its name, on every system.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvel::platform {

#ifdef _WIN32
inline constexpr bool kBackslashSeparates = true;
#else
inline constexpr bool kBackslashSeparates = false;
#endif

// A slash everywhere; a backslash too on Windows.
template <typename Char>
[[nodiscard]] constexpr bool isSeparator(Char unit) {
  return unit == Char('/') || (kBackslashSeparates && unit == Char('\\'));
}

// Where the name begins in `path`: after its last separator, 0 when it has
// none. Nothing for a path that names no file: an empty one, or one that
// ends in a separator (a folder).
template <typename Char>
[[nodiscard]] constexpr std::optional<std::size_t> nameStart(std::basic_string_view<Char> path) {
  if (path.empty() || isSeparator(path.back())) {
    return std::nullopt;
  }
  std::size_t start = path.size();
  while (start > 0 && !isSeparator(path[start - 1])) {
    --start;
  }
  return start;
}

}  // namespace quorvel::platform
