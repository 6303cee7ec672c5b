#include "app/dialogue.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "app/console.h"
#include "app/console_text.h"
#include "app/secret.h"
#include "md5/md5.h"

namespace quorvel {

namespace {

void absorb(Md5Digest& digest, const char* begin, const char* end) {
  // The chunk is far below 4 GiB, so its length fits the digest's count.
  digest.update(reinterpret_cast<const std::uint8_t*>(begin),
                static_cast<std::uint32_t>(end - begin));
}

// The buffer the password's bytes are read into, wiped however the read
// ends.
class ReadChunk {
 public:
  ReadChunk() = default;
  ~ReadChunk() { wipeBytes(bytes.data(), bytes.size()); }
  ReadChunk(const ReadChunk&) = delete;
  ReadChunk& operator=(const ReadChunk&) = delete;
  ReadChunk(ReadChunk&&) = delete;
  ReadChunk& operator=(ReadChunk&&) = delete;

  std::array<char, 4096> bytes{};
};

}  // namespace

std::optional<std::string> readPasswordLine(const ByteReader& read, const InputWaiter& wait) {
  Md5Digest digest;
  ReadChunk chunk;
  constexpr char kReturn = '\r';
  // A carriage return that ended the last chunk: part of the line end if a
  // newline follows, part of the password otherwise.
  bool returnHeld = false;
  // Not the empty password: a password nobody could give must not encrypt
  // anything.
  bool readFailed = false;
  for (;;) {
    const platform::ReadResult got = read(chunk.bytes.data(), chunk.bytes.size());
    if (got.status == platform::ReadStatus::nothingYet) {
      if (wait()) {
        continue;
      }
      readFailed = true;
      break;
    }
    if (got.status == platform::ReadStatus::failed) {
      readFailed = true;
      break;
    }
    if (got.status == platform::ReadStatus::endOfInput || got.count == 0) {
      break;
    }
    const char* begin = chunk.bytes.data();
    const char* end = begin + std::min(got.count, chunk.bytes.size());
    const char* newline = std::find(begin, end, '\n');
    if (returnHeld && newline != begin) {
      absorb(digest, &kReturn, &kReturn + 1);
    }
    returnHeld = false;
    if (newline != end) {
      const char* lineEnd = newline;
      if (lineEnd != begin && lineEnd[-1] == kReturn) {
        --lineEnd;
      }
      absorb(digest, begin, lineEnd);
      return digest.finish().hexDigest();
    }
    if (end[-1] == kReturn) {
      returnHeld = true;
      --end;
    }
    absorb(digest, begin, end);
  }
  if (returnHeld) {
    absorb(digest, &kReturn, &kReturn + 1);
  }
  // Finished either way: finish() wipes what the digest still holds of the
  // password's bytes.
  std::string key = digest.finish().hexDigest();
  if (readFailed) {
    wipeText(key);
    return std::nullopt;
  }
  return key;
}

std::optional<std::string> askForKey(std::string_view inputPath) {
  say(text::kBanner);
  say(text::kFileLine);
  sayName(inputPath);
  say(text::kFileLineEnd);
  prompt(text::kPasswordPrompt);

  const bool hidden = platform::disableEcho();
  std::optional<std::string> key =
      readPasswordLine(platform::readStandardInput, platform::waitForStandardInput);
  platform::restoreEcho();
  // No Enter was typed when the read failed: the failure text follows the
  // prompt directly.
  if (hidden && key) {
    prompt(text::kHiddenLineEnd);
  }
  return key;
}

}  // namespace quorvel
