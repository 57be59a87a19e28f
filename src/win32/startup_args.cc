// SPDX-License-Identifier: MIT
// On Windows the start-up code has already read the command line: the run
// takes argv as it is.
#include "startup_args.h"

std::vector<char*> StartupArguments(int argc, char** argv, std::vector<std::string>* storage) {
  storage->clear();
  std::vector<char*> pointers(argv, argv + argc);
  pointers.push_back(nullptr);
  return pointers;
}
