// SPDX-License-Identifier: MIT
// The session over any format of hive file: the file, read once and held
// locked; the change a key's creation has pending; what the last scan found
// for each open key. A run is one replacement of the file: a creation waits
// for the value written into its key, and both go in one edit.
//
// A format supplies what differs (hive_session.h's callers never see it):
//
//   Format::Key                 an open key in the format's names, and its scan
//   Start(file)          what the format holds before the text is
//                               taken (a Wine server's lock, and its look)
//   TakeText(bytes)      the file's text, as read (again), or text in
//                               memory that earlier edits made
//   Bytes()                     the text plans are made on (a new file's
//                               where the file is empty)
//   ToKey(names, key)    the UTF-8 names as the format's
//   Scan(key)            the key's scan of the text as it is
//   PlanCreate(key, created, edit)
//   PlanValue(key, value, edit)
//                               the edit that opens the key (creating it
//                               where missing), or stores a value in it;
//                               none where the text stays
//   PlanDeleteValue(key, name, edit)
//   PlanDeleteKey(key, edit)
//                               the edit that deletes a value of the key, or
//                               the key with every key below it; none where
//                               there is no such thing
//   PlanImport(keys, edit, planned)
//                               a run of an import's keys in one plan, where
//                               the format's model takes the text and them
//   LetGoOfServer(), HoldServer()
//                               an import plans without what Start holds of
//                               a server (once it has looked: a server found
//                               is the error), and holds it again to write
//   MachineHivePath()           the file of the machine's keys that goes with
//                               this one, or empty (hive_session.h)
//
// Every edit is a ByteEdit of Bytes() (hive_splice.h).
#ifndef REGPUT_STORE_SESSION_H_
#define REGPUT_STORE_SESSION_H_

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hive_file.h"
#include "hive_session.h"
#include "hive_splice.h"
#include "registry_api.h"
#include "store_error.h"

template <typename Format>
class StoreSession final : public HiveSession {
 public:
  StoreSession(std::unique_ptr<HiveFile> file, Format format)
      : file_(std::move(file)), format_(std::move(format)) {}

  // What the format holds first, then the text.
  StoreResult Start() {
    if (StoreResult result = format_.Start(file_.get()); !result) return result;
    return format_.TakeText(file_->text());
  }

  StoreResult CreateKey(KeyId key, const std::vector<std::string>& names, bool* created) override {
    OpenKey open;
    if (StoreResult result = format_.ToKey(names, &open.key); !result) return result;
    if (StoreResult result = WritePending(); !result) return result;
    if (StoreResult result = Scan(&open); !result) return result;
    std::optional<ByteEdit> change;
    if (StoreResult result = format_.PlanCreate(open.key, created, &change); !result) return result;
    if (change) {
      // What would make the write fail, found now, is this call's failure.
      if (StoreResult result = file_->CheckReplaceable(); !result) return result;
      pending_ = std::move(change);
      open.created_pending = true;
    }
    keys_[key] = std::move(open);
    return Succeeded();
  }

  StoreResult SetValue(KeyId key, const StoreValue& value) override {
    auto found = keys_.find(key);
    if (found == keys_.end()) return Failure(ERROR_INVALID_HANDLE, "");
    OpenKey& open = found->second;
    // Where a creation is pending: when it is this key's, and its scan is of
    // the text as it is, the plan of the value adds the key's sections too
    // (that scan is of the text without them), so the pending change is
    // dropped and one edit makes both. Any other key's pending creation is
    // written first, and this key's scan then made again. A refused value
    // leaves the creation pending, to be written at the close.
    const bool with_pending = pending_ && open.created_pending && open.generation == generation_;
    if (!with_pending) {
      if (StoreResult result = WritePending(); !result) return result;
    }
    if (open.generation != generation_) {
      if (StoreResult result = Scan(&open); !result) return result;
    }
    std::optional<ByteEdit> change;
    if (StoreResult result = format_.PlanValue(open.key, value, &change); !result) return result;
    if (with_pending) pending_.reset();
    return change ? Write(*change) : Succeeded();
  }

  StoreResult StoreAll(const std::vector<ImportKey>& keys, ImportStep* failed) override {
    return StoreImportAcross({ImportPart{this, &keys}}, failed);
  }

