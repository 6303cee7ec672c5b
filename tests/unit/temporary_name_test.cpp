/*
 * Checks how many leading units of a name may be kept without cutting a character, how a temporary
 * name is put together around that prefix, and how names are tried until one is created. The name
 * is a dot, the kept prefix, ".part-" and random characters. Lengths are in units of the character
 * type, bytes for char and 16-bit units for char16_t, and not in characters.
 */
#include "platform/temporary_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

namespace quorvel::platform {
namespace {

// How many units of `name` a cut at `limit` keeps.
template <typename Char>
struct Cut {
  std::basic_string_view<Char> name;
  std::size_t limit;
  std::size_t kept;
};

// "\xC3\xA9" is e-acute (2 bytes), "\xE2\x82\xAC" the euro sign (3), and
// "\xF0\x9F\x98\x80" a face (4).
constexpr Cut<char> kUtf8Cuts[] = {
    {"abcdef", 4, 4},
    {"abc", 4, 3},
    {"ab\xC3\xA9x", 3, 2},
    {"ab\xC3\xA9x", 4, 4},
    {"abc\xC3\xA9", 4, 3},
    {"a\xE2\x82\xAC", 2, 1},
    {"a\xE2\x82\xAC", 3, 1},
    {"a\xE2\x82\xAC", 4, 4},
    {"\xF0\x9F\x98\x80z", 1, 0},
    {"\xF0\x9F\x98\x80z", 3, 0},
    {"\xF0\x9F\x98\x80z", 4, 4},
    // Bytes that are no sequence are characters of their own.
    {"\x80\x80\x80\x80\x80", 2, 2},
    {"\xFF\x80\x80", 1, 1},
    {"\xC3\xA9\x80\x80", 2, 2},
    {"\xE2\x82\xC3\xA9", 2, 2},
};

// A limit inside a sequence falls back to its start: "a" and the euro sign take 4 bytes, so limits
// 2 and 3 keep 1 and limit 4 keeps all. Five stray 0x80 bytes at limit 2 keep 2, where stepping
// back over them without looking for a lead byte would give 0.
TEST(CharacterPrefix, NeverSplitsAUtf8Sequence) {
  for (const Cut<char>& row : kUtf8Cuts) {
    EXPECT_EQ(characterPrefix(row.name, row.limit), row.kept)
        << "limit " << row.limit << " on " << testing::PrintToString(std::string(row.name));
  }
}

// The pair D83D DE00 is one character in two units. After "a", a limit of 2 falls between them and
// keeps 1, while 3 keeps both.
constexpr Cut<char16_t> kUtf16Cuts[] = {
    {u"abcd", 2, 2},
    {u"ab", 5, 2},
    {u"a\xD83D\xDE00z", 1, 1},
    {u"a\xD83D\xDE00z", 2, 1},
    {u"a\xD83D\xDE00z", 3, 3},
    // A surrogate without its partner, which names may hold, is one unit.
    {u"a\xD800x", 2, 2},
    {u"a\xDC00x", 1, 1},
    {u"\xD83D\xDE00", 1, 0},
};

TEST(CharacterPrefix, NeverSplitsAUtf16SurrogatePair) {
  for (const Cut<char16_t>& row : kUtf16Cuts) {
    EXPECT_EQ(characterPrefix(row.name, row.limit), row.kept) << "limit " << row.limit;
  }
}

// Checks a generated name part by part; kept is how many leading units of name should survive.
template <typename Char>
void expectTemporaryName(const std::basic_string<Char>& name, std::size_t kept) {
  std::mt19937_64 random(1);
  const std::basic_string<Char> temporary =
      temporaryNameFor(std::basic_string_view<Char>(name), random);
  // The 1 is the leading dot and the 6 is the length of ".part-". A wrong length ends the check
  // here, because the substr calls below rely on these offsets.
  ASSERT_EQ(temporary.size(), 1 + kept + 6 + kRandomCharacters);
  EXPECT_LE(temporary.size(), kLongestTemporaryName);
  EXPECT_EQ(temporary[0], Char('.'));
  EXPECT_EQ(temporary.substr(1, kept), name.substr(0, kept));
  // Spelled out by character because a string literal has one fixed type, while Char varies.
  const std::basic_string<Char> part = {Char('.'), Char('p'), Char('a'),
                                        Char('r'), Char('t'), Char('-')};
  EXPECT_EQ(temporary.substr(1 + kept, 6), part);
  const auto random8 = temporary.substr(1 + kept + 6);
  // Without uppercase, two random parts cannot differ by case alone, which some file systems
  // ignore.
  EXPECT_TRUE(std::all_of(random8.begin(), random8.end(), [](Char c) {
    return (c >= Char('a') && c <= Char('z')) || (c >= Char('0') && c <= Char('9'));
  }));
}

TEST(TemporaryName, KeepsAShortNameWhole) {
  expectTemporaryName(std::string("report.txt"), 10);
  expectTemporaryName(std::u16string(u"report.txt"), 10);
}

TEST(TemporaryName, CutsALongNameAtTheLastWholeCharacterInTheLimit) {
  expectTemporaryName(std::string(300, 'a'), kKeptNameUnits);
  // A two-byte character across the limit goes whole.
  expectTemporaryName(std::string(kKeptNameUnits - 1, 'a') + "\xC3\xA9tail", kKeptNameUnits - 1);
  // The three-byte character starts two bytes before the limit and ends one past it, so it is
  // dropped whole.
  expectTemporaryName(std::string(kKeptNameUnits - 2, 'a') + "\xE2\x82\xAC", kKeptNameUnits - 2);
  expectTemporaryName(std::u16string(kKeptNameUnits - 1, u'a') + u"\xD83D\xDE00",
                      kKeptNameUnits - 1);
  // Here the pair fills the last two units exactly and stays.
  expectTemporaryName(std::u16string(kKeptNameUnits - 2, u'a') + u"\xD83D\xDE00", kKeptNameUnits);
}

TEST(TemporaryNames, TriesNewNamesWhileTakenAndStopsAtAFailure) {
  std::set<std::string> seen;
  // Names go into a set, so its size proves both the number of attempts and that no name came
  // twice.
  EXPECT_FALSE(tryTemporaryNames(std::string_view("out"), [&seen](const std::string& name) {
    seen.insert(name);
    return NameAttempt::taken;
  }));
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kTemporaryNameAttempts));

  int calls = 0;
  // A failure, unlike a taken name, ends the search after one call.
  EXPECT_FALSE(tryTemporaryNames(std::string_view("out"), [&calls](const std::string&) {
    ++calls;
    return NameAttempt::failed;
  }));
  EXPECT_EQ(calls, 1);

  std::string chosen;
  EXPECT_TRUE(tryTemporaryNames(std::string_view("out"), [&chosen, &calls](std::string name) {
    // The counter enters at 1 from the block above, so calls 2 to 4 answer taken and call 5
    // creates.
    if (++calls < 5) {
      return NameAttempt::taken;
    }
    chosen = std::move(name);
    return NameAttempt::created;
  }));
  EXPECT_EQ(calls, 5);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(chosen.rfind(".out.part-", 0), 0U);
}

}  // namespace
}  // namespace quorvel::platform
