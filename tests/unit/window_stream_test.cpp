#include "transform/window_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#include "support/reference_keystream.h"
#include "transform/data_window.h"

namespace quorvel {
namespace {

constexpr std::string_view kKey = "0cc175b9c0f1b6a831c399e269772661";  // the key text of "a"

using Bytes = std::vector<unsigned char>;

Bytes randomBytes(std::size_t size) {
  std::mt19937 random(11);
  Bytes bytes(size);
  for (auto& byte : bytes) {
    byte = static_cast<unsigned char>(random());
  }
  return bytes;
}

// The format, byte by byte: byte k meets key character k mod 32.
Bytes formatOf(const Bytes& plain) {
  Bytes expected = plain;
  reference::applyKeystream(expected.data(), expected.size(), kKey, 0);
  return expected;
}

// Hands out its bytes in reads of varying length, as a file or a pipe may;
// after `failAt` bytes it answers `failure` instead.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(Bytes content, std::size_t failAfter = SIZE_MAX,
                        platform::ReadStatus failure = platform::ReadStatus::failed)
      : bytes(std::move(content)), failAt(failAfter), failWith(failure) {}

  platform::ReadResult read(unsigned char* data, std::size_t capacity) override {
    if (offset >= failAt) {
      return {failWith, 0};
    }
    if (offset == bytes.size()) {
      return {platform::ReadStatus::endOfInput, 0};
    }
    const std::size_t count =
        std::min({capacity, bytes.size() - offset, failAt - offset, nextReadLength()});
    std::memcpy(data, bytes.data() + offset, count);
    offset += count;
    return {platform::ReadStatus::bytes, count};
  }

 private:
  std::size_t nextReadLength() { return 1 + (reads++ * 13) % 5000; }

  Bytes bytes;
  std::size_t failAt;
  platform::ReadStatus failWith;
  std::size_t offset = 0;
  std::size_t reads = 0;
};

class MemorySink final : public ByteSink {
 public:
  explicit MemorySink(std::size_t failAfterWrites = SIZE_MAX) : writesLeft(failAfterWrites) {}

  bool write(const unsigned char* data, std::size_t length) override {
    if (writesLeft == 0) {
      return false;
    }
    --writesLeft;
    bytes.insert(bytes.end(), data, data + length);
    return true;
  }

  Bytes bytes;

 private:
  std::size_t writesLeft;
};

TEST(WindowStream, AnyWindowGivesTheBytesOfTheFormatOverTheWholeInput) {
  // 10,007 is a prime: no window below divides it, and most leave a last
  // window that ends in the middle of the key.
  const Bytes plain = randomBytes(10'007);
  const Bytes expected = formatOf(plain);
  for (const std::size_t windowSize : {1U, 7U, 31U, 32U, 33U, 4096U, 1U << 20U}) {
    Bytes window(windowSize);
    MemorySource source(plain);
    MemorySink sink;
    std::vector<std::int64_t> progress;
    const TransformOutcome outcome =
        streamThroughWindow(source, sink, static_cast<std::int64_t>(plain.size()), window, kKey,
                            [&progress](std::int64_t done) { progress.push_back(done); });
    EXPECT_EQ(outcome, TransformOutcome::written) << "window " << windowSize;
    ASSERT_EQ(sink.bytes, expected) << "window " << windowSize;
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), static_cast<std::int64_t>(plain.size()));
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  }
}

TEST(WindowStream, AnEmptyInputWritesNothingAndSucceeds) {
  Bytes window(64);
  MemorySource source({});
  MemorySink sink;
  EXPECT_EQ(streamThroughWindow(source, sink, 0, window, kKey), TransformOutcome::written);
  EXPECT_TRUE(sink.bytes.empty());
}

struct ReadFailureCase {
  const char* what;
  std::size_t contentSize;  // what the source really holds
  std::size_t failAfter;    // bytes delivered before the failure, or SIZE_MAX
  platform::ReadStatus failure;
};

TEST(WindowStream, AnInputThatDiffersFromItsMeasuredSizeOrFailsIsNotWritten) {
  constexpr std::size_t kMeasured = 1000;
  const ReadFailureCase cases[] = {
      {"shrank", kMeasured - 1, SIZE_MAX, platform::ReadStatus::failed},
      {"grew", kMeasured + 1, SIZE_MAX, platform::ReadStatus::failed},
      {"grew by more than a window", kMeasured + 500, SIZE_MAX, platform::ReadStatus::failed},
      {"read error in the middle", kMeasured, 517, platform::ReadStatus::failed},
      {"read error at the first byte", kMeasured, 0, platform::ReadStatus::failed},
      {"read error where the end is checked", kMeasured, kMeasured, platform::ReadStatus::failed},
      {"no bytes yet in the middle", kMeasured, 300, platform::ReadStatus::nothingYet},
  };
  for (const auto& row : cases) {
    Bytes window(64);
    MemorySource source(randomBytes(row.contentSize), row.failAfter, row.failure);
    MemorySink sink;
    EXPECT_EQ(streamThroughWindow(source, sink, kMeasured, window, kKey),
              TransformOutcome::cannotRead)
        << row.what;
    EXPECT_LE(sink.bytes.size(), kMeasured) << row.what;
  }
  Bytes window(64);
  MemorySource proc(randomBytes(300));
  MemorySink sink;
  EXPECT_EQ(streamThroughWindow(proc, sink, 0, window, kKey), TransformOutcome::cannotRead);
}

TEST(WindowStream, AWriteFailureStopsTheLoopThere) {
  for (const std::size_t goodWrites : {0U, 1U, 5U}) {
    Bytes window(100);
    MemorySource source(randomBytes(1000));
    MemorySink sink(goodWrites);
    EXPECT_EQ(streamThroughWindow(source, sink, 1000, window, kKey), TransformOutcome::cannotWrite);
    EXPECT_EQ(sink.bytes.size(), goodWrites * window.size());
  }
}

TEST(WindowSize, IsWholePagesHoldingTheFileOrTheLargestWindow) {
  const auto largest = static_cast<std::int64_t>(kWindowSize);
  for (const std::int64_t size :
       {std::int64_t{0}, std::int64_t{1}, std::int64_t{4095}, std::int64_t{4096},
        std::int64_t{4097}, largest - 1, largest, largest + 1, INT64_MAX}) {
    const std::size_t window = windowSizeFor(size);
    EXPECT_GT(window, 0U) << size;
    EXPECT_EQ(window % 4096, 0U) << size;
    EXPECT_LE(window, kWindowSize) << size;
    EXPECT_GE(static_cast<std::int64_t>(window), std::min(size, largest)) << size;
  }
}

}  // namespace
}  // namespace quorvel