  StoreResult BeginImport() override {
    if (StoreResult result = WritePending(); !result) return result;
    if (StoreResult result = ReadAgain(); !result) return result;
    return format_.LetGoOfServer();
  }
  StoreResult ReadForImport() override {
    if (StoreResult result = file_->Read(); !result) return result;
    return format_.TakeText(file_->text());
  }
  StoreResult PlanImportOf(const std::vector<ImportKey>& keys, ImportStep* failed) override {
    planned_ = ImportEdit();
    return PlanImport(keys, &planned_, failed);
  }
  StoreResult HoldServerAgain() override { return format_.HoldServer(); }
  StoreResult LetGoOfServerAgain() override { return format_.LetGoOfServer(); }
  StoreResult IsAsPlanned(bool* as_read) override { return file_->IsAsRead(as_read); }
  StoreResult WritePlannedImport() override {
    const ImportEdit edit = std::move(planned_);
    planned_ = ImportEdit();
    return WriteImport(edit);
  }
  std::string MachineHivePath() const override { return format_.MachineHivePath(); }

  StoreResult WritePending() override {
    if (!pending_) return Succeeded();
    const ByteEdit change = std::move(*pending_);
    pending_.reset();
    return Write(change);
  }

  void Forget(KeyId key) override { keys_.erase(key); }
  std::size_t OpenKeys() const override { return keys_.size(); }
  const std::string& path() const override { return file_->path(); }

 private:
  struct OpenKey {
    typename Format::Key key;
    // The session's generation when the key's scan was made: a scan of an
    // older text is made again before it is used.
    unsigned generation = 0;
    // This key's creation is the pending change (it may have been written
    // since, by another key's call: then the generation has moved on).
    bool created_pending = false;
  };

  // The format's text was one in memory: every scan is made again, of the
  // file read again.
  void TextLeftBehind() {
    stale_ = true;
    ++generation_;
  }

  // A whole import's edit of the file: splices of its bytes, or (planned
  // step by step) the whole new text.
  struct ImportEdit {
    ByteEdit splices;
    std::optional<std::string> whole;
  };

  // In one plan where the format's model takes the file and the import,
  // else step by step, which also names a failure's line. Changes nothing.
  StoreResult PlanImport(const std::vector<ImportKey>& keys, ImportEdit* edit, ImportStep* failed) {
    *failed = ImportStep();
    bool planned = false;
    // Each format's model says what it takes (a Wine file's value
    // deletions, no key's).
    format_.PlanImport(keys, &edit->splices, &planned);
    if (planned) return Succeeded();
    std::string text(file_->text());
    bool changed = false;
    StoreResult stored = StoreInMemory(keys, &text, &changed, failed);
    // The format takes the file's text again, which it read before.
    if (StoreResult taken = format_.TakeText(file_->text()); !taken) return taken;
    if (changed) edit->whole = std::move(text);
    return stored;
  }

  StoreResult WriteImport(const ImportEdit& edit) {
    if (edit.whole) {
      if (StoreResult result = file_->Replace({*edit.whole}); !result) return result;
    } else if (!edit.splices.empty()) {
      if (StoreResult result = file_->Replace(SplicedPieces(format_.Bytes(), edit.splices));
          !result) {
        return result;
      }
    } else {
      return Succeeded();
    }
    TextLeftBehind();
    return Succeeded();
  }

  // The import planned on `*text` in memory, each part on the text the
  // parts before it left: where the whole was declined and it deletes a
  // key, each run of keys deleted and each run of the others in one plan
  // where the format takes it, else in its steps; the first time a run of
  // the others is declined (the model does not take the file), its first
  // key in its steps and the rest in runs once more (a hive of no sections
  // yet, new or emptied, is taken once it holds a key), and on a second
  // decline every key in its steps.
  StoreResult StoreInMemory(const std::vector<ImportKey>& keys, std::string* text, bool* changed,
                            ImportStep* failed) {
    auto apply = [&](const ByteEdit& change) {
      std::string next;
      for (std::string_view piece : SplicedPieces(format_.Bytes(), change)) next += piece;
      *text = std::move(next);
      *changed = true;
      return format_.TakeText(*text);
    };
    const auto kind = [](const ImportKey& key) { return key.deleted; };
    bool in_runs = std::any_of(keys.begin(), keys.end(), kind);
    bool tried_again = false;
    for (std::size_t i = 0; i < keys.size();) {
      std::size_t end = i + 1;
      if (in_runs) {
        while (end < keys.size() && kind(keys[end]) == kind(keys[i])) ++end;
        ByteEdit run;
        bool planned = false;
        format_.PlanImport(ImportKeyRun(&keys[i], end - i), &run, &planned);
        if (planned) {
          if (!run.empty()) {
            if (StoreResult result = apply(run); !result) return result;
          }
          i = end;
          continue;
        }
        in_runs = kind(keys[i]);
        if (!in_runs && !tried_again) end = i + 1;
      }
      for (; i < end; ++i) {
        if (StoreResult result = StoreSteps(keys[i], apply, failed); !result) return result;
      }
      if (!in_runs && !tried_again) in_runs = tried_again = true;
    }
    *failed = ImportStep();
    return Succeeded();
  }

