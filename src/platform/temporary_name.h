// The temporary file's name, on every system: a dot, the output's name cut
// to at most kKeptNameUnits units of the system's name encoding (UTF-8
// bytes on POSIX, UTF-16 units on Windows) at a character boundary,
// ".part-" and eight random characters, tried up to kTemporaryNameAttempts
// times. Hidden, recognisably ours, and short enough for any file-name limit.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <string_view>

namespace quorvel::platform {

inline constexpr std::size_t kKeptNameUnits = 200;
inline constexpr int kTemporaryNameAttempts = 100;
inline constexpr std::size_t kRandomCharacters = 8;
// The longest temporary name, in units: the dot, the kept name, ".part-" and
// the random characters.
inline constexpr std::size_t kLongestTemporaryName = 1 + kKeptNameUnits + 6 + kRandomCharacters;

// The length of the longest prefix of `name` of at most `limit` units that
// ends between two characters: a UTF-8 sequence (for 8-bit units) or a
// UTF-16 surrogate pair (for 16-bit units) is never split. Bytes that are no
// valid sequence count as characters of their own.
template <typename Char>
[[nodiscard]] constexpr std::size_t characterPrefix(std::basic_string_view<Char> name,
                                                    std::size_t limit) {
  static_assert(sizeof(Char) == 1 || sizeof(Char) == 2, "UTF-8 or UTF-16 units");
  if (name.size() <= limit) {
    return name.size();
  }
  if constexpr (sizeof(Char) == 2) {
    const auto before = static_cast<unsigned>(limit > 0 ? name[limit - 1] : 0);
    const auto after = static_cast<unsigned>(name[limit]);
    const bool splitsPair =
        before >= 0xD800U && before <= 0xDBFFU && after >= 0xDC00U && after <= 0xDFFFU;
    return splitsPair ? limit - 1 : limit;
  } else {
    const auto unit = [&name](std::size_t at) { return static_cast<unsigned char>(name[at]); };
    const auto continues = [&unit](std::size_t at) { return (unit(at) & 0xC0U) == 0x80U; };
    if (!continues(limit)) {
      return limit;
    }
    // The lead byte of the sequence that `limit` falls inside, at most three
    // bytes back; the cut moves before it only if the sequence reaches past.
    constexpr std::size_t kLongestContinuation = 3;
    std::size_t lead = limit;
    while (lead > 0 && limit - lead < kLongestContinuation && continues(lead)) {
      --lead;
    }
    const unsigned first = unit(lead);
    std::size_t length = 1;
    if (first >= 0xF0U && first <= 0xF4U) {
      length = 4;
    } else if (first >= 0xE0U && first <= 0xEFU) {
      length = 3;
    } else if (first >= 0xC2U && first <= 0xDFU) {
      length = 2;
    }
    return length > 1 && lead + length > limit ? lead : limit;
  }
}

// One candidate name for the temporary file of `name`.
template <typename Char>
[[nodiscard]] std::basic_string<Char> temporaryNameFor(std::basic_string_view<Char> name,
                                                       std::mt19937_64& random) {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::string_view kPart = ".part-";
  std::basic_string<Char> temporary(1, Char('.'));
  temporary.append(name.substr(0, characterPrefix(name, kKeptNameUnits)));
  temporary.append(kPart.begin(), kPart.end());
  for (std::size_t i = 0; i < kRandomCharacters; ++i) {
    temporary.push_back(Char(kAlphabet[random() % kAlphabet.size()]));
  }
  return temporary;
}

// What one attempt at creating a temporary file under a candidate name gave.
enum class NameAttempt {
  created,  // the file exists under that name now
  taken,    // the name is in use: another one is tried
  failed,   // anything else: no other name would do better
};

// Calls `attempt` with new temporary names for `name` until one is created,
// one fails, or kTemporaryNameAttempts were taken. True when one was created.
template <typename Char, typename Attempt>
[[nodiscard]] bool tryTemporaryNames(std::basic_string_view<Char> name, const Attempt& attempt) {
  std::mt19937_64 random(std::random_device{}());
  for (int tried = 0; tried < kTemporaryNameAttempts; ++tried) {
    switch (attempt(temporaryNameFor(name, random))) {
      case NameAttempt::created:
        return true;
      case NameAttempt::taken:
        continue;
      case NameAttempt::failed:
        return false;
    }
  }
  return false;
}

}  // namespace quorvel::platform
