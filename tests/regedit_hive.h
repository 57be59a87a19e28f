// SPDX-License-Identifier: MIT
// The one generator of regedit-style hives, for the tests, the fuzz seeds
// and the benchmarks: keys of 20 string values and one binary value each,
// CR LF line ends.
#ifndef REGPUT_TESTS_REGEDIT_HIVE_H_
#define REGPUT_TESTS_REGEDIT_HIVE_H_

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

// Text put into a generated hive once it has grown to `at` (a fraction of
// its size) of the way through, before the next key.
struct HiveInsert {
  double at;
  std::string text;
};

// About `size` bytes of it, the keys named `key_prefix` and a number, with
// `inserts` in place (those past the end at the end).
inline std::string MakeRegeditHive(std::size_t size,
                                   const std::string& key_prefix = "Software\\Vendor\\Product\\Key",
                                   const std::vector<HiveInsert>& inserts = {}) {
  std::string text = "REGEDIT4\r\n\r\n";
  std::size_t next = 0;
  for (int key = 0; text.size() < size; ++key) {
    for (; next < inserts.size() && text.size() >= inserts[next].at * size; ++next) {
      text += inserts[next].text;
    }
    text += "[HKEY_CURRENT_USER\\" + key_prefix + std::to_string(key) + "]\r\n";
    for (int value = 0; value < 20 && text.size() < size; ++value) {
      text += "\"Value" + std::to_string(value) + "\"=\"some text for value " +
              std::to_string(value) + " of key " + std::to_string(key) + "\"\r\n";
    }
    text += "\"Blob\"=hex:00,11,22,33,44,55,66,77,88,99,aa,bb,cc,dd,ee,ff\r\n\r\n";
  }
  for (; next < inserts.size(); ++next) text += inserts[next].text;
  return text;
}

// The same keys and values in a Wine prefix's user.reg, as Wine's server
// saves them: LF line ends, keys and values in Wine's order (these names
// sort as plain strings), each key with its stamps.
inline std::string MakeWineHive(std::size_t size,
                                const std::string& key_prefix = "Software\\\\Vendor\\\\Product\\\\Key") {
  const std::string head =
      "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n"
      "\n#arch=win32\n";
  std::vector<std::string> values = {"Blob"};
  for (int value = 0; value < 20; ++value) values.push_back("Value" + std::to_string(value));
  std::sort(values.begin(), values.end());
  std::vector<std::pair<std::string, std::string>> keys;  // name, section
  std::size_t total = head.size();
  for (int key = 0; total < size; ++key) {
    std::string section = "\n[" + key_prefix + std::to_string(key) +
                          "] 1798196220\n#time=1dd945eaaf049d0\n";
    for (const std::string& value : values) {
      if (value == "Blob") {
        section += "\"Blob\"=hex:00,11,22,33,44,55,66,77,88,99,aa,bb,cc,dd,ee,ff\n";
      } else {
        section += "\"" + value + "\"=\"some text for value " + value.substr(5) + " of key " +
                   std::to_string(key) + "\"\n";
      }
    }
    total += section.size();
    keys.emplace_back(std::to_string(key), std::move(section));
  }
  std::sort(keys.begin(), keys.end());
  std::string text = head;
  for (const auto& key : keys) text += key.second;
  return text;
}

#endif  // REGPUT_TESTS_REGEDIT_HIVE_H_
