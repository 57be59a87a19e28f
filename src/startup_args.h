// SPDX-License-Identifier: MIT
// The arguments as the system's start-up code hands them to the run. Each
// platform's build defines it in its own file.
#ifndef REGPUT_STARTUP_ARGS_H_
#define REGPUT_STARTUP_ARGS_H_

#include <string>
#include <vector>

// argv as the run receives it on Windows: there the start-up code reads the
// command line as UTF-16, so the arguments are text as typed (elsewhere
// read from the locale's character set), in UTF-8, and a byte sequence that
// is not valid there arrives as U+FFFD. `storage` holds the strings the
// returned pointers point into; argv[argc] stays null.
std::vector<char*> StartupArguments(int argc, char** argv, std::vector<std::string>* storage);

#endif  // REGPUT_STARTUP_ARGS_H_
