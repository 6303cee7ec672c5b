// The success text's record, shared by the run and the signal handlers: a
// signal that ends the run once the output has replaced the old one writes
// what is not yet out of it, so the user always learns of the replacement.
#pragma once

namespace quorvel::platform::posix {

// The output is in place: from now on the success text is owed. Call with
// a SignalBlock held, in the same span as the rename that put it there.
void oweSuccessText();

// In a signal handler: writes the part of an owed success text that is not
// out yet. Async-signal-safe.
void payOwedSuccessText();

}  // namespace quorvel::platform::posix
