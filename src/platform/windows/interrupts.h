// The console control handler's record: what Ctrl+C, Ctrl+Break or a closed
// console window must undo before the process ends (remove the pending
// output's temporary file, give the console its mode back). The handler runs
// on a thread of its own, so the record is made of atomics.
#pragma once

#include "platform/windows/windows_api.h"

namespace quorvel::platform::windows {

void installControlHandler();

// The temporary file's handle, marked for deletion if the run is ended.
void armPendingOutput(HANDLE handle);
// Takes the handle back; INVALID_HANDLE_VALUE when the handler has taken it
// already, because the run is ending.
HANDLE disarmPendingOutput();

// Marks the temporary file for deletion; it goes when its handle closes.
void markForDeletion(HANDLE handle);

// The console input mode that the handler, or restoreConsoleMode(), puts
// back.
void rememberConsoleMode(DWORD mode);
void restoreConsoleMode();

}  // namespace quorvel::platform::windows
