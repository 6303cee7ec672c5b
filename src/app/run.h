// The run sequence: the usage screen, or one file from opening to the
// report; then the pause.
#pragma once

#include <string>
#include <vector>

namespace quorvel {

// The process's exit status on every path, a fully successful run included:
// scripts cannot tell success from failure by it, and never could.
inline constexpr int kExitStatus = 1;

// The whole run for the program's arguments (the program's name first). It
// always ends with the pause; the caller then ends the process.
void runProgram(const std::vector<std::string>& arguments);

}  // namespace quorvel
