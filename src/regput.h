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
};

// Runs the whole sequence for argv = {program, key path, value name, type
// name, data text, ignored...} and returns the exit status. Failures are
// reported on `err`, each beginning with argv[0] and ": "; nothing else is
// ever written.
int RegPutMain(int argc, char** argv, std::FILE* err);

#endif  // REGPUT_REGPUT_H_
