#include "app/run.h"

#include <cstdint>
#include <optional>

#include "app/console.h"
#include "app/console_text.h"
#include "app/dialogue.h"
#include "app/progress_meter.h"
#include "app/secret.h"
#include "platform/platform.h"
#include "transform/data_window.h"
#include "transform/naming.h"
#include "transform/output_file.h"
#include "transform/transform_file.h"

namespace quorvel {

namespace {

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
  if (!window.allocate(windowSizeFor(input.size))) {
    say(text::kNotEnoughMemory);
  } else {
    // Where the output goes is settled now, so that nothing changed while
    // the password is typed can redirect it.
    OutputFile output;
    output.prepare(outputPath, input);
    std::optional<std::string> key = askForKey(inputPath);
    if (!key) {
      say(text::kCannotReadPassword);
    } else {
      say(text::kAnnouncement);
      flushConsole();
      prepareSuccessReport(outputPath);
      ProgressMeter progress(input.size);
      const TransformOutcome outcome =
          transformFile(input, output, *key, window.bytes(),
                        [&progress](std::int64_t done) { progress.update(done); });
      progress.erase();
      wipeText(*key);
      reportOutcome(outcome);
    }
  }
  platform::closeInput(input);
}

}  // namespace

void showUsage() {
  say(text::kBanner);
  say(text::kUsage);
}

void runProgram(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2) {
    showUsage();
  } else {
    processFile(arguments[1]);
  }
  pauseConsole();
}

}  // namespace quorvel
