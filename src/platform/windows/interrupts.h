// The console control handler's record: what Ctrl+C, Ctrl+Break or a closed
// console window must undo before the process ends (remove the pending
// output's temporary file, give the console its mode back). The handler runs
// on a thread of its own; the pending output passes between it and the main
// thread under one lock, so the handler never touches a handle that is being
// renamed, and never closes one at all: the process's end closes it.
#pragma once

#include <functional>

#include "platform/windows/windows_api.h"

namespace quorvel::platform::windows {

void installControlHandler();

// The temporary file's handle, marked for deletion if the run is ended.
void armPendingOutput(HANDLE handle);
// Takes the handle back, for the caller to close; INVALID_HANDLE_VALUE when
// the handler has marked it already, because the run is ending.
HANDLE disarmPendingOutput();

// Runs `move` on the armed handle while the handler is kept out, and
// disarms the handle when it succeeds: a control event is then either
// before the move (the file is removed, the move refused) or after it (the
// output stays). False when the run is ending or the move failed.
bool moveWhileArmed(const std::function<bool(HANDLE)>& move);

// Marks the temporary file for deletion; it goes when its handle closes.
void markForDeletion(HANDLE handle);

// The console input mode that the handler, or restoreConsoleMode(), puts
// back.
void rememberConsoleMode(DWORD mode);
void restoreConsoleMode();

}  // namespace quorvel::platform::windows
