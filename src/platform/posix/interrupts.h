// The signal handlers and their record: what a signal that ends the process
// must undo first (remove the pending output's temporary file, give the
// terminal its mode back), and the quiet terminal mode that a stop by job
// control suspends and a resume puts back. Only interrupts.cpp reads the
// record; the rest of the layer sets it through these functions, with the
// handled signals blocked, so a handler never sees a half-made record.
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

// For a thread other than the main one: blocks every handled signal but
// those a fault of the thread itself raises, which a blocked handler could
// not catch, and gives the thread a stack of its own for the crash handler.
void prepareThreadSignals();

// The temporary file `name` in the open folder `folder` is removed if a
// signal ends the run. Call with a SignalBlock held.
void armPendingOutput(int folder, const std::string& name);
void disarmPendingOutput();

// Saves the terminal's mode and clears `flags` (ECHO, ICANON) in it. Until
// leaveQuietMode(), a stop gives the terminal the saved mode, and a resume
// takes the mode then in force as the one to give back and clears `flags`
// again. False when standard input is not a terminal or refuses the mode.
bool enterQuietMode(tcflag_t flags);
// Gives the terminal its saved mode back; nothing when it is not held.
void leaveQuietMode();

// The quiet mode for as long as one of these lives, so the terminal gets
// its mode back however the scope ends.
class QuietMode {
 public:
  // Nothing to hold when standard input is not a terminal.
  explicit QuietMode(tcflag_t flags) { (void)enterQuietMode(flags); }
  ~QuietMode() { leaveQuietMode(); }
  QuietMode(const QuietMode&) = delete;
  QuietMode& operator=(const QuietMode&) = delete;
  QuietMode(QuietMode&&) = delete;
  QuietMode& operator=(QuietMode&&) = delete;
};

}  // namespace quorvel::platform::posix
