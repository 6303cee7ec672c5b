// The one place that writes to the console, standard output and standard
// error alike. Texts come from console_text.h.
#pragma once

#include <string>
#include <string_view>

#include "transform/outcome.h"

namespace quorvel {

void say(std::string_view text);

// Makes everything said so far visible, before input is awaited.
void flushConsole();

// The progress of a long run, on standard error, so standard output keeps
// exactly its texts.
void showProgress(std::string_view line);

// The closing text of a transform: the success lines naming `outputPath`,
// or the failure text.
void reportOutcome(TransformOutcome outcome, const std::string& outputPath);

// Keeps a console window opened by drag-and-drop visible until a key is
// pressed. Standard output is flushed first.
void pauseConsole();

}  // namespace quorvel
