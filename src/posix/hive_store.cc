// SPDX-License-Identifier: MIT
// One encoding's store: the text of the hive in its units, the change a
// key's creation has pending, and what the last scan found for each open
// key. A run is one replacement of the file: a creation waits for the value
// written into its key, and both go in one edit.
#include "hive_store.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "hive_edit.h"
#include "hive_file.h"
#include "hive_names.h"
#include "hive_scan.h"
#include "hive_units.h"
#include "key_match.h"
#include "reg_header.h"
#include "reg_lines.h"
#include "registry_api.h"
#include "text_fold.h"
#include "value_type.h"
#include "wine_store.h"

namespace {

template <typename Unit>
class HiveStore final : public HiveSession {
 public:
  explicit HiveStore(std::unique_ptr<HiveFile> file) : file_(std::move(file)) {}

  // Takes the text of the file as read.
  [[nodiscard]] bool TakeText(StoreError* error);

  bool CreateKey(KeyId key, const std::vector<std::string>& names, bool* created,
                 StoreError* error) override;
  bool SetValue(KeyId key, std::string_view name, std::uint32_t type, std::string_view data,
                StoreError* error) override;
  bool WritePending(StoreError* error) override;
  void Forget(KeyId key) override { keys_.erase(key); }
  std::size_t OpenKeys() const override { return keys_.size(); }
  const std::string& path() const override { return file_->path(); }

 private:
  // An open key in the hive's units, and what the last scan found for it.
  struct OpenKey {
    std::vector<Text<Unit>> key_names;
    KeyScan<Unit> scan;
    // The session's generation when `scan` was made: a scan of an older
    // text is made again before it is used.
    unsigned generation = 0;
    // This key's creation is the pending change (it may have been written
    // since, by another key's call: then the generation has moved on).
    bool created_pending = false;
  };

  [[nodiscard]] bool ReadAgain(StoreError* error);
  [[nodiscard]] bool Scan(OpenKey* key, StoreError* error);
  [[nodiscard]] bool Write(const HiveSplice<Unit>& splice, StoreError* error);
  [[nodiscard]] bool ToHiveValue(std::string_view name, std::uint32_t type,
                                 std::string_view data, Text<Unit>* value_name,
                                 Text<Unit>* text, StoreError* error) const;

