// The one place that writes to the console, standard output and standard
// error alike. Texts come from console_text.h.
#pragma once

#include <string>
#include <string_view>

#include "transform/outcome.h"

namespace quorvel {

void say(std::string_view text);

// Says what the person at the keyboard is asked, or what stands in for their
// Enter key, and flushes it. When standard output is redirected but standard
// input and standard error are the terminal, it shows on standard error too;
// standard output keeps exactly its texts.
void prompt(std::string_view text);

// Says a file name. On a terminal each control byte (below 0x20, and 0x7F)
// shows as "?", as ls shows it; elsewhere the name's bytes go out as they
// are.
void sayName(std::string_view name);

// Makes everything said so far visible, before input is awaited.
void flushConsole();

// The progress of a long run, on standard error, so standard output keeps
// exactly its texts.
void showProgress(std::string_view line);

// Prepares the success lines naming `outputPath` before the output is
// committed, so that they can be written even when a signal ends the run
// right after the commit.
void prepareSuccessReport(const std::string& outputPath);

// The closing text of a transform: the success lines prepared by
// prepareSuccessReport, or the failure text.
void reportOutcome(TransformOutcome outcome);

// Keeps a console window opened by drag-and-drop visible until a key is
// pressed. Standard output is flushed first.
void pauseConsole();

}  // namespace quorvel