  // Each step of one key of the import, planned on the text as the steps
  // before it left it.
  template <typename Apply>
  StoreResult StoreSteps(const ImportKey& import, Apply& apply, ImportStep* failed) {
    *failed = ImportStep{import.file, import.line, false, import.deleted};
    typename Format::Key key;
    std::optional<ByteEdit> change;
    bool created = false;
    if (StoreResult result = format_.ToKey(import.names, &key); !result) return result;
    if (StoreResult result = format_.Scan(&key); !result) return result;
    if (import.deleted) {
      if (StoreResult result = format_.PlanDeleteKey(key, &change); !result) return result;
      return change ? apply(*change) : Succeeded();
    }
    // A key whose first value is stored is created by that value's edit,
    // as a value stored by a run is.
    if (import.values.empty() || import.values.front().deleted) {
      if (StoreResult result = format_.PlanCreate(key, &created, &change); !result) return result;
      if (change) {
        if (StoreResult result = apply(*change); !result) return result;
      }
    }
    for (const ImportValue& value : import.values) {
      *failed = ImportStep{import.file, value.line, true, value.deleted};
      change.reset();
      if (StoreResult result = format_.ToKey(import.names, &key); !result) return result;
      if (StoreResult result = format_.Scan(&key); !result) return result;
      StoreResult planned =
          value.deleted ? format_.PlanDeleteValue(key, value.name, &change)
                        : format_.PlanValue(
                              key, StoreValue{value.name, value.type, value.data, true}, &change);
      if (!planned) return planned;
      if (change) {
        if (StoreResult result = apply(*change); !result) return result;
      }
    }
    return Succeeded();
  }

  // Reads the file again after a write, and takes its text.
  StoreResult ReadAgain() {
    if (!stale_) return Succeeded();
    if (StoreResult result = file_->Read(); !result) return result;
    if (StoreResult result = format_.TakeText(file_->text()); !result) return result;
    stale_ = false;
    return Succeeded();
  }

  StoreResult Scan(OpenKey* open) {
    if (StoreResult result = ReadAgain(); !result) return result;
    if (StoreResult result = format_.Scan(&open->key); !result) return result;
    open->generation = generation_;
    return Succeeded();
  }

  // Replaces the file with the text the change makes. The text read is
  // stale after it: the file holds the new one, read again before the next
  // scan.
  StoreResult Write(const ByteEdit& change) {
    if (StoreResult result = file_->Replace(SplicedPieces(format_.Bytes(), change)); !result) {
      return result;
    }
    stale_ = true;
    ++generation_;
    return Succeeded();
  }

  std::unique_ptr<HiveFile> file_;
  Format format_;
  bool stale_ = false;
  // Counts the writes of the session, so that a key's scan knows its text.
  unsigned generation_ = 0;
  // What one key's creation adds, not yet written. Written with that key's
  // value, before any other call reads the hive, or when the last key
  // closes; never written twice.
  std::optional<ByteEdit> pending_;
  std::unordered_map<KeyId, OpenKey> keys_;
  // An import's plan, between its planning and its write.
  ImportEdit planned_;
};

// The session of `format` over `file`, started.
template <typename Format>
StoreResult StartSession(std::unique_ptr<HiveFile> file, Format format,
                         std::unique_ptr<HiveSession>* session) {
  auto started = std::make_unique<StoreSession<Format>>(std::move(file), std::move(format));
  if (StoreResult result = started->Start(); !result) return result;
  *session = std::move(started);
  return Succeeded();
}

#endif  // REGPUT_STORE_SESSION_H_
