#include "platform/posix/interrupts.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>

#include "platform/posix/success_text.h"
#include "platform/temporary_name.h"

// The sanitizers report crashes with their own handlers; the clean-up on an
// alternate stack is for the optimised build only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORVEL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define QUORVEL_SANITIZED 1
#endif
#endif

namespace quorvel::platform::posix {

namespace {

// Written only with the handled signals blocked.
volatile std::sig_atomic_t pendingArmed = 0;
int pendingFolder = -1;
std::array<char, 256> pendingName{};
static_assert(pendingName.size() > kLongestTemporaryName,
              "the handler's copy of the temporary name holds the longest one and its end");

// The flags the quiet mode clears, 0 while the terminal is not held, and the
// mode to give back.
volatile std::sig_atomic_t quietFlags = 0;
termios savedTerminal{};
// Counts the resumes after a stop. Each takes the terminal's mode afresh, so
// a mode worked out before one is stale.
volatile std::sig_atomic_t resumes = 0;

// Every signal whose default ends the process, but those the system keeps
// (SIGKILL), those handled apart below, and SIGXFSZ, which is ignored. The
// two below SIGRTMIN that glibc keeps for its threads (32 and 33) take no
// handler.
constexpr int kEndingSignals[] = {
    SIGINT,    SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1,
    SIGUSR2,   SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,  SIGTRAP,
#ifdef SIGIO
    SIGIO,  // SIGPOLL on Linux
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,  // Linux: nothing raises it, but a kill can
#endif
};

// Raised by a fault in the program itself: the clean-up runs on a stack of
// its own, since the fault may be an overflow of the usual one.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// What a thread's own instruction may raise, as a fault does: blocked on that
// thread, such a signal ends the process without any handler (a system call
// that a seccomp filter refuses raises SIGSYS, a breakpoint SIGTRAP).
constexpr int kSynchronousSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

#ifndef QUORVEL_SANITIZED
constexpr bool kHandleCrashes = true;
#else
constexpr bool kHandleCrashes = false;
#endif

extern "C" void onEndingSignal(int signalNumber);
extern "C" void onStopSignal(int signalNumber);
extern "C" void onContinue(int signalNumber);

using Handler = void (*)(int);

// Calls `apply` with every signal the handlers take care of, its handler and
// the flags it is installed with: the one list both the installation and the
// handlers' mask come from.
template <typename Apply>
void forEachHandledSignal(const Apply& apply) {
  for (const int signalNumber : kEndingSignals) {
    apply(signalNumber, Handler{onEndingSignal}, 0);
  }
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
    apply(signalNumber, Handler{onEndingSignal}, 0);
  }
#endif
  if (kHandleCrashes) {
    for (const int signalNumber : kCrashSignals) {
      apply(signalNumber, Handler{onEndingSignal}, SA_ONSTACK);
    }
  }
  // Restarted calls carry on where a stop interrupted them.
  for (const int signalNumber : kStopSignals) {
    apply(signalNumber, Handler{onStopSignal}, SA_RESTART);
  }
  apply(SIGCONT, Handler{onContinue}, SA_RESTART);
}

sigset_t handledSignals() {
  sigset_t handled;
  sigemptyset(&handled);
  forEachHandledSignal([&handled](int signalNumber, Handler /*handler*/, int /*flags*/) {
    sigaddset(&handled, signalNumber);
  });
  return handled;
}

termios quietModeOf(const termios& mode, tcflag_t flags) {
  termios quiet = mode;
  quiet.c_lflag &= ~flags;
  if ((flags & ICANON) != 0) {
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
  }
  return quiet;
}

// From here to the handlers' end, only async-signal-safe calls.

// The terminal is the program's to change while its process group is in the
// foreground, or when it is not the controlling terminal at all. Changed
// from the background, it would upset the shell's own mode.
bool mayChangeTerminal() {
  const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
  return foreground < 0 || foreground == ::getpgrp();
}

void setTerminal(const termios& mode) {
  while (::tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0 && errno == EINTR) {
  }
}

void giveTerminalBack() {
  if (quietFlags != 0 && mayChangeTerminal()) {
    setTerminal(savedTerminal);
  }
}

void applyQuietModeNow() {
  if (quietFlags != 0 && mayChangeTerminal()) {
    setTerminal(quietModeOf(savedTerminal, static_cast<tcflag_t>(quietFlags)));
  }
}

// Lets `signalNumber` take its default action now: end or stop the process.
// The handler's mask keeps every other handled signal out meanwhile.
void takeDefaultAction(int signalNumber) {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  struct sigaction ours {};
  (void)::sigaction(signalNumber, &standard, &ours);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  (void)::raise(signalNumber);  // pending: a signal is blocked in its own handler
  (void)::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  // Back here only after a stop, or when the system discarded the stop (an
  // orphaned process group).
  (void)::pthread_sigmask(SIG_BLOCK, &only, nullptr);
  (void)::sigaction(signalNumber, &ours, nullptr);
}

// Finishes the success text of an output already in place, or removes a
// named temporary file (an unnamed one goes with the process), gives the
// terminal its mode back, then lets the signal end the process as it would
// have without us.
extern "C" void onEndingSignal(int signalNumber) {
  const int savedErrno = errno;
  payOwedSuccessText();
  if (pendingArmed != 0) {
    ::unlinkat(pendingFolder, pendingName.data(), 0);
  }
  giveTerminalBack();
  takeDefaultAction(signalNumber);
  errno = savedErrno;
}

// Ctrl+Z, or a read or a mode change from the background: the terminal gets
// its own mode while the program is stopped, as the shell expects. On the
// resume the mode then in force is the one to give back, and the quiet mode
// is put on top of it again.
extern "C" void onStopSignal(int signalNumber) {
  const int savedErrno = errno;
  giveTerminalBack();
  takeDefaultAction(signalNumber);
  if (quietFlags != 0 && mayChangeTerminal()) {
    termios current{};
    if (::tcgetattr(STDIN_FILENO, &current) == 0) {
      savedTerminal = current;
    }
    resumes = resumes + 1;
    applyQuietModeNow();
  }
  errno = savedErrno;
}

// A resume after a stop that could not be caught (SIGSTOP): the shell may
// have given the terminal its own mode meanwhile.
extern "C" void onContinue(int /*signalNumber*/) {
  const int savedErrno = errno;
  applyQuietModeNow();
  errno = savedErrno;
}

// A stack for the crash handler, which must run even when the program's own
// stack has overflowed; far above any system's minimum for a handler.
constexpr std::size_t kCrashStackSize = std::size_t{64} << 10U;
alignas(16) std::array<char, kCrashStackSize> crashStack{};

// Installs with the signal blocked, in one call where the parent did not
// leave it ignored; an ignored one is put back, which discards a signal that
// arrived meanwhile, so it stays ignored.
void install(int signalNumber, void (*handler)(int), int flags, const sigset_t& mask) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = mask;
  action.sa_flags = flags;
  struct sigaction previous {};
  if (::sigaction(signalNumber, &action, &previous) == 0 && previous.sa_handler == SIG_IGN) {
    (void)::sigaction(signalNumber, &previous, nullptr);
  }
}

