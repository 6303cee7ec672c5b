#include "app/dialogue.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "app/console.h"
#include "app/console_text.h"
#include "md5/md5.h"
#include "wipe/wipe.h"

namespace quorvel {

namespace {

void absorb(Md5Digest& digest, const char* begin, const char* end) {
  digest.update(reinterpret_cast<const std::uint8_t*>(begin),
                static_cast<std::size_t>(end - begin));
}

// The buffer the password's bytes are read into, wiped however the read
// ends.
class ReadChunk {
 public:
  ReadChunk() = default;
  ~ReadChunk() { wipeObject(bytes); }
  ReadChunk(const ReadChunk&) = delete;
  ReadChunk& operator=(const ReadChunk&) = delete;
  ReadChunk(ReadChunk&&) = delete;
  ReadChunk& operator=(ReadChunk&&) = delete;

  std::array<char, 4096> bytes{};
};

// The terminal's echo is off for as long as one of these lives, so it comes
// back on however the read ends.
class EchoOff {
 public:
  EchoOff() : hidden(platform::disableEcho()) {}
  ~EchoOff() { platform::restoreEcho(); }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  EchoOff(EchoOff&&) = delete;
  EchoOff& operator=(EchoOff&&) = delete;

  // Whether there was a terminal to hide the typing on.
  [[nodiscard]] bool isHiding() const { return hidden; }

 private:
  bool hidden;
};

}  // namespace

bool readPasswordLine(const ByteReader& read, const InputWaiter& wait, CipherKey& key) {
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
      return digest.finish().writeHexDigest(key.writable());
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
  if (readFailed) {
    return false;
  }
  return digest.finish().writeHexDigest(key.writable());
}

bool askForKey(std::string_view inputPath, CipherKey& key) {
  say(text::kBanner);
  say(text::kFileLine);
  sayName(inputPath);
  say(text::kFileLineEnd);
  prompt(text::kPasswordPrompt);

  bool hidden = false;
  bool read = false;
  {
    const EchoOff echoOff;
    hidden = echoOff.isHiding();
    read = readPasswordLine(platform::readStandardInput, platform::waitForStandardInput, key);
  }
  // No Enter was typed when the read failed: the failure text follows the
  // prompt directly.
  if (hidden && read) {
    prompt(text::kHiddenLineEnd);
  }
  return read;
}

}  // namespace quorvel
