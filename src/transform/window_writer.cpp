#include "transform/window_writer.h"

#include <system_error>

#include "platform/platform.h"

namespace quorvel {

WindowWriter::WindowWriter(ByteSink& output) : sink(output) {
  try {
    thread = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread to be had (a process or memory limit): the run still works,
    // one window after the other.
  }
}

WindowWriter::~WindowWriter() {
  if (!thread.joinable()) {
    return;
  }
  {
    const std::lock_guard lock(mutex);
    stopping = true;
  }
  changed.notify_all();
  thread.join();
}

void WindowWriter::hand(const unsigned char* window, std::size_t size) {
  if (!thread.joinable()) {
    failed = failed || !sink.write(window, size);
    return;
  }
  {
    const std::lock_guard lock(mutex);
    data = window;
    length = size;
  }
  changed.notify_all();
}

bool WindowWriter::finish() {
  std::unique_lock lock(mutex);
  changed.wait(lock, [this] { return data == nullptr; });
  return !failed;
}

void WindowWriter::run() {
  // Signals are then handled by the main thread, and a crash here still
  // cleans up.
  platform::prepareWorkerThread();
  std::unique_lock lock(mutex);
  for (;;) {
    changed.wait(lock, [this] { return data != nullptr || stopping; });
    if (data == nullptr) {
      return;
    }
    const unsigned char* window = data;
    const std::size_t size = length;
    const bool skip = failed;
    lock.unlock();
    const bool written = skip || sink.write(window, size);
    lock.lock();
    failed = failed || !written;
    data = nullptr;
    changed.notify_all();
  }
}

}  // namespace quorvel