// The crash stack of a thread other than the main one, given back when the
// thread ends.
class ThreadCrashStack {
 public:
  ThreadCrashStack() = default;
  ~ThreadCrashStack() {
    if (memory != MAP_FAILED) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      (void)::sigaltstack(&off, nullptr);
      ::munmap(memory, kCrashStackSize);
    }
  }
  ThreadCrashStack(const ThreadCrashStack&) = delete;
  ThreadCrashStack& operator=(const ThreadCrashStack&) = delete;
  ThreadCrashStack(ThreadCrashStack&&) = delete;
  ThreadCrashStack& operator=(ThreadCrashStack&&) = delete;

  // Without it a crash is still handled, on the thread's usual stack.
  void setUp() {
    if (memory != MAP_FAILED) {
      return;
    }
    memory = ::mmap(nullptr, kCrashStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                    -1, 0);
    if (memory == MAP_FAILED) {
      return;
    }
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kCrashStackSize;
    if (::sigaltstack(&stack, nullptr) != 0) {
      ::munmap(memory, kCrashStackSize);
      memory = MAP_FAILED;
    }
  }

 private:
  void* memory = MAP_FAILED;
};

thread_local ThreadCrashStack threadCrashStack;

}  // namespace

SignalBlock::SignalBlock() {
  const sigset_t blocked = handledSignals();
  (void)::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
}

