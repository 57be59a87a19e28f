// SPDX-License-Identifier: MIT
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
#include "hive_units.h"
#include "message_table.h"
#include "reg_syntax.h"
#include "registry_api.h"
#include "store_error.h"
#include "text_fold.h"
#include "value_type.h"

namespace {

constexpr std::size_t kMaxValueNameLength = 16383;

// The hive as this process holds it. Its encoding stays for the session: a
// file keeps its own, and a new hive is UTF-16.
struct HiveSession {
  std::string path;
  HiveLock lock;
  HiveContents contents;   // read again only when a call needs it after a write
  bool stale = false;
  unsigned generation = 0;  // changes with every write
  int keys = 0;             // open handles
  HiveEncoding encoding = HiveEncoding::kUtf16;
  TextView<char16_t> units;  // of a UTF-16 hive
  // The sections a key's creation adds, not yet written, in the hive's
  // units. Written with that key's value, before any other call reads the
  // hive, or when the last key closes; never written twice.
  std::optional<HiveSplice<char>> pending_eight_bit;
  std::optional<HiveSplice<char16_t>> pending_utf16;

  std::string_view bytes() const {
    return contents.exists() ? contents.text() : AsBytes(NewHiveText());
  }
};

template <typename Unit>
TextView<Unit> TextOf(const HiveSession& held);
template <>
TextView<char> TextOf(const HiveSession& held) {
  return held.bytes();
}
template <>
TextView<char16_t> TextOf(const HiveSession& held) {
  return held.units;
}

template <typename Unit>
std::optional<HiveSplice<Unit>>& PendingOf(HiveSession* held);
template <>
std::optional<HiveSplice<char>>& PendingOf(HiveSession* held) {
  return held->pending_eight_bit;
}
template <>
std::optional<HiveSplice<char16_t>>& PendingOf(HiveSession* held) {
  return held->pending_utf16;
}

HiveSession* session = nullptr;

// A key as the hive's units name it, with what the last pass found for it.
template <typename Unit>
struct KeyIn {
  std::vector<Text<Unit>> pieces;
  KeyScan<Unit> scan;
};

}  // namespace

// A handle names its key by path: as the caller gave it (UTF-8), and in the
// session's units.
struct HKEY__ {
  std::vector<std::string> names;
  KeyIn<char> eight_bit;
  KeyIn<char16_t> utf16;
  unsigned generation = 0;
  bool created_pending = false;  // its creation is the session's pending change
};

