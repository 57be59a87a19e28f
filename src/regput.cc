// SPDX-License-Identifier: MIT
// The run sequence: arguments, the key, the type, the data, the value, and
// each failure's message; help and version as the only argument; and the
// import of a whole file: read, checked whole, stored.
#include "regput.h"

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import_calls.h"
#include "reg_import.h"
#include "registry_api.h"
#include "store_location.h"
#include "value_encoding.h"

namespace {

const char kUsageMessage[] =
    "%s: usage: regput <key path> <value name> <type name> <data>\n"
    "Try 'regput --help' for more information.\n";
const char kImportReadMessage[] = "%s: Registry file cannot be read: %s: %s\n";
const char kImportRefusedMessage[] =
    "%s: Registry file cannot be imported: %s, line %lu: %s; nothing was stored.\n";
const char kKeyMessage[] = "%s: Registry key cannot be created.";
const char kValueMessage[] = "%s: Registry value cannot be added. ";
const char kKeyDeletionMessage[] = "%s: Registry key cannot be deleted. ";
const char kValueDeletionMessage[] = "%s: Registry value cannot be deleted. ";
const char kTypeMessage[] =
    "%s: Unknown value type \"%s\"; use REG_SZ, REG_EXPAND_SZ, REG_DWORD, "
    "REG_DWORD_LITTLE_ENDIAN or REG_BINARY.\n";
const char kMemoryMessage[] = "%s: Not enough memory for the binary data.\n";

const char kHelpText[] =
    "Usage: regput <key path> <value name> <type name> <data>\n"
    "       regput --import <file>...\n"
    "       regput --help | -h | /?\n"
    "       regput --version\n"
    "\n"
    "Stores one value below HKEY_CURRENT_USER: opens the key, creating it and\n"
    "every missing key on its path (key names separated by backslashes), and\n"
    "writes the value, replacing any value of that name. An empty value name\n"
    "is the key's default value. Arguments after the fourth are ignored.\n"
    "\n"
    "Type names, exactly as written:\n"
    "  REG_SZ                   the text and a terminating zero\n"
    "  REG_EXPAND_SZ            the same, as type 2; %NAME% stays unexpanded\n"
    "  REG_DWORD                a decimal number, 4 bytes, least significant first\n"
    "  REG_DWORD_LITTLE_ENDIAN  the same as REG_DWORD\n"
    "  REG_BINARY               pairs of hexadecimal digits, such as \"0a 1b ff\"\n"
    "\n"
    "Data is read leniently and never refused. REG_DWORD reads decimal digits\n"
    "after optional blanks and one sign, up to the first other character: 0x1F\n"
    "is 0, -1 is 4294967295, and anything larger is 4294967295. REG_BINARY\n"
    "takes two characters a byte; a blank is skipped only where a pair would\n"
    "begin, any other character that is not a hexadecimal digit counts as 16,\n"
    "and a last character without a partner is dropped.\n"
    "\n"
    "--import applies every key, value and deletion of registry files (REGEDIT4\n"
    "in the code page regedit reads it in here, Shift-JIS and the other pages of\n"
    "two-byte characters too, or Version 5 in UTF-16; - for standard input) as\n"
    "regedit /s applies them, in the order named: [-key] deletes a key with\n"
    "every key below it, and \"name\"=- or @=- a value; deleting what is not\n"
    "there is no error. Every file is checked whole first: one that names\n"
    "another root than HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE (into a Wine\n"
    "prefix's system.reg, or the system's registry), or holds a line regedit\n"
    "would drop or read otherwise, is refused with its line named, and nothing\n"
    "is stored.\n"
    "\n"
    "Exit status: 1 when the value was written; 0 for anything else (too few\n"
    "arguments, an unknown type name, a key or value that could not be\n"
    "written), with a message on standard error. --help and --version exit 0.\n"
    "With --import, 1 when every file was applied whole.\n"
    "\n"
    "Where the values go:\n";

// Closes the key on every path out of the run.
class ScopedKey {
 public:
  // Takes over an open key, so construct it only after the open has succeeded.
  explicit ScopedKey(HKEY key) : key_(key) {}
  // A copy would close the same handle a second time.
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
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the buffer and stores its address in
  // `text`, hence the cast of a pointer to the pointer. The buffer must go back through LocalFree.
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
      static_cast<DWORD>(status), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<LPSTR>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) {
    std::fprintf(err, "%lu\n", static_cast<unsigned long>(status));
    return;
  }
  // Through "%s", as the system's text may itself hold percent signs.
  std::fprintf(err, "%s", text);
  LocalFree(text);
}

