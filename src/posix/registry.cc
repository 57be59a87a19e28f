// SPDX-License-Identifier: MIT
// The registry calls, on the hive file. A process holds the hive locked and
// read from its first open key to its last closed one, so that a run reads
// and checks the file once, and no other run can change it in between. That
// hold also makes a run one replacement of the hive: the sections a key's
// creation adds wait, as the session's pending change, for the value call,
// which writes them and the value together.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "hive_edit.h"
#include "hive_file.h"
#include "hive_scan.h"
#include "hive_units.h"
#include "key_match.h"
#include "message_table.h"
#include "reg_syntax.h"
#include "registry_api.h"
#include "run_locale.h"
#include "store_error.h"
#include "text_fold.h"
#include "value_type.h"

// A handle names its key by path, as the caller gave it (UTF-8). What the
// hive says of the key is the session's.
struct HKEY__ {
  std::vector<std::string> names;
};

namespace {

constexpr std::size_t kMaxValueNameLength = 16383;

LONG Refuse(LONG status, std::string detail) {
  RememberFailure(status, std::move(detail));
  return status;
}

// A failure of the hive at `path`: a line error names the file and the line.
LONG Refuse(const StoreError& error, const std::string& path) {
  return Refuse(error.status, DetailIn(error, path));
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

// How an 8-bit hive is read in this run's code page, for a message.
std::string EightBitTextIn(unsigned code_page) {
  if (IsSingleByteCodePage(code_page)) {
    return "REGEDIT4 text (Windows-" + std::to_string(code_page) + "), which";
  }
  if (code_page == 0) {
    return "REGEDIT4 text read in this locale's code page, which the tool does not know: it "
           "stores only ASCII there, and";
  }
  return "REGEDIT4 text read in this locale's code page " + std::to_string(code_page) +
         ", which has characters of more than one byte: the tool stores only ASCII there, and";
}

// `utf8` (the process code page, as the A calls take text) in the hive's
// units. An 8-bit hive is text in the run's ANSI code page, as a registry
// editor started here reads it: ERROR_NO_UNICODE_TRANSLATION for text it
// cannot hold, which is never stored as other text. A UTF-16 hive holds
// every text.
LONG ToHiveText(const char* what, std::string_view utf8, Text<char>* out) {
  char32_t unheld = 0;
  if (Utf8ToAnsi(AnsiCodePage(), utf8, out, &unheld)) return ERROR_SUCCESS;
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(unheld));
  return Refuse(ERROR_NO_UNICODE_TRANSLATION,
                HivePath().value_or("the hive") + " is " + EightBitTextIn(AnsiCodePage()) +
                    " cannot hold " +
                    (unheld == kNotUtf8 ? std::string("text that is not UTF-8") : std::string(code)) +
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


// A hive's bytes as the units of its encoding. An 8-bit hive is its bytes;
// a UTF-16 one is refused when it has an odd number of them.
bool UnitsOf(std::string_view bytes, TextView<char>* text, StoreError* /*error*/) {
  *text = bytes;
  return true;
}
bool UnitsOf(std::string_view bytes, TextView<char16_t>* text, StoreError* error) {
  return Utf16Units(bytes, text, error);
}

// The hive file, locked and read, as a session holds it.
struct HeldHive {
  std::string path;
  HiveLock lock;
  HiveContents contents;  // read again only when a call needs it after a write
};

// The hive as this process holds it, from the first open key to the last
// closed one: the store of its encoding, which the file's header chose when
// it was opened. A file keeps its own encoding; a new hive is UTF-16.
class HiveSession {
 public:
  virtual ~HiveSession() = default;

  // Gives `key` (its names set) a section where it has none, as the
  // session's pending change, and holds its scan until Forget.
  virtual LONG CreateKey(HKEY__* key, LPDWORD disposition) = 0;
  // Stores a value in `key`, with the key's own pending creation if any.
  virtual LONG SetValue(HKEY__* key, std::string_view name, DWORD type,
                        std::string_view data) = 0;
  // Writes the pending change, if there is one.
  virtual LONG WritePending() = 0;
  // Drops what the session holds for `key`, which is being closed.
  virtual void Forget(const HKEY__* key) = 0;
  virtual std::size_t OpenKeys() const = 0;
};

// One encoding's store: the hive's text in its units, the pending change,
// and what the last scan found for each open key.
template <typename Unit>
class HiveStore final : public HiveSession {
 public:
  explicit HiveStore(std::unique_ptr<HeldHive> hive) : hive_(std::move(hive)) {}

  // Takes the text of the hive as read.
  LONG TakeText();

  LONG CreateKey(HKEY__* key, LPDWORD disposition) override;
  LONG SetValue(HKEY__* key, std::string_view name, DWORD type,
                std::string_view data) override;
  LONG WritePending() override;
  void Forget(const HKEY__* key) override { keys_.erase(key); }
  std::size_t OpenKeys() const override { return keys_.size(); }

 private:
  // A key as the hive's units name it, and what the last pass found for it.
  struct KeyIn {
    std::vector<Text<Unit>> pieces;
    KeyScan<Unit> scan;
    unsigned generation = 0;       // the session's when `scan` was made
    bool created_pending = false;  // its creation is the pending change
  };

  LONG Refuse(const StoreError& error) const { return ::Refuse(error, hive_->path); }
  LONG Refresh();
  LONG Scan(KeyIn* in);
  LONG Write(const HiveSplice<Unit>& splice);

  std::unique_ptr<HeldHive> hive_;
  bool stale_ = false;
  unsigned generation_ = 0;  // changes with every write
  TextView<Unit> text_;
  // The sections a key's creation adds, not yet written. Written with that
  // key's value, before any other call reads the hive, or when the last key
  // closes; never written twice.
  std::optional<HiveSplice<Unit>> pending_;
  std::unordered_map<const HKEY__*, KeyIn> keys_;
};

template <typename Unit>
LONG HiveStore<Unit>::TakeText() {
  StoreError error;
  // An empty file (what mktemp makes) holds nothing yet, as no file does;
  // its first write makes it a new hive, which keeps the file's mode.
  const std::string_view bytes =
      hive_->contents.text().empty() ? AsBytes(NewHiveText()) : hive_->contents.text();
  if (!UnitsOf(bytes, &text_, &error)) return Refuse(error);
  if constexpr (sizeof(Unit) == 1) {
    // Where characters may take more than one byte, a byte above 0x7F may
    // belong to one with the bytes around it, as the grammar never reads.
    if (!IsSingleByteCodePage(AnsiCodePage())) {
      const std::size_t high = std::find_if(text_.begin(), text_.end(),
                                            [](char c) { return static_cast<unsigned char>(c) > 0x7f; }) -
                               text_.begin();
      if (high < text_.size()) {
        return Refuse(LineErrorAt(text_, high,
                                  "a byte above 0x7F, which this locale's code page " +
                                      std::to_string(AnsiCodePage()) +
                                      " may read as part of a character of more than one byte "
                                      "(an 8-bit hive holds only ASCII here)"));
      }
    }
  }
  return ERROR_SUCCESS;
}

// The text as it is now: after a write, the new file.
template <typename Unit>
LONG HiveStore<Unit>::Refresh() {
  if (!stale_) return ERROR_SUCCESS;
  StoreError error;
  if (!ReadHive(hive_->path, &hive_->contents, &error)) return Refuse(error);
  stale_ = false;
  return TakeText();
}

template <typename Unit>
LONG HiveStore<Unit>::Scan(KeyIn* in) {
  LONG status = Refresh();
  if (status != ERROR_SUCCESS) return status;
  StoreError error;
  if (!ScanHive<Unit>(text_, in->pieces, &in->scan, &error)) return Refuse(error);
  in->generation = generation_;
  return ERROR_SUCCESS;
}

// Replaces the hive with the text changed by `splice`.
template <typename Unit>
LONG HiveStore<Unit>::Write(const HiveSplice<Unit>& splice) {
  SplicedText<Unit> spliced = Splice<Unit>(text_, splice);
  StoreError error;
  if (!ReplaceHive(hive_->path,
                   {AsBytes(spliced.before), AsBytes(spliced.inserted), AsBytes(spliced.after)},
                   &error)) {
    return Refuse(error);
  }
  stale_ = true;
  ++generation_;
  return ERROR_SUCCESS;
}

template <typename Unit>
LONG HiveStore<Unit>::WritePending() {
  if (!pending_) return ERROR_SUCCESS;
  HiveSplice<Unit> splice = std::move(*pending_);
  pending_.reset();
  return Write(splice);
}

template <typename Unit>
LONG HiveStore<Unit>::CreateKey(HKEY__* key, LPDWORD disposition) {
  KeyIn in;
  LONG status = ToHivePieces(key->names, &in.pieces);
  if (status == ERROR_SUCCESS) status = WritePending();
  if (status == ERROR_SUCCESS) status = Scan(&in);
  if (status != ERROR_SUCCESS) return status;
  KeyPlan<Unit> plan = PlanCreateKey<Unit>(text_, in.scan, in.pieces);
  if (plan.splice) {
    // What would make the write fail, found now, is this call's failure.
    StoreError error;
    if (!CheckReplaceable(hive_->path, &error)) return Refuse(error);
    pending_ = std::move(plan.splice);
    in.created_pending = true;
  }
  if (disposition != nullptr) {
    *disposition = plan.created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  }
  keys_[key] = std::move(in);
  return ERROR_SUCCESS;
}

// The value's name and data in the hive's units: string data converted as
// the A call converts it, other data as given.
template <typename Unit>
LONG HiveStore<Unit>::SetValue(HKEY__* key, std::string_view given_name, DWORD type,
                               std::string_view data) {
  auto found = keys_.find(key);
  if (found == keys_.end()) return ::Refuse(ERROR_INVALID_HANDLE, "");
  KeyIn& in = found->second;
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
  const bool with_pending = pending_ && in.created_pending && in.generation == generation_;
  if (with_pending) {
    pending_.reset();
  } else {
    status = WritePending();
    if (status != ERROR_SUCCESS) return status;
  }
  if (in.generation != generation_) {
    status = Scan(&in);
    if (status != ERROR_SUCCESS) return status;
  }
  std::optional<HiveSplice<Unit>> splice;
  StoreError error;
  if (!PlanSetValue<Unit>(text_, in.scan, in.pieces, value, &splice, &error)) {
    return Refuse(error);
  }
  return splice ? Write(*splice) : ERROR_SUCCESS;
}

std::unique_ptr<HiveSession> session;

// Opens the session, if none is open: locks and reads the hive, and takes
// the store of its encoding.
LONG OpenSession() {
  if (session) return ERROR_SUCCESS;
  std::optional<std::string> path = HivePath();
  if (!path) {
    return Refuse(ERROR_PATH_NOT_FOUND, "no home folder is known; set HOME or REGPUT_HIVE");
  }
  // A write past the file-size limit must fail with EFBIG, not kill the run
  // halfway through replacing the hive. Once per process, before any write.
  signal(SIGXFSZ, SIG_IGN);
  // An 8-bit hive is read in the code page a registry editor started in
  // this environment reads it in.
  SelectAnsiCodePage(AnsiCodePageOfTheRun());
  auto hive = std::make_unique<HeldHive>();
  hive->path = *path;
  StoreError error;
  if (!hive->lock.Acquire(hive->path, &error) || !RemoveStaleTemporary(hive->path, &error) ||
      !ReadHive(hive->path, &hive->contents, &error)) {
    return Refuse(error, hive->path);
  }
  const HiveContents& contents = hive->contents;
  std::unique_ptr<HiveSession> opened;
  LONG status;
  if (!contents.text().empty() && EncodingOf(contents.text()) == HiveEncoding::kEightBit) {
    auto store = std::make_unique<HiveStore<char>>(std::move(hive));
    status = store->TakeText();
    opened = std::move(store);
  } else {
    auto store = std::make_unique<HiveStore<char16_t>>(std::move(hive));
    status = store->TakeText();
    opened = std::move(store);
  }
  if (status == ERROR_SUCCESS) session = std::move(opened);
  return status;
}

// Ends the session, and with it the lock, once no key is open.
void CloseSessionIfUnused() {
  if (session && session->OpenKeys() == 0) session.reset();
}

LONG CreateKey(std::vector<std::string> names, PHKEY phkResult, LPDWORD lpdwDisposition) {
  LONG status = OpenSession();
  if (status != ERROR_SUCCESS) return status;
  auto key = std::make_unique<HKEY__>();
  key->names = std::move(names);
  status = session->CreateKey(key.get(), lpdwDisposition);
  if (status != ERROR_SUCCESS) {
    CloseSessionIfUnused();
    return status;
  }
  *phkResult = key.release();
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
    if (hKey != HKEY_CURRENT_USER) {
      if (!session) return Refuse(ERROR_INVALID_HANDLE, "");
      return session->SetValue(hKey, name, dwType, data);
    }

    // The root without a handle of its own: one just for this call.
    HKEY root = nullptr;
    LONG status = CreateKey({}, &root, nullptr);
    if (status != ERROR_SUCCESS) return status;
    status = session->SetValue(root, name, dwType, data);
    RegCloseKey(root);
    return status;
  } catch (const std::bad_alloc&) {
    return Refuse(ERROR_NOT_ENOUGH_MEMORY, "");
  }
}

LONG RegCloseKey(HKEY hKey) {
  if (hKey == nullptr) return ERROR_INVALID_HANDLE;
  if (hKey == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  std::unique_ptr<HKEY__> key(hKey);
  if (!session) return ERROR_SUCCESS;
  session->Forget(key.get());
  LONG status = ERROR_SUCCESS;
  // A key created without a value written into it still exists.
  if (session->OpenKeys() == 0) {
    try {
      status = session->WritePending();
    } catch (const std::bad_alloc&) {
      status = Refuse(ERROR_NOT_ENOUGH_MEMORY, "");
    }
  }
  CloseSessionIfUnused();
  return status;
}
