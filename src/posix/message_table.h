// The stand-in's system message table: a text for each code it returns.
#ifndef REGPUT_MESSAGE_TABLE_H_
#define REGPUT_MESSAGE_TABLE_H_

#include <cstdint>
#include <string>

// Keeps what the user needs to act on the last failure with `status` (the
// hive file and the system's reason), to be added to that code's text.
void RememberFailure(std::int32_t status, std::string detail);

#endif  // REGPUT_MESSAGE_TABLE_H_
