// SPDX-License-Identifier: MIT
// The run of the tool: one value written below HKEY_CURRENT_USER.
#ifndef REGPUT_REGPUT_H_
#define REGPUT_REGPUT_H_

#include <cstdio>

// Exit statuses. Inverted from the usual convention on purpose: the scripts
// that call this tool test for 1 after a written value.
enum RunOutcome : int {
  kRunFailed = 0,
  kRunWritten = 1,
  // --help and --version: nothing was attempted, so nothing failed.
  kRunShowedHelp = 0,
};

// Runs the whole sequence for argv = {program, key path, value name, type
// name, data text, ignored...} and returns the exit status. Failures are
// reported on `err`, each beginning with argv[0] and ": ". The one argument
// --help (-h, /?) or --version writes its text to `out` and touches no
// registry; nothing else is ever written to `out`.
int RegPutMain(int argc, char** argv, std::FILE* out, std::FILE* err);

#endif  // REGPUT_REGPUT_H_
