// SPDX-License-Identifier: MIT
// Arguments arrive as bytes here; on Windows they would have been read as
// UTF-16 first. Giving the run what the Windows build gets keeps binary and
// DWORD data, and type names, the same bytes in both builds.
#include "startup_args.h"

#include "text_fold.h"

std::vector<char*> StartupArguments(int argc, char** argv, std::vector<std::string>* storage) {
  storage->clear();
  storage->reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) {
    // The program's path is the file system's, and stays as it is.
    storage->push_back(i == 0 ? std::string(argv[i]) : Utf8AsTheSystemReadsIt(argv[i]));
  }
  std::vector<char*> pointers;
  for (std::string& arg : *storage) pointers.push_back(&arg[0]);
  pointers.push_back(nullptr);
  return pointers;
}
