// Every text the program shows the user, byte for byte as users and scripts
// know them; odd spellings included. No other file holds a user-facing text.
#pragma once

#include <string_view>

namespace quorvel::text {

inline constexpr std::string_view kBanner = "\t\t\t\tQuorvel\n";

inline constexpr std::string_view kUsage =
    "\nDrag the file in to this app(.exe) to encrypt or decrypt."
    "\nClose this program and try again.\n"
    "\t\t\tor\n"
    "Run like this \"quorvel.exe filename\" in cmd Prompt.\n";

// Followed by the input path, then kFileLineEnd.
inline constexpr std::string_view kFileLine = "\nFile to Crypt:";
inline constexpr std::string_view kFileLineEnd = "\n\n";

// The range is a hint only: passwords of any length are accepted.
inline constexpr std::string_view kPasswordPrompt = "Enter Password(0-20):";

// Stands in for the Enter key, which is not echoed while echo is off.
inline constexpr std::string_view kHiddenLineEnd = "\n";

inline constexpr std::string_view kAnnouncement = "\nEncrypting or Decrypting......\n";

// Failure texts. None ends with a line break: the pause, or the next text,
// continues on the same line.
//   the input is missing, unreadable, or not a regular file
inline constexpr std::string_view kCannotOpenInput = "Unable to open a file.";
//   the memory the file's bytes pass through cannot be had
inline constexpr std::string_view kNotEnoughMemory = "Not enough memory.";
//   the output cannot be created where its name says
inline constexpr std::string_view kCannotOpenOutput = "Unable to open a file to Write";
//   a write, the flush, the close or the rename of the output failed
inline constexpr std::string_view kCannotWrite = "Unable to write a file.";
//   standard input failed to give the password: a folder, a descriptor
//   open for writing only, a terminal the program may no longer read
inline constexpr std::string_view kCannotReadPassword = "Unable to read the password.";
//   a read failed, or the input changed during the run: it delivered fewer
//   or more bytes than it had when it was opened, or its size or
//   modification time moved
inline constexpr std::string_view kCannotRead = "Unable to read a file.";

// The success lines, printed once the output is complete and in place.
inline constexpr std::string_view kSucceeded = "\nSuccessed.";
// Followed by the output path and a line end.
inline constexpr std::string_view kWrittenTo = "\n\nEncrpted or Decrypted to:";
inline constexpr std::string_view kWrittenToEnd = "\n";
inline constexpr std::string_view kWrongPasswordNote =
    "\n\nNote:During decryption,If password is wrong file will be croupted.\n";

// Progress of a long run, on standard error when it is a terminal: the
// percentage done and the speed. Redrawn in place and erased at the end.
inline constexpr const char* kProgressFormat = "\r%3d%% %8.1f MiB/s";
inline constexpr std::string_view kProgressErase = "\r                    \r";

// The pause where the system has no PAUSE command of its own.
inline constexpr std::string_view kPressAnyKey = "Press any key to continue . . . ";
inline constexpr std::string_view kPressAnyKeyEnd = "\n";

}  // namespace quorvel::text
