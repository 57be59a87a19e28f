// SPDX-License-Identifier: MIT
// The real registry has no file and no lock for the contract to look at.
#include "contract_probe.h"

bool HiveLockIsFree() { return true; }
std::string HiveBytes() { return std::string(); }
bool SpoilHive(std::string* before) {
  before->clear();
  return false;
}
void RestoreHive(const std::string&) {}
