// SPDX-License-Identifier: MIT
// The entry point: the run, with the process's standard streams.
#include <cstdio>

#include "regput.h"

int main(int argc, char** argv) { return RegPutMain(argc, argv, stdout, stderr); }
