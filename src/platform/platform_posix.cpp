// The platform layer on Linux and other POSIX systems.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/platform.h"
#include "platform/posix_output_safety.h"

namespace quorvel::platform {

namespace {

using posix::folderOf;
using posix::nameOf;

// What the interrupt handler must undo. Written only with the handled
// signals blocked, so the handler never sees a half-made record.
volatile std::sig_atomic_t pendingArmed = 0;
int pendingFolder = -1;
std::array<char, 256> pendingName{};

volatile std::sig_atomic_t terminalSaved = 0;
termios savedTerminal{};

constexpr std::array<int, 5> kCleanupSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// Removes a half-written output and gives the terminal its mode back, then
// lets the signal end the process as it would have without us.
extern "C" void onInterrupt(int signalNumber) {
  const int savedErrno = errno;
  if (pendingArmed != 0) {
    ::unlinkat(pendingFolder, pendingName.data(), 0);
  }
  if (terminalSaved != 0) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  }
  (void)std::signal(signalNumber, SIG_DFL);
  (void)std::raise(signalNumber);
  errno = savedErrno;
}

// Blocks the handled signals for as long as it lives.
class SignalBlock {
 public:
  SignalBlock() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signalNumber : kCleanupSignals) {
      sigaddset(&blocked, signalNumber);
    }
    sigprocmask(SIG_BLOCK, &blocked, &previous);
  }
  ~SignalBlock() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t previous{};
};

bool closeRetrying(int descriptor) {
  // A close interrupted by a signal must not be repeated on Linux; the
  // descriptor is gone either way.
  return ::close(descriptor) == 0 || errno == EINTR;
}

std::string temporaryNameFor(const std::string& name, std::mt19937_64& random) {
  // Hidden, recognisably ours, and short enough for any file-name limit.
  constexpr std::size_t kKeptNameBytes = 200;
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string temporary = ".";
  temporary.append(name, 0, kKeptNameBytes);
  temporary.append(".part-");
  for (int i = 0; i < 8; ++i) {
    temporary.push_back(kAlphabet[random() % (sizeof(kAlphabet) - 1)]);
  }
  return temporary;
}

// Starts writing what has been written so far to the disk, without waiting,
// so that the flush before the rename finds little left to do.
void startWriteback(PendingOutput& output) {
#ifdef __linux__
  constexpr std::int64_t kWritebackStep = 8 << 20;
  const std::int64_t pending = output.written - output.writebackStart;
  if (pending >= kWritebackStep) {
    // Advice only: the flush before the rename still waits for every byte.
    (void)::sync_file_range(static_cast<int>(output.handle), output.writebackStart, pending,
                            SYNC_FILE_RANGE_WRITE);
    output.writebackStart = output.written;
  }
#else
  (void)output;
#endif
}

// Saves the terminal's mode for restoreEcho() and the interrupt handler, then
// clears `flags` in it. False when standard input is not a terminal.
bool clearTerminalFlags(tcflag_t flags) {
  termios mode{};
  if (::tcgetattr(STDIN_FILENO, &mode) != 0) {
    return false;
  }
  {
    const SignalBlock block;
    savedTerminal = mode;
    terminalSaved = 1;
  }
  mode.c_lflag &= ~flags;
  if ((flags & ICANON) != 0) {
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
  }
  return ::tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0;
}

void disarm() {
  pendingArmed = 0;
  pendingFolder = -1;
}

void closeFolder(PendingOutput& output) {
  if (output.folder != kNoHandle) {
    closeRetrying(static_cast<int>(output.folder));
    output.folder = kNoHandle;
  }
}

}  // namespace

std::vector<std::string> programArguments(int argc, char** argv) { return {argv, argv + argc}; }

void initialise() {
  // Started with standard input, output or error closed, the first files
  // opened would take their numbers: the password would then be read from
  // the input file. Park /dev/null there instead.
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) < 0 && errno == EBADF) {
      const int parked = ::open("/dev/null", O_RDWR);
      if (parked >= 0 && parked != descriptor) {
        closeRetrying(parked);
      }
    }
  }
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  for (const int signalNumber : kCleanupSignals) {
    sigaddset(&action.sa_mask, signalNumber);
  }
  for (const int signalNumber : kCleanupSignals) {
    // A signal that our parent told us to ignore stays ignored.
    struct sigaction previous {};
    if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
      (void)sigaction(signalNumber, &action, nullptr);
    }
  }
  // Past a file-size limit a write then fails with EFBIG, which is reported
  // and cleaned up, instead of the signal killing the process mid-write.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  (void)sigaction(SIGXFSZ, &ignore, nullptr);
}

bool openInput(const std::string& path, InputFile& file, std::int64_t& size) {
  // O_NONBLOCK keeps a named pipe from blocking the open; it is refused below.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) {
    return false;
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
    closeRetrying(descriptor);
    return false;
  }
  // Advice only: the read-ahead it asks for is worth having, not needed.
  (void)::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
  file.handle = descriptor;
  file.identity = {static_cast<std::uint64_t>(status.st_dev),
                   static_cast<std::uint64_t>(status.st_ino)};
  file.permissions = static_cast<std::uint32_t>(status.st_mode) & 07777U;
  size = status.st_size;
  return true;
}

void closeInput(InputFile& file) {
  if (file.handle != kNoHandle) {
    // Nothing was written through it, so a failed close loses nothing.
    closeRetrying(static_cast<int>(file.handle));
    file.handle = kNoHandle;
  }
}

