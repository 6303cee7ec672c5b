// The operating-system layer: files, the console, interrupts and memory.
//
// Everything the program asks of the operating system goes through these
// functions, so the rest of the code is portable. There is one implementation
// per system, in posix/ and windows/, each split by concern: files and the
// pending output, the terminal or console, the interrupt handlers, and the
// process's start. What both follow alike (the temporary name, the path's
// split, what is the same on both) is written once beside this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_state.h"
// Each system's own fields of the records below (NativeInput, NativeTarget,
// NativeOutput): read by that system's implementation only.
#ifdef _WIN32
#include "platform/native/windows.h"
#else
#include "platform/native/posix.h"
#endif

namespace quorvel::platform {

// The input as it was when it was opened. Its size and modification time
// are the contract of the run: a file that changes meanwhile is refused.
struct InputFile {
  NativeHandle handle = kNoHandle;
  FileState opened;
  NativeInput native{};
};

// What one read delivered. Every source of bytes, a file or standard input,
// answers with one of these.
enum class ReadStatus {
  bytes,       // `count` bytes, at least one
  endOfInput,  // nothing more will come
  failed,      // the system reported an error
  nothingYet,  // a non-blocking source has no bytes at the moment
};

struct ReadResult {
  ReadStatus status = ReadStatus::failed;
  std::size_t count = 0;
};

// An output being written: a temporary file beside the destination that
// becomes the destination only when it is committed, and is removed when it
// is discarded. On Linux it has no name at all until then, where the file
// system allows.
struct PendingOutput {
  NativeHandle handle = kNoHandle;
  std::int64_t written = 0;  // bytes written so far
  NativeOutput native{};
};

// Where the output goes, settled before the password is asked: the folder
// that holds it, kept open for the rest of the run, and the name it gets
// there. Every later step on the output goes through this folder, so a path
// changed while the password is typed changes nothing.
struct OutputTarget {
  bool usable = false;    // false: the output was refused
  NativeTarget native{};  // the folder, and the name inside it
};

enum class OutputStatus {
  ready,         // a temporary file was created and is open
  cannotCreate,  // the destination cannot be written (see beginOutput)
};

// The program's arguments, as UTF-8 on Windows and as given elsewhere.
std::vector<std::string> programArguments(int argc, char** argv);

// Prepares the process: on POSIX, /dev/null is opened on any standard
// descriptor that was closed at the start, so that no file the program
// opens later takes its number; on Windows, binary standard input; on both,
// the interrupt handlers that remove a pending output and restore the
// terminal.
void initialise();

// Run first by every thread the program starts besides the main one. POSIX:
// the signals that end, stop or resume the process are blocked there, so
// their handlers always run on the main thread; a crash on the thread still
// removes the pending output and gives the terminal back, on a stack of the
// thread's own. Windows: console events have a thread of their own already.
void prepareWorkerThread();

// Opens `path` for reading. Fails for anything that is not a regular file or
// whose length cannot be taken.
bool openInput(const std::string& path, InputFile& file);
void closeInput(InputFile& file);

// One read of up to `capacity` bytes from `offset` on; interrupted reads are
// retried.
ReadResult readInput(const InputFile& file, std::int64_t offset, unsigned char* data,
                     std::size_t capacity);

// The open input's state as it is now; false when it cannot be taken.
bool currentState(const InputFile& file, FileState& state);

// Whether `candidate` is the file `input` describes, reached by whatever
// path. POSIX: the same device and inode, or, for a second view of the same
// folder (a FUSE mirror such as bindfs, which shows another device number),
// the same inode, size and modification time; refusing an unrelated file
// that merely looks the same loses nothing. Windows: the same volume serial
// number and file index.
[[nodiscard]] bool sameFile(const FileState& input, const FileState& candidate);

// Settles where the output for `outputPath` goes, before the password is
// asked. Refuses a link it may not follow, and a folder that does not
// exist or cannot be opened. A symbolic link is followed where the
// program's rule allows it (on POSIX: at every hop, never a link of another
// user who may write the folder that holds it): the file it points to is
// what gets replaced, and the link stays. A refusal is reported only after
// the password, so the texts keep their order.
OutputStatus resolveOutput(const std::string& outputPath, const InputFile& input,
                           OutputTarget& target);
// Lets go of the folder that resolveOutput holds.
void releaseOutput(OutputTarget& target);

// Creates the temporary file for `target`, which resolveOutput settled
// (`usable`), readable and writable by its owner only. Refuses a
// destination that is a folder or other non-regular file, one in a folder
// that may not be written, one that the folder would not let the user
// rename over, and one that is the input file itself under another name
// (sameFile).
//
// The finished output takes an existing destination's permission bits
// (without setuid and setgid), owner and group, as far as the user may give
// them; a new output takes the input's permission bits less the umask.
OutputStatus beginOutput(const OutputTarget& target, const InputFile& input, PendingOutput& output);

// Appends `length` bytes to the temporary file, retrying short writes. For
// the fastest path, `data` and `length` are multiples of kIoAlignment but
// for the last write.
bool writeFully(PendingOutput& output, const unsigned char* data, std::size_t length);

// Gives the temporary file its final permissions, flushes it to stable
// storage and puts it in place of the destination. On failure the
// temporary file is removed.
bool commitOutput(PendingOutput& output);

// Closes and removes the temporary file; the destination is untouched.
void discardOutput(PendingOutput& output);

[[nodiscard]] bool isOpen(const PendingOutput& output);

// The text a successful run ends with, prepared before the output is
// committed. writeSuccessText() writes it once the output is in place; on
// POSIX a signal that ends the run after the commit and before the text is
// all out makes the handler write the rest, so a replaced output is never
// left unannounced.
void prepareSuccessText(std::string text);
void writeSuccessText();

// Standard output. Texts are written as they are; on Windows the console
// shows line ends as CR LF.
void writeConsole(std::string_view text);
void flushConsole();

bool stdinIsTerminal();
bool stdoutIsTerminal();

// Standard error, where the progress of long runs appears, and a copy of
// the prompts when standard output is not on the screen.
bool stderrIsTerminal();
void writeErrorConsole(std::string_view text);

// One read of up to `capacity` bytes of standard input.
ReadResult readStandardInput(char* data, std::size_t capacity);

// Waits until standard input, which answered "nothing yet", has bytes or its
// end to give. False when it cannot be waited on.
bool waitForStandardInput();

// Turns the echo of typed characters off while a password is read; the
// terminal's mode is restored by restoreEcho() and by the interrupt handlers.
// A stop by job control gives the terminal its mode back for as long as the
// program is stopped.
bool disableEcho();
void restoreEcho();

// Runs the command interpreter's own PAUSE, text and all, where the system
// has one (Windows); false elsewhere.
bool runSystemPause();

// Waits for one key press on the terminal, without echo and without waiting
// for Enter, and discards the rest of what that key sent (the bytes of an
// arrow or function key); the terminal's mode is restored afterwards.
void waitForKey();

// Memory for file data, aligned to whole pages (so to kIoAlignment at
// least); nullptr when it cannot be had.
unsigned char* allocatePages(std::size_t size);
void freePages(unsigned char* block, std::size_t size);

}  // namespace quorvel::platform
