// The registry calls, on the hive file. A process holds the hive locked and
// read from its first open key to its last closed one, so that a run reads
// and checks the file once, and no other run can change it in between. That
// hold also makes a run one replacement of the hive: the sections a key's
// creation adds wait, as the session's pending change, for the value call,
// which writes them and the value together.
#include <signal.h>

#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "hive_edit.h"
#include "hive_file.h"
#include "hive_scan.h"
#include "message_table.h"
#include "reg_syntax.h"
#include "registry_api.h"
#include "store_error.h"
#include "text_fold.h"
#include "value_type.h"

namespace {

constexpr std::size_t kMaxValueNameLength = 16383;

// The hive as this process holds it.
struct HiveSession {
  std::string path;
  HiveLock lock;
  HiveContents contents;   // read again only when a call needs it after a write
  bool stale = false;
  unsigned generation = 0;  // changes with every write
  int keys = 0;             // open handles
  // The sections a key's creation adds, not yet written. Written with that
  // key's value, before any other call reads the hive, or when the last key
  // closes; never written twice.
  std::optional<HiveSplice> pending;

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
  bool created_pending = false;  // its creation is the session's pending change
};

namespace {

LONG Refuse(LONG status, std::string detail) {
  RememberFailure(status, std::move(detail));
  return status;
}

// A failure of the hive: a line error names the file and the line.
LONG Refuse(const StoreError& error) {
  return Refuse(error.status, DetailIn(error, session != nullptr ? session->path : ""));
}

// A name shortened for a message.
std::string Quoted(std::string_view name) {
  constexpr std::size_t kShown = 40;
  std::string shown(name.substr(0, kShown));
  return "\"" + shown + (name.size() > kShown ? "...\"" : "\"");
}

// ERROR_INVALID_PARAMETER for a `kind` name ("key", "value") longer than
// `limit` characters or holding a line break, which a hive line cannot hold.
LONG CheckName(const char* kind, std::string_view name, std::size_t limit) {
  if (name.size() > limit) {
    return Refuse(ERROR_INVALID_PARAMETER, std::string(kind) + " name " + Quoted(name) +
                                               " is longer than " + std::to_string(limit) +
                                               " characters");
  }
  if (name.find_first_of("\r\n") != std::string_view::npos) {
    return Refuse(ERROR_INVALID_PARAMETER,
                  std::string(kind) + " name " + Quoted(name) + " holds a line break");
  }
  return ERROR_SUCCESS;
}

// `utf8` (the process code page, as the A calls take text) in the hive's
// encoding: a REGEDIT4 hive is Windows-1252 text, as a registry editor
// reads it. ERROR_NO_UNICODE_TRANSLATION for text it cannot hold, which is
// never stored as other text.
LONG ToHiveText(const char* what, std::string_view utf8, std::string* out) {
  char32_t unheld = 0;
  if (Utf8ToCp1252(utf8, out, &unheld)) return ERROR_SUCCESS;
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(unheld));
  return Refuse(ERROR_NO_UNICODE_TRANSLATION,
                HivePath().value_or("the hive") +
                    " is REGEDIT4 text (Windows-1252), which cannot hold " +
                    (unheld == 0xfffd ? std::string("text that is not UTF-8") : std::string(code)) +
                    ", in " + what);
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
    std::string held;
    LONG status = ToHiveText(("key name " + Quoted(piece)).c_str(), piece, &held);
    if (status == ERROR_SUCCESS) status = CheckName("key", held, kMaxKeyNameLength);
    if (status != ERROR_SUCCESS) return status;
    pieces->push_back(std::move(held));
  }
  return ERROR_SUCCESS;
}