void ReportFailedCall(std::FILE* err, const char* form, const char* program,
                      LONG status) {
  std::fprintf(err, form, program);
  WriteSystemText(err, status);
}

// The file's name in messages.
const char* ShownName(const char* path) {
  return std::string_view(path) == "-" ? "standard input" : path;
}

// The message of a call an import could not make.
const char* FailedCallMessage(const ImportOutcome& outcome) {
  if (outcome.deletion) return outcome.value ? kValueDeletionMessage : kKeyDeletionMessage;
  return outcome.value ? kValueMessage : kKeyMessage;
}

// Reads each file whole and checks all of it, then stores them all, in
// order, as one import: one file that cannot be read or is refused
// refuses them all.
int ImportFiles(const char* program, char** paths, int count, std::FILE* err) {
  std::vector<ImportKey> keys;
  KeptBytes held;  // every file's values' names and data
  for (int i = 0; i < count; ++i) {
    const char* path = paths[i];
    std::string bytes;
    if (StoreResult read = ReadImportSource(path, &bytes); !read) {
      std::fprintf(err, kImportReadMessage, program, ShownName(path), read.error().detail.c_str());
      return kRunFailed;
    }
    // A REGEDIT4 file is text of this code page.
    if (i == 0) SelectRunCodePage();
    std::vector<ImportKey> file_keys;
    if (StoreResult read = ReadImportText(bytes, &file_keys, &held); !read) {
      const StoreError& refused = read.error();
      std::fprintf(err, kImportRefusedMessage, program, ShownName(path),
                   static_cast<unsigned long>(refused.line), refused.detail.c_str());
      return kRunFailed;
    }
    // The keys hold all of it now: its bytes are not kept while it is
    // stored.
    std::string().swap(bytes);
    for (ImportKey& key : file_keys) key.file = static_cast<std::size_t>(i);
    if (keys.empty()) {
      keys = std::move(file_keys);
    } else {
      keys.insert(keys.end(), std::make_move_iterator(file_keys.begin()),
                  std::make_move_iterator(file_keys.end()));
    }
  }
  const ImportOutcome outcome = StoreImport(keys);
  if (outcome.status != ERROR_SUCCESS) {
    // The message a single value's run gives, with the entry's place.
    std::string where = program;
    if (outcome.line > 0 && outcome.file < static_cast<std::size_t>(count)) {
      where += std::string(": ") + ShownName(paths[outcome.file]) + ", line " +
               std::to_string(outcome.line);
    }
    ReportFailedCall(err, FailedCallMessage(outcome), where.c_str(), outcome.status);
    return kRunFailed;
  }
  return kRunWritten;
}

}  // namespace

int RegPutMain(int argc, char** argv, std::FILE* out, std::FILE* err) {
  const char* program = (argc > 0 && argv[0] != nullptr) ? argv[0] : "regput";
  if (argc == 2) {
    const std::string_view option = argv[1];
    if (option == "--help" || option == "-h" || option == "/?") {
      std::fprintf(out, "%s%s", kHelpText, kStoreLocation);
      return kRunShowedHelp;
    }
    if (option == "--version") {
      std::fprintf(out, "regput %s\n", REGPUT_VERSION);
      return kRunShowedHelp;
    }
  }
  // Every argument after it names a file: none is ever a key path.
  if (argc >= 3 && std::string_view(argv[1]) == "--import") {
    return ImportFiles(program, argv + 2, argc - 2, err);
  }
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
