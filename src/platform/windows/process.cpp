// The process as a whole on Windows: its arguments, its start and the start
// of its other threads.
#include "platform/windows/windows_api.h"
// After windows.h:
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>

#include "platform/platform.h"
#include "platform/windows/interrupts.h"

namespace quorvel::platform {

using windows::narrow;

std::vector<std::string> programArguments(int /*argc*/, char** /*argv*/) {
  // The narrow arguments are in the ANSI code page and lose other names.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    arguments.push_back(narrow(wide[i], wcslen(wide[i])));
  }
  LocalFree(wide);
  return arguments;
}

void initialise() {
  // The password's bytes as the console delivers them, with no translation.
  _setmode(_fileno(stdin), _O_BINARY);
  windows::installControlHandler();
}

// The console's control events arrive on a thread the system starts for
// them, and a fault ends the process whichever thread it hits: a new thread
// needs nothing set up.
void prepareWorkerThread() {}

}  // namespace quorvel::platform
