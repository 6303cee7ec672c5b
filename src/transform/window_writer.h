// The thread that writes one window to the sink while the next one is read
// and combined with the key, so the disk never waits for the reader. It
// holds one window at a time; handing it the next waits for the one before.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "transform/byte_stream.h"

namespace quorvel {

class WindowWriter {
 public:
  // Starts the thread. Where the system cannot start one, each window is
  // written at once by the caller's own thread instead.
  explicit WindowWriter(ByteSink& output);
  // Waits for the window in hand and ends the thread.
  ~WindowWriter();
  WindowWriter(const WindowWriter&) = delete;
  WindowWriter& operator=(const WindowWriter&) = delete;
  WindowWriter(WindowWriter&&) = delete;
  WindowWriter& operator=(WindowWriter&&) = delete;

  // Gives `size` bytes at `window` to the thread, which appends them to the
  // sink; they must stay untouched until the next finish(). Call finish()
  // first for the window handed before.
  void hand(const unsigned char* window, std::size_t size);

  // Waits until the window in hand is written. False when that write, or
  // any one before it, failed; nothing is written after a failure.
  [[nodiscard]] bool finish();

 private:
  void run();

  ByteSink& sink;
  std::mutex mutex;
  std::condition_variable changed;
  const unsigned char* data = nullptr;  // the window in hand, or nullptr
  std::size_t length = 0;
  bool failed = false;
  bool stopping = false;
  std::thread thread;
};

}  // namespace quorvel
