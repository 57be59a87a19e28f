// The registry calls, each one locked read-edit-write of the hive file.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "hive_file.h"
#include "hive_text.h"
#include "message_table.h"
#include "registry_api.h"

// A handle names its key by path; the file is looked up anew on each call.
struct HKEY__ {
  std::vector<std::string> pieces;
};

namespace {

constexpr std::size_t kMaxKeyNameLength = 255;
constexpr std::size_t kMaxValueNameLength = 16383;

LONG Refuse(LONG status, std::string detail) {
  RememberFailure(status, std::move(detail));
  return status;
}

// A name shortened for a message.
std::string Quoted(std::string_view name) {
  constexpr std::size_t kShown = 40;
  std::string shown(name.substr(0, kShown));
  return "\"" + shown + (name.size() > kShown ? "...\"" : "\"");
}

bool HoldsLineBreak(std::string_view name) {
  return name.find_first_of("\r\n") != std::string_view::npos;
}

// Adds the pieces of a backslash-separated path; doubled and trailing
// backslashes give no empty keys.
LONG AppendKeyPath(const char* path, std::vector<std::string>* pieces) {
  if (path == nullptr) return ERROR_SUCCESS;
  if (path[0] == '\\') {
    return Refuse(ERROR_BAD_PATHNAME, std::string("key path ") + Quoted(path));
  }
  std::string_view rest(path);
  while (!rest.empty()) {
    std::size_t stop = rest.find('\\');
    std::string_view piece = rest.substr(0, stop);
    rest = stop == std::string_view::npos ? std::string_view() : rest.substr(stop + 1);
    if (piece.empty()) continue;
    if (piece.size() > kMaxKeyNameLength) {
      return Refuse(ERROR_INVALID_PARAMETER,
                    "key name " + Quoted(piece) + " is longer than 255 characters");
    }
    if (HoldsLineBreak(piece)) {
      return Refuse(ERROR_INVALID_PARAMETER,
                    "key name " + Quoted(piece) + " holds a line break");
    }
    pieces->emplace_back(piece);
  }
  return ERROR_SUCCESS;
}

// Runs one edit of the hive under its lock: `plan` gets the current text and
// its document and gives the splice to make, if any.
template <typename Plan>
LONG EditHive(Plan plan) {
  std::optional<std::string> path = HivePath();
  if (!path) {
    return Refuse(ERROR_PATH_NOT_FOUND,
                  "no home folder is known; set HOME or REGPUT_HIVE");
  }
  HiveFailure failure;
  HiveLock lock;
  HiveContents contents;
  if (!lock.Acquire(*path, &failure) || !RemoveStaleTemporary(*path, &failure) ||
      !ReadHive(*path, &contents, &failure)) {
    return Refuse(failure.status, failure.detail);
  }
  std::string_view text = contents.exists ? std::string_view(contents.text)
                                          : std::string_view(kNewHiveText);
  HiveDocument doc;
  HiveProblem problem;
  if (!ParseHive(text, &doc, &problem)) {
    return Refuse(ERROR_BADDB, *path + " line " + std::to_string(problem.line) +
                                   ": " + problem.reason);
  }
  std::optional<HiveSplice> splice = plan(text, doc);
  if (splice && !ReplaceHive(*path, ApplySplice(text, *splice), &failure)) {
    return Refuse(failure.status, failure.detail);
  }
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR /*lpClass*/,
                     DWORD dwOptions, REGSAM /*samDesired*/,
                     const LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/,
                     PHKEY phkResult, LPDWORD lpdwDisposition) {
  try {
    if (hKey == nullptr) return Refuse(ERROR_INVALID_HANDLE, "");
    if (phkResult == nullptr || Reserved != 0 || dwOptions != REG_OPTION_NON_VOLATILE) {
      return Refuse(ERROR_INVALID_PARAMETER, "");
    }
    std::vector<std::string> pieces;
    if (hKey != HKEY_CURRENT_USER) pieces = hKey->pieces;
    LONG status = AppendKeyPath(lpSubKey, &pieces);
    if (status != ERROR_SUCCESS) return status;

    bool created = false;
    status = EditHive([&](std::string_view text, const HiveDocument& doc) {
      KeyPlan plan = PlanCreateKey(text, doc, pieces);
      created = plan.created;
      return plan.splice;
    });
    if (status != ERROR_SUCCESS) return status;
    *phkResult = new HKEY__{std::move(pieces)};
    if (lpdwDisposition != nullptr) {
      *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    return ERROR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return Refuse(ERROR_NOT_ENOUGH_MEMORY, "");
  }
}

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                    const BYTE* lpData, DWORD cbData) {
  try {
    if (hKey == nullptr) return Refuse(ERROR_INVALID_HANDLE, "");
    if (Reserved != 0) return Refuse(ERROR_INVALID_PARAMETER, "");
    std::string_view name = lpValueName != nullptr ? lpValueName : "";
    if (name.size() > kMaxValueNameLength) {
      return Refuse(ERROR_INVALID_PARAMETER,
                    "value name " + Quoted(name) + " is longer than 16383 characters");
    }
    if (HoldsLineBreak(name)) {
      return Refuse(ERROR_INVALID_PARAMETER,
                    "value name " + Quoted(name) + " holds a line break");
    }
    if (lpData == nullptr && cbData > 0) return Refuse(ERROR_NOACCESS, "");

    static const std::vector<std::string> kRoot;
    const std::vector<std::string>& pieces =
        hKey == HKEY_CURRENT_USER ? kRoot : hKey->pieces;
    HiveValue value;
    value.name = name;
    value.type = dwType;
    value.bytes = std::string_view(reinterpret_cast<const char*>(lpData), cbData);
    return EditHive([&](std::string_view text, const HiveDocument& doc) {
      return PlanSetValue(text, doc, pieces, value);
    });
  } catch (const std::bad_alloc&) {
    return Refuse(ERROR_NOT_ENOUGH_MEMORY, "");
  }
}

LONG RegCloseKey(HKEY hKey) {
  if (hKey == nullptr) return ERROR_INVALID_HANDLE;
  if (hKey != HKEY_CURRENT_USER) delete hKey;
  return ERROR_SUCCESS;
}