LONG OpenSession() {
  if (session != nullptr) return ERROR_SUCCESS;
  std::optional<std::string> path = HivePath();
  if (!path) {
    return Refuse(ERROR_PATH_NOT_FOUND, "no home folder is known; set HOME or REGPUT_HIVE");
  }
  // A write past the file-size limit must fail with EFBIG, not kill the run
  // halfway through replacing the hive. Once per process, before any write.
  signal(SIGXFSZ, SIG_IGN);
  auto opened = std::make_unique<HiveSession>();
  opened->path = *path;
  StoreError error;
  if (!opened->lock.Acquire(opened->path, &error) ||
      !RemoveStaleTemporary(opened->path, &error) ||
      !ReadHive(opened->path, &opened->contents, &error)) {
    return Refuse(error);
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
  StoreError error;
  if (!ReadHive(session->path, &session->contents, &error)) return Refuse(error);
  session->stale = false;
  return ERROR_SUCCESS;
}

LONG Scan(const std::vector<std::string>& pieces, KeyScan* scan) {
  LONG status = Refresh();
  if (status != ERROR_SUCCESS) return status;
  StoreError error;
  if (!ScanHive(session->text(), pieces, scan, &error)) return Refuse(error);
  return ERROR_SUCCESS;
}

// Replaces the hive with the session's text changed by `splice`.
LONG Write(const HiveSplice& splice) {
  SplicedText spliced = Splice(session->text(), splice);
  StoreError error;
  if (!ReplaceHive(session->path, {spliced.before, spliced.inserted, spliced.after}, &error)) {
    return Refuse(error);
  }
  session->stale = true;
  ++session->generation;
  return ERROR_SUCCESS;
}

// Writes the pending change, if there is one, so that the hive holds it.
LONG WritePending() {
  if (!session->pending) return ERROR_SUCCESS;
  HiveSplice splice = std::move(*session->pending);
  session->pending.reset();
  return Write(splice);
}

LONG CreateKey(std::vector<std::string> pieces, PHKEY phkResult, LPDWORD lpdwDisposition) {
  LONG status = OpenSession();
  if (status != ERROR_SUCCESS) return status;
  auto key = std::make_unique<HKEY__>();
  key->pieces = std::move(pieces);
  status = WritePending();
  if (status == ERROR_SUCCESS) status = Scan(key->pieces, &key->scan);
  KeyPlan plan;
  if (status == ERROR_SUCCESS) plan = PlanCreateKey(session->text(), key->scan, key->pieces);
  if (status == ERROR_SUCCESS && plan.splice) {
    // What would make the write fail, found now, is this call's failure.
    StoreError error;
    if (CheckReplaceable(session->path, &error)) {
      session->pending = std::move(plan.splice);
      key->created_pending = true;
    } else {
      status = Refuse(error);
    }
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
  // The key's own pending creation: its scan is of the text without it, so
  // the plan adds its sections and the value in one edit.
  const bool with_pending = session->pending && key->created_pending &&
                            key->generation == session->generation;
  if (with_pending) {
    session->pending.reset();
  } else {
    LONG status = WritePending();
    if (status != ERROR_SUCCESS) return status;
  }
  if (key->generation != session->generation) {
    LONG status = Scan(key->pieces, &key->scan);
    if (status != ERROR_SUCCESS) return status;
    key->generation = session->generation;
  }
  std::optional<HiveSplice> splice;
  StoreError error;
  if (!PlanSetValue(session->text(), key->scan, key->pieces, value, &splice, &error)) {
    return Refuse(error);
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
    const std::string_view given = lpValueName != nullptr ? lpValueName : "";
    std::string name;
    LONG status = ToHiveText(("value name " + Quoted(given)).c_str(), given, &name);
    if (status == ERROR_SUCCESS) status = CheckName("value", name, kMaxValueNameLength);
    if (status != ERROR_SUCCESS) return status;
    if (lpData == nullptr && cbData > 0) return Refuse(ERROR_NOACCESS, "");
    const std::string_view data(reinterpret_cast<const char*>(lpData), cbData);
    std::string text;
    if (IsStringType(dwType)) {
      status = ToHiveText(("the data of " + Quoted(given)).c_str(), data, &text);
      if (status != ERROR_SUCCESS) return status;
    }
    HiveValue value;
    value.name = name;
    value.type = dwType;
    value.bytes = IsStringType(dwType) ? std::string_view(text) : data;
    if (hKey != HKEY_CURRENT_USER) return SetValue(hKey, value);

    // The root without a handle of its own: one just for this call.
    HKEY root = nullptr;
    status = CreateKey({}, &root, nullptr);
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
  if (session == nullptr) return ERROR_SUCCESS;
  LONG status = ERROR_SUCCESS;
  // A key created without a value written into it still exists.
  if (--session->keys == 0) {
    try {
      status = WritePending();
    } catch (const std::bad_alloc&) {
      status = Refuse(ERROR_NOT_ENOUGH_MEMORY, "");
    }
  }
  CloseSessionIfUnused();
  return status;
}
