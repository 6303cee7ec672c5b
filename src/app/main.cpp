// quorvel: encrypts or decrypts one file with a password.
#include "app/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  quorvel::platform::initialise();
  quorvel::runProgram(quorvel::platform::programArguments(argc, argv));
  return quorvel::kExitStatus;
}