IoStatus readFully(const InputFile& file, std::int64_t offset, unsigned char* data,
                   std::size_t length) {
  while (length > 0) {
    const ssize_t got = ::pread(static_cast<int>(file.handle), data, length, offset);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return IoStatus::failed;
    }
    if (got == 0) {
      return IoStatus::endOfFile;
    }
    data += got;
    offset += got;
    length -= static_cast<std::size_t>(got);
  }
  return IoStatus::complete;
}

OutputStatus beginOutput(const std::string& outputPath, const InputFile& input,
                         PendingOutput& output) {
  if (outputPath.empty()) {
    return OutputStatus::cannotCreate;
  }
  std::string destination = outputPath;
  struct stat status {};
  bool exists = false;
  if (!posix::resolveLinks(destination, status, exists)) {
    return OutputStatus::cannotCreate;
  }
  const std::string name = nameOf(destination);
  if (name.empty()) {
    return OutputStatus::cannotCreate;
  }
  const int folder = posix::openFolderForChanges(folderOf(destination));
  if (folder < 0) {
    return OutputStatus::cannotCreate;
  }
  if (exists && !posix::mayReplace(folder, destination, status, input.identity)) {
    closeRetrying(folder);
    return OutputStatus::cannotCreate;
  }

  std::mt19937_64 random(std::random_device{}());
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string temporary = temporaryNameFor(name, random);
    const SignalBlock block;
    // Readable by its owner only while it is written; it gets its final
    // mode just before the rename. O_EXCL never reuses a name or follows a
    // link planted under it.
    const int descriptor = ::openat(folder, temporary.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
      if (errno == EEXIST) {
        continue;
      }
      break;
    }
    std::memcpy(pendingName.data(), temporary.c_str(), temporary.size() + 1);
    pendingFolder = folder;
    pendingArmed = 1;
    output = {descriptor, folder, destination, temporary};
    posix::chooseFinalAttributes(output, exists, status, input.permissions);
    return OutputStatus::ready;
  }
  closeRetrying(folder);
  return OutputStatus::cannotCreate;
}

bool writeFully(PendingOutput& output, const unsigned char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t put = ::write(static_cast<int>(output.handle), data, length);
    if (put < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data += put;
    length -= static_cast<std::size_t>(put);
    output.written += put;
  }
  startWriteback(output);
  return true;
}

bool commitOutput(PendingOutput& output) {
  const SignalBlock block;
  const int descriptor = static_cast<int>(output.handle);
  output.handle = kNoHandle;
  const bool flushed =
      posix::applyFinalAttributes(output, descriptor) && ::fdatasync(descriptor) == 0;
  const bool closed = ::close(descriptor) == 0;
  const int folder = static_cast<int>(output.folder);
  if (!flushed || !closed ||
      ::renameat(folder, output.temporaryName.c_str(), folder,
                 nameOf(output.destination).c_str()) != 0) {
    ::unlinkat(folder, output.temporaryName.c_str(), 0);
    disarm();
    closeFolder(output);
    return false;
  }
  disarm();
  // Makes the rename itself durable.
  posix::flushFolder(folder);
  closeFolder(output);
  return true;
}

void discardOutput(PendingOutput& output) {
  const SignalBlock block;
  if (output.handle != kNoHandle) {
    closeRetrying(static_cast<int>(output.handle));
    output.handle = kNoHandle;
  }
  if (output.folder != kNoHandle) {
    ::unlinkat(static_cast<int>(output.folder), output.temporaryName.c_str(), 0);
  }
  disarm();
  closeFolder(output);
}

bool isOpen(const PendingOutput& output) { return output.handle != kNoHandle; }

// A console that cannot be written to has no one to report it to; the run
// and its output file go on regardless.
void writeConsole(std::string_view text) { (void)std::fwrite(text.data(), 1, text.size(), stdout); }

void flushConsole() { (void)std::fflush(stdout); }

bool stdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

bool stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void writeErrorConsole(std::string_view text) {
  (void)std::fwrite(text.data(), 1, text.size(), stderr);
  (void)std::fflush(stderr);
}

std::ptrdiff_t readStandardInput(char* data, std::size_t capacity) {
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, data, capacity);
    if (got >= 0 || errno != EINTR) {
      return got;
    }
  }
}

bool disableEcho() { return clearTerminalFlags(ECHO); }

void restoreEcho() {
  const SignalBlock block;
  if (terminalSaved != 0) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    terminalSaved = 0;
  }
}

void pauseForKey(std::string_view prompt, std::string_view lineEnd) {
  if (!stdinIsTerminal()) {
    return;
  }
  writeConsole(prompt);
  flushConsole();
  // One key, unechoed, without waiting for Enter.
  (void)clearTerminalFlags(ICANON | ECHO);
  char key = 0;
  readStandardInput(&key, 1);
  restoreEcho();
  writeConsole(lineEnd);
  flushConsole();
}

unsigned char* allocatePages(std::size_t size) {
  if (size == 0) {
    size = 1;
  }
  void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) {
    return nullptr;
  }
#ifdef MADV_HUGEPAGE
  // Huge pages cut the page faults of a fresh 100 MiB buffer from 25,600 to
  // about 50, which more than halves the CPU time of a run. Advice only.
  (void)::madvise(block, size, MADV_HUGEPAGE);
#endif
  return static_cast<unsigned char*>(block);
}

void freePages(unsigned char* block, std::size_t size) {
  if (block != nullptr) {
    ::munmap(block, size == 0 ? 1 : size);
  }
}

}  // namespace quorvel::platform
