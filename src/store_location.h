// SPDX-License-Identifier: MIT
// Where this build's values go, for the help text: one line or a few, each
// indented by two blanks and ending with a line feed. Each platform's build
// defines it in its own file.
#ifndef REGPUT_STORE_LOCATION_H_
#define REGPUT_STORE_LOCATION_H_

extern const char kStoreLocation[];

#endif  // REGPUT_STORE_LOCATION_H_
