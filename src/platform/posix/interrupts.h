// The interrupt handlers' record: what a signal that ends the process must
// undo first (remove the pending output's temporary file, give the terminal
// its mode back). Only interrupts.cpp reads it; the rest of the layer sets it
// through these functions, with the handled signals blocked, so a handler
// never sees a half-made record.
#pragma once

#include <termios.h>

#include <csignal>
#include <string>

namespace quorvel::platform::posix {

// Blocks the handled signals for as long as it lives.
class SignalBlock {
 public:
  SignalBlock();
  ~SignalBlock();
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;
  SignalBlock(SignalBlock&&) = delete;
  SignalBlock& operator=(SignalBlock&&) = delete;

 private:
  sigset_t previous{};
};

// Installs the handlers; a signal that the parent left ignored stays
// ignored.
void installInterruptHandlers();

// The temporary file `name` in the open folder `folder` is removed if a
// signal ends the run. Call with a SignalBlock held.
void armPendingOutput(int folder, const std::string& name);
void disarmPendingOutput();

// The terminal mode that a signal, or restoreTerminalMode(), puts back.
void rememberTerminalMode(const termios& mode);
// Puts the remembered mode back, once.
void restoreTerminalMode();

}  // namespace quorvel::platform::posix
