// SPDX-License-Identifier: MIT
#include "regput.h"

#include <cstdint>
#include <optional>

#include "registry_api.h"
#include "value_encoding.h"

namespace {

const char kUsageMessage[] =
    "%s: usage: regput <key path> <value name> <type name> <data>\n";
const char kKeyMessage[] = "%s: Registry key cannot be created.";
const char kValueMessage[] = "%s: Registry value cannot be added. ";
const char kTypeMessage[] =
    "%s: Unknown value type \"%s\"; use REG_SZ, REG_EXPAND_SZ, REG_DWORD, "
    "REG_DWORD_LITTLE_ENDIAN or REG_BINARY.\n";
const char kMemoryMessage[] = "%s: Not enough memory for the binary data.\n";

// Closes the key on every path out of the run.
class ScopedKey {
 public:
  explicit ScopedKey(HKEY key) : key_(key) {}
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;
  ~ScopedKey() { RegCloseKey(key_); }
  HKEY Get() const { return key_; }

 private:
  HKEY key_;
};

// Writes the system's description of `status` directly behind whatever the
// caller wrote; where the system has none, the number and a line end.
void WriteSystemText(std::FILE* err, LONG status) {
  char* text = nullptr;
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
      static_cast<DWORD>(status), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<LPSTR>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) {
    std::fprintf(err, "%lu\n", static_cast<unsigned long>(status));
    return;
  }
  std::fprintf(err, "%s", text);
  LocalFree(text);
}

void ReportFailedCall(std::FILE* err, const char* form, const char* program,
                      LONG status) {
  std::fprintf(err, form, program);
  WriteSystemText(err, status);
}

}  // namespace

int RegPutMain(int argc, char** argv, std::FILE* err) {
  const char* program = (argc > 0 && argv[0] != nullptr) ? argv[0] : "regput";
  if (argc < 5) {
    std::fprintf(err, kUsageMessage, program);
    return kRunFailed;
  }
  const char* key_path = argv[1];
  const char* value_name = argv[2];
  const char* type_name = argv[3];
  const char* data_text = argv[4];

  HKEY opened = nullptr;
  DWORD disposition = 0;
  char empty_class[] = "";
  LONG status = RegCreateKeyExA(HKEY_CURRENT_USER, key_path, 0, empty_class,
                                REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                nullptr, &opened, &disposition);
  if (status != ERROR_SUCCESS) {
    ReportFailedCall(err, kKeyMessage, program, status);
    return kRunFailed;
  }
  // Declared before the image, so the image's buffer is released first and
  // the key closed last.
  ScopedKey key(opened);
  if (disposition != REG_CREATED_NEW_KEY &&
      disposition != REG_OPENED_EXISTING_KEY) {
    std::fprintf(err, kKeyMessage, program);
    std::fprintf(err, "\n");
    return kRunFailed;
  }

  // Examined only now: a run with an unknown type still creates the key.
  std::optional<std::uint32_t> type = ParseValueType(type_name);
  if (!type) {
    std::fprintf(err, kTypeMessage, program, type_name);
    return kRunFailed;
  }

  ValueImage image;
  if (!EncodeValue(*type, data_text, &image)) {
    std::fprintf(err, kMemoryMessage, program);
    return kRunFailed;
  }

  status = RegSetValueExA(key.Get(), value_name, 0, image.type, image.data,
                          image.size);
  if (status != ERROR_SUCCESS) {
    ReportFailedCall(err, kValueMessage, program, status);
    return kRunFailed;
  }
  return kRunWritten;
}
