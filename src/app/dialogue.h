// The password dialogue: shows the file, reads the password, derives the key
// and runs the transform.
#pragma once

#include <string>

namespace quorvel {

// Reads one line of standard input into `line`: the bytes up to the first
// newline, without it and without a carriage return directly before it, so a
// password piped from a Windows text file gives the same key. Nothing else is
// trimmed; end of input ends the line. Copies of the bytes are wiped.
void readPasswordLine(std::string& line);

// Shows the banner, the file line and the prompt, reads the password with
// echo off on a terminal, replaces it by its key text and transforms the file.
void runDialogue();

}  // namespace quorvel
