// SPDX-License-Identifier: MIT
// The entry point: the run, with the arguments as the system hands them to
// it and the process's standard streams.
#include <cstdio>
#include <string>
#include <vector>

#include "regput.h"
#include "startup_args.h"

int main(int argc, char** argv) {
  std::vector<std::string> storage;
  std::vector<char*> args = StartupArguments(argc, argv, &storage);
  return RegPutMain(argc, args.data(), stdout, stderr);
}
