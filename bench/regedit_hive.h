// A regedit-style hive for measurements: keys of 20 string values and one
// binary value each, CR LF line ends.
#ifndef REGPUT_BENCH_REGEDIT_HIVE_H_
#define REGPUT_BENCH_REGEDIT_HIVE_H_

#include <cstddef>
#include <string>

// About `size` bytes of it.
inline std::string MakeRegeditHive(std::size_t size) {
  std::string text = "REGEDIT4\r\n\r\n";
  for (int key = 0; text.size() < size; ++key) {
    text += "[HKEY_CURRENT_USER\\Software\\Vendor\\Product\\Key" + std::to_string(key) + "]\r\n";
    for (int value = 0; value < 20 && text.size() < size; ++value) {
      text += "\"Value" + std::to_string(value) + "\"=\"some text for value " +
              std::to_string(value) + " of key " + std::to_string(key) + "\"\r\n";
    }
    text += "\"Blob\"=hex:00,11,22,33,44,55,66,77,88,99,aa,bb,cc,dd,ee,ff\r\n\r\n";
  }
  return text;
}

#endif  // REGPUT_BENCH_REGEDIT_HIVE_H_
