// The writing thread's signals on POSIX systems: the handlers of the signals
// that end, stop or resume the program must run on the main thread, and a
// fault on the writing thread must still reach the crash handler.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "transform/window_stream.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORVEL_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUORVEL_TEST_SANITIZED 1
#endif
#endif

namespace quorvel {
namespace {

constexpr std::string_view kKey = "0cc175b9c0f1b6a831c399e269772661";

class ZeroSource final : public ByteSource {
 public:
  platform::ReadResult read(unsigned char* data, std::size_t capacity) override {
    if (left == 0) {
      return {platform::ReadStatus::endOfInput, 0};
    }
    const std::size_t count = capacity < left ? capacity : left;
    std::fill(data, data + count, 0);
    left -= count;
    return {platform::ReadStatus::bytes, count};
  }

  std::size_t left = 0;
};

// Notes the signal mask and the alternate stack of the thread that writes.
class MaskRecordingSink final : public ByteSink {
 public:
  bool write(const unsigned char* /*data*/, std::size_t /*length*/) override {
    EXPECT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &mask), 0);
    EXPECT_EQ(sigaltstack(nullptr, &stack), 0);
    return true;
  }

  sigset_t mask{};
  stack_t stack{};
};

TEST(WorkerThreadSignals, TheWriterLeavesEveryHandledSignalButFaultsToTheMainThread) {
  constexpr std::size_t kSize = 10'000;
  ZeroSource source;
  source.left = kSize;
  MaskRecordingSink sink;
  std::vector<unsigned char> window(1000);
  ASSERT_EQ(streamThroughWindow(source, sink, kSize, window, kKey), TransformOutcome::written);

  const std::vector<int> blocked = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,  SIGPIPE,
                                    SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,  SIGTSTP,
                                    SIGTTIN, SIGTTOU, SIGCONT, SIGRTMIN, SIGRTMAX};
  for (const int number : blocked) {
    EXPECT_EQ(sigismember(&sink.mask, number), 1) << "signal " << number;
  }
  // Blocked, a fault's signal would end the process without a handler.
  for (const int number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP}) {
    EXPECT_EQ(sigismember(&sink.mask, number), 0) << "signal " << number;
  }
#ifndef QUORVEL_TEST_SANITIZED
  EXPECT_EQ(sink.stack.ss_flags & SS_DISABLE, 0) << "no crash stack on the writing thread";
  EXPECT_GE(sink.stack.ss_size, static_cast<std::size_t>(MINSIGSTKSZ));
#endif
}

}  // namespace
}  // namespace quorvel
