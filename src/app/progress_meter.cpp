/*
 * Turns byte counts into a percentage and a speed, redrawn on one line at most every 250 ms; the
 * destructor erases the line if one was drawn.
 */
#include "app/progress_meter.h"

#include <array>
#include <cstdio>

#include "app/console.h"
#include "app/console_text.h"
#include "platform/platform.h"

namespace quorvel {

namespace {

// Shorter runs end before a progress line would help.
constexpr std::int64_t kShownAbove = std::int64_t{256} << 20;
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);

}  // namespace

// A total of exactly 256 MiB stays silent. An active meter has a total above zero, so update() can
// divide by it.
ProgressMeter::ProgressMeter(std::int64_t totalBytes)
    : total(totalBytes), active(totalBytes > kShownAbove && platform::stderrIsTerminal()) {}

ProgressMeter::~ProgressMeter() { erase(); }

void ProgressMeter::update(std::int64_t bytesDone) {
  if (!active) {
    return;
  }
  const Clock::time_point now = Clock::now();
  if (now - lastDrawn < kRedrawInterval) {
    return;
  }
  lastDrawn = now;
  const double seconds = std::chrono::duration<double>(now - started).count();
  // The average since construction, not the current rate: 512 MiB done after 4 s shows 128.0.
  const double mibPerSecond =
      seconds > 0 ? static_cast<double>(bytesDone) / (1024.0 * 1024.0) / seconds : 0.0;
  // In floating point: bytesDone * 100 overflows for files past 92 PB.
  const auto percent =
      static_cast<int>(100.0 * static_cast<double>(bytesDone) / static_cast<double>(total));
  std::array<char, 64> line{};
  const int length =
      std::snprintf(line.data(), line.size(), text::kProgressFormat, percent, mibPerSecond);
  if (length > 0) {
    showProgress(std::string_view(line.data(), static_cast<std::size_t>(length)));
    shown = true;
  }
}

void ProgressMeter::erase() {
  // Nothing goes to standard error unless a line was drawn.
  if (shown) {
    showProgress(text::kProgressErase);
    shown = false;
  }
}

}  // namespace quorvel
