// SPDX-License-Identifier: MIT
#include <cstdio>

#include "regput.h"

int main(int argc, char** argv) { return RegPutMain(argc, argv, stdout, stderr); }
