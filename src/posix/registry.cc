// The registry calls, on the hive file. A process holds the hive locked and
// read from its first open key to its last closed one, so that a run reads
// and checks the file once, and no other run can change it in between.
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "hive_file.h"
#include "hive_text.h"
#include "message_table.h"
#include "registry_api.h"

namespace {

constexpr std::size_t kMaxKeyNameLength = 255;
constexpr std::size_t kMaxValueNameLength = 16383;

// The hive as this process holds it.
struct HiveSession {
  std::string path;
  HiveLock lock;
  HiveContents contents;   // read again only when a call needs it after a write
  bool stale = false;
  unsigned generation = 0;  // changes with every write
  int keys = 0;             // open handles

  std::string_view text() const {
    return contents.exists() ? contents.text() : std::string_view(kNewHiveText);
  }
};

HiveSession* session = nullptr;

}  // namespace

// A handle names its key by path, with what the last pass found for it.
struct HKEY__ {
  std::vector<std::string> pieces;
  KeyScan scan;
  unsigned generation = 0;
};

namespace {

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

LONG OpenSession() {
  if (session != nullptr) return ERROR_SUCCESS;
  std::optional<std::string> path = HivePath();
  if (!path) {
    return Refuse(ERROR_PATH_NOT_FOUND, "no home folder is known; set HOME or REGPUT_HIVE");
  }
  auto opened = std::make_unique<HiveSession>();
  opened->path = *path;
  HiveFailure failure;
  if (!opened->lock.Acquire(opened->path, &failure) ||
      !RemoveStaleTemporary(opened->path, &failure) ||
      !ReadHive(opened->path, &opened->contents, &failure)) {
    return Refuse(failure.status, failure.detail);
  }
  session = opened.release();
  return ERROR_SUCCESS;
}

// Ends the session, and with it the lock, once no key is open.
void CloseSessionIfUnused() {
  if (session != nullptr && session->keys == 0) {
    delete session;
    session = nullptr;
  }
}

// The text as it is now: after a write, the new file.
LONG Refresh() {
  if (!session->stale) return ERROR_SUCCESS;
  HiveFailure failure;
  if (!ReadHive(session->path, &session->contents, &failure)) {
    return Refuse(failure.status, failure.detail);
  }
  session->stale = false;
  return ERROR_SUCCESS;
}

LONG Scan(const std::vector<std::string>& pieces, KeyScan* scan) {
  LONG status = Refresh();
  if (status != ERROR_SUCCESS) return status;
  HiveProblem problem;
  if (!ScanHive(session->text(), pieces, scan, &problem)) {
    return Refuse(ERROR_BADDB, session->path + " line " + std::to_string(problem.line) + ": " +
                                   problem.reason);
  }
  return ERROR_SUCCESS;
}

// Replaces the hive with the session's text changed by `splice`.
LONG Write(const HiveSplice& splice) {
  SplicedText spliced = Splice(session->text(), splice);
  HiveFailure failure;
  if (!ReplaceHive(session->path, {spliced.before, spliced.inserted, spliced.after}, &failure)) {
    return Refuse(failure.status, failure.detail);
  }
  session->stale = true;
  ++session->generation;
  return ERROR_SUCCESS;
}

LONG CreateKey(std::vector<std::string> pieces, PHKEY phkResult, LPDWORD lpdwDisposition) {
  LONG status = OpenSession();
  if (status != ERROR_SUCCESS) return status;
  auto key = std::make_unique<HKEY__>();
  key->pieces = std::move(pieces);
  status = Scan(key->pieces, &key->scan);
  KeyPlan plan;
  if (status == ERROR_SUCCESS) plan = PlanCreateKey(session->text(), key->scan, key->pieces);
  if (status == ERROR_SUCCESS && plan.splice) {
    status = Write(*plan.splice);
    if (status == ERROR_SUCCESS) status = Scan(key->pieces, &key->scan);
  }
  if (status != ERROR_SUCCESS) {
    CloseSessionIfUnused();
    return status;
  }
  key->generation = session->generation;
  ++session->keys;
  *phkResult = key.release();
  if (lpdwDisposition != nullptr) {
    *lpdwDisposition = plan.created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  }
  return ERROR_SUCCESS;
}

LONG SetValue(HKEY__* key, const HiveValue& value) {
  if (key->generation != session->generation) {
    LONG status = Scan(key->pieces, &key->scan);
    if (status != ERROR_SUCCESS) return status;
    key->generation = session->generation;
  }
  std::optional<HiveSplice> splice;
  HiveProblem problem;
  if (!PlanSetValue(session->text(), key->scan, key->pieces, value, &splice, &problem)) {
    return Refuse(ERROR_BADDB, session->path + " line " + std::to_string(problem.line) + ": " +
                                   problem.reason);
  }
  return splice ? Write(*splice) : ERROR_SUCCESS;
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
    return CreateKey(std::move(pieces), phkResult, lpdwDisposition);
  } catch (const std::bad_alloc&) {
    CloseSessionIfUnused();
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
    HiveValue value;
    value.name = name;
    value.type = dwType;
    value.bytes = std::string_view(reinterpret_cast<const char*>(lpData), cbData);
    if (hKey != HKEY_CURRENT_USER) return SetValue(hKey, value);

    // The root without a handle of its own: one just for this call.
    HKEY root = nullptr;
    LONG status = CreateKey({}, &root, nullptr);
    if (status != ERROR_SUCCESS) return status;
    status = SetValue(root, value);
    RegCloseKey(root);
    return status;
  } catch (const std::bad_alloc&) {
    return Refuse(ERROR_NOT_ENOUGH_MEMORY, "");
  }
}

LONG RegCloseKey(HKEY hKey) {
  if (hKey == nullptr) return ERROR_INVALID_HANDLE;
  if (hKey == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  delete hKey;
  if (session != nullptr) --session->keys;
  CloseSessionIfUnused();
  return ERROR_SUCCESS;
}