  std::unique_ptr<HiveFile> file_;
  // The text of the file as last read. After a write it is stale: the file
  // holds the new text, read again before the next scan.
  TextView<Unit> text_;
  bool stale_ = false;
  // Counts the writes of the session, so that a key's scan knows its text.
  unsigned generation_ = 0;
  // The sections one key's creation adds, not yet written. Written with that
  // key's value, before any other call reads the hive, or when the last key
  // closes; never written twice.
  std::optional<HiveSplice<Unit>> pending_;
  std::unordered_map<KeyId, OpenKey> keys_;
};

template <typename Unit>
bool HiveStore<Unit>::TakeText(StoreError* error) {
  // An empty file (what mktemp makes) holds nothing yet, as no file does;
  // its first write makes it a new hive, which keeps the file's mode.
  const std::string_view bytes = file_->text().empty() ? AsBytes(NewHiveText()) : file_->text();
  if (!HiveUnitsOf(bytes, &text_, error)) return false;
  if constexpr (sizeof(Unit) == 1) {
    // Where characters may take more than one byte, a byte above 0x7F may
    // belong to one with the bytes around it, as the grammar never reads.
    if (!IsSingleByteCodePage(AnsiCodePage())) {
      const std::size_t high =
          std::find_if(text_.begin(), text_.end(),
                       [](char c) { return static_cast<unsigned char>(c) > 0x7f; }) -
          text_.begin();
      if (high < text_.size()) {
        return RefuseLineAt(text_, high,
                            "a byte above 0x7F, which this locale's code page " +
                                std::to_string(AnsiCodePage()) +
                                " may read as part of a character of more than one byte "
                                "(an 8-bit hive holds only ASCII here)",
                            error);
      }
    }
  }
  return true;
}

template <typename Unit>
bool HiveStore<Unit>::ReadAgain(StoreError* error) {
  if (!stale_) return true;
  if (!file_->Read(error)) return false;
  stale_ = false;
  return TakeText(error);
}

template <typename Unit>
bool HiveStore<Unit>::Scan(OpenKey* key, StoreError* error) {
  if (!ReadAgain(error) || !ScanHive<Unit>(text_, key->key_names, &key->scan, error)) {
    return false;
  }
  key->generation = generation_;
  return true;
}

// Replaces the file with the text changed by `splice`.
template <typename Unit>
bool HiveStore<Unit>::Write(const HiveSplice<Unit>& splice, StoreError* error) {
  const SplicedText<Unit> spliced = Splice<Unit>(text_, splice);
  if (!file_->Replace({AsBytes(spliced.before), AsBytes(spliced.inserted), AsBytes(spliced.after)},
                      error)) {
    return false;
  }
  stale_ = true;
  ++generation_;
  return true;
}

template <typename Unit>
bool HiveStore<Unit>::WritePending(StoreError* error) {
  if (!pending_) return true;
  const HiveSplice<Unit> splice = std::move(*pending_);
  pending_.reset();
  return Write(splice, error);
}

template <typename Unit>
bool HiveStore<Unit>::CreateKey(KeyId key, const std::vector<std::string>& names,
                                bool* created, StoreError* error) {
  OpenKey open;
  if (!ToHiveKeyNames(names, path(), &open.key_names, error) || !WritePending(error) ||
      !Scan(&open, error)) {
    return false;
  }
  KeyPlan<Unit> plan = PlanCreateKey<Unit>(text_, open.scan, open.key_names);
  if (plan.splice) {
    // What would make the write fail, found now, is this call's failure.
    if (!file_->CheckReplaceable(error)) return false;
    pending_ = std::move(plan.splice);
    open.created_pending = true;
  }
  *created = plan.created;
  keys_[key] = std::move(open);
  return true;
}

// The value's name and data in the hive's units: string data converted as
// the A call converts it, other data as given.
template <typename Unit>
bool HiveStore<Unit>::ToHiveValue(std::string_view name, std::uint32_t type,
                                  std::string_view data, Text<Unit>* value_name,
                                  Text<Unit>* text, StoreError* error) const {
  if (!ToHiveValueName(name, path(), value_name, error)) return false;
  return !IsStringType(type) ||
         ToHiveText("the data of " + Quoted(name), data, path(), text, error);
}

template <typename Unit>
bool HiveStore<Unit>::SetValue(KeyId key, std::string_view name, std::uint32_t type,
                               std::string_view data, StoreError* error) {
  auto found = keys_.find(key);
  if (found == keys_.end()) return Failed(error, Failure(ERROR_INVALID_HANDLE, ""));
  OpenKey& open = found->second;
  Text<Unit> value_name, text;
  if (!ToHiveValue(name, type, data, &value_name, &text, error)) return false;
  HiveValue<Unit> value;
  value.name = value_name;
  value.type = type;
  value.bytes = IsStringType(type) ? AsBytes(TextView<Unit>(text)) : data;

  // Where a creation is pending: when it is this key's, and its scan is of
  // the text as it is, the plan of the value adds the key's sections too
  // (that scan is of the text without them), so the pending change is
  // dropped and one edit makes both. Any other key's pending creation is
  // written first, and this key's scan then made again.
  // A refused value leaves the creation pending, to be written at the close.
  const bool with_pending = pending_ && open.created_pending && open.generation == generation_;
  if (!with_pending && !WritePending(error)) return false;
  if (open.generation != generation_ && !Scan(&open, error)) return false;
  std::optional<HiveSplice<Unit>> splice;
  if (!PlanSetValue<Unit>(text_, open.scan, open.key_names, value, &splice, error)) return false;
  if (with_pending) pending_.reset();
  return !splice || Write(*splice, error);
}

// The store for the encoding the file's header chose, its text taken.
template <typename Unit>
bool TakeStore(std::unique_ptr<HiveFile> file, std::unique_ptr<HiveSession>* session,
               StoreError* error) {
  auto store = std::make_unique<HiveStore<Unit>>(std::move(file));
  if (!store->TakeText(error)) return false;
  *session = std::move(store);
  return true;
}

}  // namespace

bool OpenHiveSession(const std::string& hive_path, std::unique_ptr<HiveSession>* session,
                     StoreError* error) {
  auto file = std::make_unique<HiveFile>();
  if (!file->Open(hive_path, error)) return false;
  const std::string_view bytes = file->text();
  if (IsWineHive(bytes, hive_path)) return OpenWineSession(std::move(file), session, error);
  if (!bytes.empty() && EncodingOf(bytes) == HiveEncoding::kEightBit) {
    return TakeStore<char>(std::move(file), session, error);
  }
  return TakeStore<char16_t>(std::move(file), session, error);
}
