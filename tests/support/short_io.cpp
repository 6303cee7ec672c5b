// A preload library for the fault matrix: it records the reads and writes
// a run makes, or makes one of them move fewer bytes than it asked for, as a
// pipe, a terminal or a full disk may. strace can fail a call, but it cannot
// make a real short count: this calls the real function with a smaller
// length.
//
//   QUORVEL_IO_LOG=PATH             appends "THREAD FUNCTION FD LENGTH" for
//                                   every call, THREAD counting from 0 in the
//                                   order threads first call one of these
//   QUORVEL_IO_SHORT="FUNCTION THREAD N"
//                                   call N (from 1) of FUNCTION on THREAD
//                                   moves fewer bytes
//   QUORVEL_IO_TERMINATE="FUNCTION THREAD N"
//                                   just before that call, SIGTERM is sent to
//                                   the process (not to the thread, which may
//                                   block it), as kill(1) would send it
//
// FUNCTION is read, write, pread or pwrite (the 64-bit names count as the
// plain ones).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

enum Function : std::size_t { kRead, kWrite, kPread, kPwrite, kFunctions };
constexpr std::array<const char*, kFunctions> kNames = {"read", "write", "pread", "pwrite"};

using ReadCall = ssize_t (*)(int, void*, std::size_t);
using WriteCall = ssize_t (*)(int, const void*, std::size_t);
using PreadCall = ssize_t (*)(int, void*, std::size_t, off_t);
using PwriteCall = ssize_t (*)(int, const void*, std::size_t, off_t);

template <typename Call>
Call real(const char* name) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): how dlsym gives functions
  return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

std::atomic<int> threadsSeen{0};
thread_local int threadIndex = -1;
thread_local std::array<long, kFunctions> calls{};

struct ChosenCall {
  bool wanted = false;
  std::size_t function = kFunctions;
  int thread = -1;
  long call = 0;
};

// "FUNCTION THREAD N" from the variable `name`, or nothing wanted.
ChosenCall parseChosenCall(const char* name) {
  ChosenCall chosen;
  const char* text = std::getenv(name);
  if (text == nullptr) {
    return chosen;
  }
  const char* space = std::strchr(text, ' ');
  if (space == nullptr) {
    return chosen;
  }
  char* end = nullptr;
  chosen.thread = static_cast<int>(std::strtol(space + 1, &end, 10));
  chosen.call = std::strtol(end, &end, 10);
  if (*end != '\0' || chosen.call < 1) {
    return chosen;
  }
  const std::string_view functionName(text, static_cast<std::size_t>(space - text));
  for (std::size_t function = 0; function < kFunctions; ++function) {
    if (functionName == kNames.at(function)) {
      chosen.function = function;
      chosen.wanted = true;
    }
  }
  return chosen;
}

const ChosenCall& shortCall() {
  static const ChosenCall chosen = parseChosenCall("QUORVEL_IO_SHORT");
  return chosen;
}

const ChosenCall& terminatingCall() {
  static const ChosenCall chosen = parseChosenCall("QUORVEL_IO_TERMINATE");
  return chosen;
}

bool isThisCall(const ChosenCall& chosen, std::size_t function, long call) {
  return chosen.wanted && chosen.function == function && chosen.thread == threadIndex &&
         chosen.call == call;
}

int logDescriptor() {
  static const int descriptor = [] {
    const char* path = std::getenv("QUORVEL_IO_LOG");
    return path == nullptr ? -1 : ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }();
  return descriptor;
}

// Counts the call, logs it, and gives the length to pass on.
std::size_t lengthFor(Function function, int descriptor, std::size_t length) {
  if (threadIndex < 0) {
    threadIndex = threadsSeen.fetch_add(1);
  }
  const long call = ++calls.at(function);
  const int log = logDescriptor();
  if (log >= 0 && descriptor != log) {
    std::array<char, 96> line{};
    const int size = std::snprintf(line.data(), line.size(), "%d %s %d %zu\n", threadIndex,
                                   kNames.at(function), descriptor, length);
    static const auto write = real<WriteCall>("write");
    if (size > 0) {
      (void)write(log, line.data(), static_cast<std::size_t>(size));
    }
  }
  if (isThisCall(terminatingCall(), function, call)) {
    (void)::kill(::getpid(), SIGTERM);
  }
  if (!isThisCall(shortCall(), function, call) || length < 2) {
    return length;
  }
  // Whole blocks where there are several, so that direct I/O stays aligned.
  constexpr std::size_t kBlock = 4096;
  return length > 2 * kBlock ? (length / 2) & ~(kBlock - 1) : length / 2;
}

}  // namespace

extern "C" {

ssize_t read(int descriptor, void* data, std::size_t length) {
  static const auto call = real<ReadCall>("read");
  return call(descriptor, data, lengthFor(kRead, descriptor, length));
}

ssize_t write(int descriptor, const void* data, std::size_t length) {
  static const auto call = real<WriteCall>("write");
  return call(descriptor, data, lengthFor(kWrite, descriptor, length));
}

ssize_t pread(int descriptor, void* data, std::size_t length, off_t offset) {
  static const auto call = real<PreadCall>("pread");
  return call(descriptor, data, lengthFor(kPread, descriptor, length), offset);
}

ssize_t pread64(int descriptor, void* data, std::size_t length, off_t offset) {
  return pread(descriptor, data, length, offset);
}

ssize_t pwrite(int descriptor, const void* data, std::size_t length, off_t offset) {
  static const auto call = real<PwriteCall>("pwrite");
  return call(descriptor, data, lengthFor(kPwrite, descriptor, length), offset);
}

ssize_t pwrite64(int descriptor, const void* data, std::size_t length, off_t offset) {
  return pwrite(descriptor, data, length, offset);
}

}  // extern "C"
