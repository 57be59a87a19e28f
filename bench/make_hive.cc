// Writes a regedit-style hive of about SIZE bytes: keys of 20 string values
// and one binary value each, CR LF line ends.
//   make_hive SIZE FILE
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::size_t size = std::strtoull(argv[1], nullptr, 10);
  std::string text = "REGEDIT4\r\n\r\n";
  for (int key = 0; text.size() < size; ++key) {
    text += "[HKEY_CURRENT_USER\\Software\\Vendor\\Product\\Key" + std::to_string(key) + "]\r\n";
    for (int value = 0; value < 20 && text.size() < size; ++value) {
      text += "\"Value" + std::to_string(value) + "\"=\"some text for value " +
              std::to_string(value) + " of key " + std::to_string(key) + "\"\r\n";
    }
    text += "\"Blob\"=hex:00,11,22,33,44,55,66,77,88,99,aa,bb,cc,dd,ee,ff\r\n\r\n";
  }
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size()) return 1;
  return std::fclose(out) == 0 ? 0 : 1;
}
