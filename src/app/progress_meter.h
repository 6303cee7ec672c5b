// Shows how far a long run has come, on standard error when it is a
// terminal. Short runs and runs whose standard error is a file or a pipe show
// nothing, so the standard-output texts stay exactly as they are.
#pragma once

#include <chrono>
#include <cstdint>

namespace quorvel {

class ProgressMeter {
 public:
  explicit ProgressMeter(std::int64_t totalBytes);
  // Erases the progress line.
  ~ProgressMeter();
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;

  void update(std::int64_t bytesDone);

 private:
  // Removes the progress line, so the next text starts on a clean line.
  void erase();

  using Clock = std::chrono::steady_clock;
  std::int64_t total;
  bool active;
  bool shown = false;
  Clock::time_point started = Clock::now();
  Clock::time_point lastDrawn{};
};

}  // namespace quorvel
