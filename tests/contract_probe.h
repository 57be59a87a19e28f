// SPDX-License-Identifier: MIT
// What the registry contract looks at beside the calls: the hive file and
// its lock, where the registry has them (our store), and nothing where it
// has none (the real registry).
#ifndef REGPUT_TESTS_CONTRACT_PROBE_H_
#define REGPUT_TESTS_CONTRACT_PROBE_H_

#include <string>

// Whether another run could take the hive's lock now. True where there is
// no lock.
bool HiveLockIsFree();

// The hive file's bytes; empty where there is no file.
std::string HiveBytes();

// Makes the hive one a reader refuses (UTF-16 cut in the middle of a unit)
// and gives its bytes before; false where there is no hive file to spoil.
bool SpoilHive(std::string* before);
void RestoreHive(const std::string& bytes);

#endif  // REGPUT_TESTS_CONTRACT_PROBE_H_
