#include "transform/window_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string_view>
#include <thread>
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
  // window that ends in the middle of the key. Memory smaller than the input
  // is two windows of half its size each; memory that holds the input takes
  // it at once.
  const Bytes plain = randomBytes(10'007);
  const Bytes expected = formatOf(plain);
  for (const std::size_t memorySize :
       {2U, 14U, 62U, 64U, 66U, 67U, 8192U, 10'006U, 10'007U, 1U << 20U}) {
    Bytes window(memorySize);
    MemorySource source(plain);
    MemorySink sink;
    std::vector<std::int64_t> progress;
    const TransformOutcome outcome =
        streamThroughWindow(source, sink, static_cast<std::int64_t>(plain.size()), window, kKey,
                            [&progress](std::int64_t done) { progress.push_back(done); });
    EXPECT_EQ(outcome, TransformOutcome::written) << "memory " << memorySize;
    ASSERT_EQ(sink.bytes, expected) << "memory " << memorySize;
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
  constexpr std::size_t kWindowHalf = 100;
  for (const std::size_t goodWrites : {0U, 1U, 5U}) {
    Bytes window(2 * kWindowHalf);
    MemorySource source(randomBytes(1000));
    MemorySink sink(goodWrites);
    EXPECT_EQ(streamThroughWindow(source, sink, 1000, window, kKey), TransformOutcome::cannotWrite);
    EXPECT_EQ(sink.bytes.size(), goodWrites * kWindowHalf);
  }
  Bytes whole(1000);
  MemorySource source(randomBytes(1000));
  MemorySink sink(0);
  EXPECT_EQ(streamThroughWindow(source, sink, 1000, whole, kKey), TransformOutcome::cannotWrite);
}

// A failed write is of bytes before the ones being read meanwhile: it is the
// failure the run reports, as it would be had the two happened in turn.
TEST(WindowStream, AWriteFailureOutranksAReadFailureAfterIt) {
  Bytes window(200);
  MemorySource source(randomBytes(1000), 150);
  MemorySink sink(0);
  EXPECT_EQ(streamThroughWindow(source, sink, 1000, window, kKey), TransformOutcome::cannotWrite);
  MemorySource failing(randomBytes(1000), 150);
  MemorySink good;
  EXPECT_EQ(streamThroughWindow(failing, good, 1000, window, kKey), TransformOutcome::cannotRead);
  EXPECT_EQ(good.bytes.size(), 100U);
}

// Takes its time over each write and checks that the bytes it was given do
// not change meanwhile: the next window must go elsewhere.
class SlowSink final : public ByteSink {
 public:
  bool write(const unsigned char* data, std::size_t length) override {
    const Bytes before(data, data + length);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    changed = changed || !std::equal(before.begin(), before.end(), data);
    bytes.insert(bytes.end(), before.begin(), before.end());
    writer = std::this_thread::get_id();
    return true;
  }

  Bytes bytes;
  bool changed = false;
  std::thread::id writer;
};

TEST(WindowStream, AWindowStaysUntouchedWhileItIsWrittenByAThreadOfItsOwn) {
  const Bytes plain = randomBytes(5000);
  Bytes window(512);
  MemorySource source(plain);
  SlowSink sink;
  std::vector<std::thread::id> progressThreads;
  EXPECT_EQ(streamThroughWindow(source, sink, 5000, window, kKey,
                                [&progressThreads](std::int64_t /*done*/) {
                                  progressThreads.push_back(std::this_thread::get_id());
                                }),
            TransformOutcome::written);
  EXPECT_EQ(sink.bytes, formatOf(plain));
  EXPECT_FALSE(sink.changed);
  EXPECT_NE(sink.writer, std::this_thread::get_id());
  // The front end's console is the caller's: progress is heard there.
  EXPECT_EQ(progressThreads,
            std::vector<std::thread::id>(progressThreads.size(), std::this_thread::get_id()));
}

TEST(WindowSize, IsWholePagesHoldingTheFileOrTwoWindows) {
  const auto both = static_cast<std::int64_t>(2 * kWindowSize);
  for (const std::int64_t size :
       {std::int64_t{0}, std::int64_t{1}, std::int64_t{4095}, std::int64_t{4096},
        std::int64_t{4097}, both / 2, both - 1, both, both + 1, INT64_MAX}) {
    const std::size_t window = windowSizeFor(size);
    EXPECT_GT(window, 0U) << size;
    EXPECT_EQ(window % 4096, 0U) << size;
    EXPECT_LE(window, 2 * kWindowSize) << size;
    EXPECT_GE(static_cast<std::int64_t>(window), std::min(size, both)) << size;
  }
}

}  // namespace
}  // namespace quorvel