SignalBlock::~SignalBlock() { (void)::pthread_sigmask(SIG_SETMASK, &previous, nullptr); }

void prepareThreadSignals() {
  sigset_t blocked = handledSignals();
  for (const int signalNumber : kSynchronousSignals) {
    sigdelset(&blocked, signalNumber);
  }
  (void)::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  if (kHandleCrashes) {
    threadCrashStack.setUp();
  }
}

void installInterruptHandlers() {
  bool crashStackReady = false;
  if (kHandleCrashes) {
    stack_t stack{};
    stack.ss_sp = crashStack.data();
    stack.ss_size = crashStack.size();
    crashStackReady = ::sigaltstack(&stack, nullptr) == 0;
  }
  const sigset_t handled = handledSignals();
  sigset_t before;
  (void)::pthread_sigmask(SIG_BLOCK, &handled, &before);
  forEachHandledSignal([crashStackReady, &handled](int signalNumber, Handler handler, int flags) {
    // Without a stack of their own, crashes keep their default.
    if ((flags & SA_ONSTACK) == 0 || crashStackReady) {
      install(signalNumber, handler, flags, handled);
    }
  });
  (void)::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  // Past a file-size limit a write then fails with EFBIG, which is reported
  // and cleaned up, instead of the signal killing the process mid-write.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  (void)::sigaction(SIGXFSZ, &ignore, nullptr);
}

void armPendingOutput(int folder, const std::string& name) {
  if (name.size() >= pendingName.size()) {
    return;  // never happens: see the static_assert on pendingName
  }
  std::memcpy(pendingName.data(), name.c_str(), name.size() + 1);
  pendingFolder = folder;
  pendingArmed = 1;
}

void disarmPendingOutput() {
  pendingArmed = 0;
  pendingFolder = -1;
}

bool enterQuietMode(tcflag_t flags) {
  termios mode{};
  if (::tcgetattr(STDIN_FILENO, &mode) != 0) {
    return false;
  }
  {
    const SignalBlock block;
    savedTerminal = mode;
    quietFlags = static_cast<std::sig_atomic_t>(flags);
  }
  // A stop and resume while the mode is being set takes the terminal's mode
  // afresh: then this one is stale and is worked out again.
  for (;;) {
    termios quiet{};
    std::sig_atomic_t seen = 0;
    {
      const SignalBlock block;
      seen = resumes;
      quiet = quietModeOf(savedTerminal, flags);
    }
    const bool set = ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
    if (seen == resumes && (set || errno != EINTR)) {
      return set;
    }
  }
}

void leaveQuietMode() {
  for (;;) {
    termios own{};
    std::sig_atomic_t seen = 0;
    {
      const SignalBlock block;
      if (quietFlags == 0) {
        return;
      }
      own = savedTerminal;
      seen = resumes;
    }
    setTerminal(own);
    // Held until the mode is back, so a signal meanwhile still gives it back.
    const SignalBlock block;
    if (seen == resumes) {
      quietFlags = 0;
      return;
    }
  }
}

}  // namespace quorvel::platform::posix
