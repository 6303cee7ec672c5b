#include "app/run.h"

#include <cstdint>
#include <span>
#include <string>

#include "app/console.h"
#include "app/console_text.h"
#include "app/dialogue.h"
#include "app/progress_meter.h"
#include "platform/platform.h"
#include "transform/data_window.h"
#include "transform/naming.h"
#include "transform/output_file.h"
#include "transform/transform_file.h"

namespace quorvel {

namespace {

void showUsage() {
  say(text::kBanner);
  say(text::kUsage);
}

// The transform, with a progress line for a long run that is erased before
// the outcome is reported.
TransformOutcome transformShowingProgress(const platform::InputFile& input, OutputFile& output,
                                          const CipherKey& key, std::span<unsigned char> window) {
  ProgressMeter progress(input.opened.size);
  return transformFile(input, output, key, window,
                       [&progress](std::int64_t done) { progress.update(done); });
}

// The run on one file, in its order: open, prepare, dialogue, transform,
// report; a password that cannot be read ends it after the dialogue. The
// output is complete or gone when transformFile returns; the input closes
// here, before the pause.
void processFile(const std::string& inputPath) {
  const std::string outputPath = outputPathFor(inputPath);
  platform::InputFile input;
  if (!platform::openInput(inputPath, input)) {
    say(text::kCannotOpenInput);
    return;
  }
  // Taken before the password is asked, so a run that cannot work asks
  // nobody for a secret.
  DataWindow window;
  if (!window.allocate(windowSizeFor(input.opened.size))) {
    say(text::kNotEnoughMemory);
  } else {
    // Where the output goes is settled now, so that nothing changed while
    // the password is typed can redirect it.
    OutputFile output;
    output.prepare(outputPath, input);
    CipherKey key;
    if (!askForKey(inputPath, key)) {
      say(text::kCannotReadPassword);
    } else {
      say(text::kAnnouncement);
      flushConsole();
      prepareSuccessReport(outputPath);
      reportOutcome(transformShowingProgress(input, output, key, window.bytes()));
    }
  }
  platform::closeInput(input);
}

}  // namespace

void runProgram(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2) {
    showUsage();
  } else {
    processFile(arguments[1]);
  }
  pauseConsole();
}

}  // namespace quorvel