namespace {

template <typename Unit>
KeyIn<Unit>& In(HKEY__* key);
template <>
KeyIn<char>& In(HKEY__* key) {
  return key->eight_bit;
}
template <>
KeyIn<char16_t>& In(HKEY__* key) {
  return key->utf16;
}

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
// `limit` code units of the hive. `given` is the name as the caller spelled
// it.
template <typename Unit>
LONG CheckName(const char* kind, std::string_view given, TextView<Unit> name,
               std::size_t limit) {
  if (name.size() > limit) {
    return Refuse(ERROR_INVALID_PARAMETER, std::string(kind) + " name " + Quoted(given) +
                                               " is longer than " + std::to_string(limit) +
                                               " characters");
  }
  return ERROR_SUCCESS;
}

// `utf8` (the process code page, as the A calls take text) in the hive's
// units. An 8-bit hive is Windows-1252 text, as a registry editor reads it:
// ERROR_NO_UNICODE_TRANSLATION for text it cannot hold, which is never
// stored as other text. A UTF-16 hive holds every text.
LONG ToHiveText(const char* what, std::string_view utf8, Text<char>* out) {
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

LONG ToHiveText(const char* /*what*/, std::string_view utf8, Text<char16_t>* out) {
  *out = Utf8ToUtf16(utf8);
  return ERROR_SUCCESS;
}

// Splits a backslash-separated path into its pieces; doubled and trailing
// backslashes give no empty keys.
LONG AppendKeyPath(const char* path, std::vector<std::string>* names) {
  if (path == nullptr) return ERROR_SUCCESS;
  if (path[0] == '\\') {
    return Refuse(ERROR_BAD_PATHNAME, std::string("key path ") + Quoted(path));
  }
  std::string_view rest(path);
  while (!rest.empty()) {
    std::size_t stop = rest.find('\\');
    std::string_view piece = rest.substr(0, stop);
    rest = stop == std::string_view::npos ? std::string_view() : rest.substr(stop + 1);
    if (!piece.empty()) names->emplace_back(piece);
  }
  return ERROR_SUCCESS;
}

// The key names in the hive's units, checked. A section line cannot hold a
// line break (a value name holds one, as an escape).
template <typename Unit>
LONG ToHivePieces(const std::vector<std::string>& names, std::vector<Text<Unit>>* pieces) {
  pieces->clear();
  for (const std::string& name : names) {
    if (name.find_first_of("\r\n") != std::string::npos) {
      return Refuse(ERROR_INVALID_PARAMETER, "key name " + Quoted(name) + " holds a line break");
    }
    Text<Unit> held;
    LONG status = ToHiveText(("key name " + Quoted(name)).c_str(), name, &held);
    if (status == ERROR_SUCCESS) {
      status = CheckName("key", name, TextView<Unit>(held), kMaxKeyNameLength);
    }
    if (status != ERROR_SUCCESS) return status;
    pieces->push_back(std::move(held));
  }
  return ERROR_SUCCESS;
}

// Takes what is now in `session->contents`: its encoding, and a UTF-16
// hive's units.
LONG TakeContents() {
  session->encoding =
      session->contents.exists() ? EncodingOf(session->contents.text()) : HiveEncoding::kUtf16;
  StoreError error;
  if (session->encoding == HiveEncoding::kUtf16 &&
      !Utf16Units(session->bytes(), &session->units, &error)) {
    return Refuse(error);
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
  const LONG status = TakeContents();
  if (status != ERROR_SUCCESS) {
    delete session;
    session = nullptr;
  }
  return status;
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
  return TakeContents();
}

template <typename Unit>
LONG Scan(const std::vector<Text<Unit>>& pieces, KeyScan<Unit>* scan) {
  LONG status = Refresh();
  if (status != ERROR_SUCCESS) return status;
  StoreError error;
  if (!ScanHive<Unit>(TextOf<Unit>(*session), pieces, scan, &error)) return Refuse(error);
  return ERROR_SUCCESS;
}

// Replaces the hive with the session's text changed by `splice`.
template <typename Unit>
LONG Write(const HiveSplice<Unit>& splice) {
  SplicedText<Unit> spliced = Splice<Unit>(TextOf<Unit>(*session), splice);
  StoreError error;
  if (!ReplaceHive(session->path,
                   {AsBytes(spliced.before), AsBytes(spliced.inserted), AsBytes(spliced.after)},
                   &error)) {
    return Refuse(error);
  }
  session->stale = true;
  ++session->generation;
  return ERROR_SUCCESS;
}

// Writes the pending change, if there is one, so that the hive holds it.
template <typename Unit>
LONG WritePending() {
  std::optional<HiveSplice<Unit>>& pending = PendingOf<Unit>(session);
  if (!pending) return ERROR_SUCCESS;
  HiveSplice<Unit> splice = std::move(*pending);
  pending.reset();
  return Write(splice);
}

LONG WritePending() {
  return session->encoding == HiveEncoding::kUtf16 ? WritePending<char16_t>()
                                                   : WritePending<char>();
}

template <typename Unit>
LONG CreateKeyIn(HKEY__* key, LPDWORD lpdwDisposition) {
  KeyIn<Unit>& in = In<Unit>(key);
  LONG status = ToHivePieces(key->names, &in.pieces);
  if (status == ERROR_SUCCESS) status = WritePending<Unit>();
  if (status == ERROR_SUCCESS) status = Scan(in.pieces, &in.scan);
  if (status != ERROR_SUCCESS) return status;
  KeyPlan<Unit> plan = PlanCreateKey<Unit>(TextOf<Unit>(*session), in.scan, in.pieces);
  if (plan.splice) {
    // What would make the write fail, found now, is this call's failure.
    StoreError error;
    if (!CheckReplaceable(session->path, &error)) return Refuse(error);
    PendingOf<Unit>(session) = std::move(plan.splice);
    key->created_pending = true;
  }
  if (lpdwDisposition != nullptr) {
    *lpdwDisposition = plan.created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  }
  return ERROR_SUCCESS;
}

LONG CreateKey(std::vector<std::string> names, PHKEY phkResult, LPDWORD lpdwDisposition) {
  LONG status = OpenSession();
  if (status != ERROR_SUCCESS) return status;
  auto key = std::make_unique<HKEY__>();
  key->names = std::move(names);
  status = session->encoding == HiveEncoding::kUtf16
               ? CreateKeyIn<char16_t>(key.get(), lpdwDisposition)
               : CreateKeyIn<char>(key.get(), lpdwDisposition);
  if (status != ERROR_SUCCESS) {
    CloseSessionIfUnused();
    return status;
  }
  key->generation = session->generation;
  ++session->keys;
  *phkResult = key.release();
  return ERROR_SUCCESS;
}

// The value's name and data in the hive's units: string data converted as
// the A call converts it, other data as given.
template <typename Unit>
LONG SetValueIn(HKEY__* key, std::string_view given_name, DWORD type, std::string_view data) {
  Text<Unit> name;
  LONG status = ToHiveText(("value name " + Quoted(given_name)).c_str(), given_name, &name);
  if (status == ERROR_SUCCESS) {
    status = CheckName("value", given_name, TextView<Unit>(name), kMaxValueNameLength);
  }
  if (status != ERROR_SUCCESS) return status;
  Text<Unit> text;
  if (IsStringType(type)) {
    status = ToHiveText(("the data of " + Quoted(given_name)).c_str(), data, &text);
    if (status != ERROR_SUCCESS) return status;
  }
  HiveValue<Unit> value;
  value.name = name;
  value.type = type;
  value.bytes = IsStringType(type) ? AsBytes(TextView<Unit>(text)) : data;

  // The key's own pending creation: its scan is of the text without it, so
  // the plan adds its sections and the value in one edit.
  std::optional<HiveSplice<Unit>>& pending = PendingOf<Unit>(session);
  const bool with_pending = pending && key->created_pending &&
                            key->generation == session->generation;
  if (with_pending) {
    pending.reset();
  } else {
    status = WritePending<Unit>();
    if (status != ERROR_SUCCESS) return status;
  }
  KeyIn<Unit>& in = In<Unit>(key);
  if (key->generation != session->generation) {
    status = Scan(in.pieces, &in.scan);
    if (status != ERROR_SUCCESS) return status;
    key->generation = session->generation;
  }
  std::optional<HiveSplice<Unit>> splice;
  StoreError error;
  if (!PlanSetValue<Unit>(TextOf<Unit>(*session), in.scan, in.pieces, value, &splice, &error)) {
    return Refuse(error);
  }
  return splice ? Write(*splice) : ERROR_SUCCESS;
}

LONG SetValue(HKEY__* key, std::string_view name, DWORD type, std::string_view data) {
  return session->encoding == HiveEncoding::kUtf16 ? SetValueIn<char16_t>(key, name, type, data)
                                                   : SetValueIn<char>(key, name, type, data);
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
    std::vector<std::string> names;
    if (hKey != HKEY_CURRENT_USER) names = hKey->names;
    LONG status = AppendKeyPath(lpSubKey, &names);
    if (status != ERROR_SUCCESS) return status;
    return CreateKey(std::move(names), phkResult, lpdwDisposition);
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
    const std::string_view name = lpValueName != nullptr ? lpValueName : "";
    if (lpData == nullptr && cbData > 0) return Refuse(ERROR_NOACCESS, "");
    const std::string_view data(reinterpret_cast<const char*>(lpData), cbData);
    if (hKey != HKEY_CURRENT_USER) return SetValue(hKey, name, dwType, data);

    // The root without a handle of its own: one just for this call.
    HKEY root = nullptr;
    LONG status = CreateKey({}, &root, nullptr);
    if (status != ERROR_SUCCESS) return status;
    status = SetValue(root, name, dwType, data);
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
