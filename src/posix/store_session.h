// SPDX-License-Identifier: MIT
// The session over any format of hive file: the file, read once and held
// locked; the change a key's creation has pending; what the last scan found
// for each open key. A run is one replacement of the file: a creation waits
// for the value written into its key, and both go in one edit.
//
// A format supplies what differs (hive_session.h's callers never see it):
//
//   Format::Key                 an open key in the format's names, and its scan
//   Format::Change              one edit of the text
//   Start(file, error)          what the format holds before the text is
//                               taken (a Wine server's lock)
//   TakeText(bytes, error)      the file's text, as read (again)
//   ToKey(names, key, error)    the UTF-8 names as the format's
//   Scan(key, error)            the key's scan of the text as it is
//   PlanCreate(key, created, change, error)
//   PlanValue(key, value, change, error)
//                               the edit that opens the key (creating it
//                               where missing), or stores a value in it;
//                               no change where the text stays
//   Pieces(change)              the new text, as HiveFile::Replace takes it
//   PlanImport(keys, splices, planned)
//                               a whole import in one plan, as splices of
//                               the file's bytes, where the format's model
//                               takes it
#ifndef REGPUT_STORE_SESSION_H_
#define REGPUT_STORE_SESSION_H_

#include <cstdint>
#include <deque>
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

// A section of the whole text, as an import's short text stands for it
// (offsets in bytes).
struct SectionMark {
  std::size_t begin = 0;       // its section line
  std::size_t head_end = 0;    // the line after it
  std::size_t tail_begin = 0;  // after its last value (what follows is blank or a comment)
  std::size_t end = 0;         // the next section, or the end of the text
  // Zero for a section the short text holds as it is; sections in a row of
  // the same non-zero standing become one there.
  std::uint64_t standing = 0;
};

// An edit of a text: replace `erase` bytes at `offset` with `insert`.
struct ByteSplice {
  std::size_t offset = 0;
  std::size_t erase = 0;
  std::string_view insert;
};

// The short text of an import, and where each of its bytes comes from: the
// whole text, an edit, or a run's first section line, which stands for the
// run's lines up to its last one's trailing lines.
class ShortTextMap {
 public:
  ShortTextMap(std::string_view whole, const std::vector<SectionMark>& marks) : whole_(whole) {
    Add(Piece::kWhole, 0, marks.front().begin);
    for (std::size_t i = 0; i < marks.size();) {
      std::size_t last = i;
      while (marks[i].standing != 0 && last + 1 < marks.size() &&
             marks[last + 1].standing == marks[i].standing) {
        ++last;
      }
      if (last == i) {
        Add(Piece::kWhole, marks[i].begin, marks[i].end);
      } else {
        pieces_.push_back({Piece::kRun, marks[i].begin, marks[i].head_end - marks[i].begin, 0,
                           marks[last].tail_begin});
        Add(Piece::kWhole, marks[last].tail_begin, marks[last].end);
      }
      i = last + 1;
    }
  }

  std::string ShortText() const {
    std::string text;
    for (const Piece& piece : pieces_) text += Bytes(piece);
    return text;
  }

  // Makes `splices` (ascending, none overlapping another) of the short text;
  // false, changing nothing of use, where one reaches into a run.
  bool Take(const std::vector<ByteSplice>& splices) {
    for (auto splice = splices.rbegin(); splice != splices.rend(); ++splice) {
      const std::size_t first = SplitAt(splice->offset);
      const std::size_t stop = SplitAt(splice->offset + splice->erase);
      if (first == kNone || stop == kNone) return false;
      for (std::size_t i = first; i < stop; ++i) {
        if (pieces_[i].kind == Piece::kRun) return false;
      }
      pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(first),
                    pieces_.begin() + static_cast<std::ptrdiff_t>(stop));
      if (!splice->insert.empty()) {
        inserted_.emplace_back(splice->insert);
        pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(first),
                       {Piece::kInserted, 0, splice->insert.size(), inserted_.size() - 1, 0});
      }
    }
    return true;
  }

  // The whole text as the edits made it, as consecutive pieces.
  std::vector<std::string_view> WholePieces() const {
    std::vector<std::string_view> parts;
    for (const Piece& piece : pieces_) {
      parts.push_back(piece.kind == Piece::kRun ? whole_.substr(piece.from, piece.hidden_end -
                                                                                piece.from)
                                                : Bytes(piece));
    }
    return parts;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  struct Piece {
    enum Kind { kWhole, kRun, kInserted } kind;
    std::size_t from;  // in the whole text, or in the inserted text
    std::size_t size;  // in the short text
    std::size_t inserted;
    std::size_t hidden_end;  // a run's: where the lines it stands for end
  };

  void Add(Piece::Kind kind, std::size_t from, std::size_t end) {
    if (end > from) pieces_.push_back({kind, from, end - from, 0, 0});
  }

  std::string_view Bytes(const Piece& piece) const {
    if (piece.kind == Piece::kInserted) {
      return std::string_view(inserted_[piece.inserted]).substr(piece.from, piece.size);
    }
    return whole_.substr(piece.from, piece.size);
  }

  // The index of the piece that begins at `offset` of the short text,
  // splitting the one that holds it; kNone inside a run's section line.
  std::size_t SplitAt(std::size_t offset) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      if (at == offset) return i;
      if (offset < at + pieces_[i].size) {
        if (pieces_[i].kind == Piece::kRun) return kNone;
        Piece after = pieces_[i];
        pieces_[i].size = offset - at;
        after.from += offset - at;
        after.size -= offset - at;
        pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(i) + 1, after);
        return i + 1;
      }
      at += pieces_[i].size;
    }
    return offset == at ? pieces_.size() : kNone;
  }

  std::string_view whole_;
  std::vector<Piece> pieces_;
  std::deque<std::string> inserted_;
};

template <typename Format>
class StoreSession final : public HiveSession {
 public:
  StoreSession(std::unique_ptr<HiveFile> file, Format format)
      : file_(std::move(file)), format_(std::move(format)) {}

  // What the format holds first, then the text.
  [[nodiscard]] bool Start(StoreError* error) {
    return format_.Start(file_.get(), error) && format_.TakeText(file_->text(), error);
  }

  bool CreateKey(KeyId key, const std::vector<std::string>& names, bool* created,
                 StoreError* error) override {
    OpenKey open;
    if (!format_.ToKey(names, &open.key, error) || !WritePending(error) || !Scan(&open, error)) {
      return false;
    }
    std::optional<Change> change;
    if (!format_.PlanCreate(open.key, created, &change, error)) return false;
    if (change) {
      // What would make the write fail, found now, is this call's failure.
      if (!file_->CheckReplaceable(error)) return false;
      pending_ = std::move(change);
      open.created_pending = true;
    }
    keys_[key] = std::move(open);
    return true;
  }

  bool SetValue(KeyId key, const StoreValue& value, StoreError* error) override {
    auto found = keys_.find(key);
    if (found == keys_.end()) return Failed(error, Failure(ERROR_INVALID_HANDLE, ""));
    OpenKey& open = found->second;
    // Where a creation is pending: when it is this key's, and its scan is of
    // the text as it is, the plan of the value adds the key's sections too
    // (that scan is of the text without them), so the pending change is
    // dropped and one edit makes both. Any other key's pending creation is
    // written first, and this key's scan then made again. A refused value
    // leaves the creation pending, to be written at the close.
    const bool with_pending = pending_ && open.created_pending && open.generation == generation_;
    if (!with_pending && !WritePending(error)) return false;
    if (open.generation != generation_ && !Scan(&open, error)) return false;
    std::optional<Change> change;
    if (!format_.PlanValue(open.key, value, &change, error)) return false;
    if (with_pending) pending_.reset();
    return !change || Write(*change, error);
  }

  // Planned on the short text where that gives the same edit, else on the
  // whole text; the file is replaced once, at the end.
  bool StoreAll(const std::vector<ImportKey>& keys, ImportStep* failed,
                StoreError* error) override {
    if (!WritePending(error) || !ReadAgain(error)) return false;
    std::vector<HiveSplice<char>> splices;
    bool planned = false;
    format_.PlanImport(keys, &splices, &planned);
    if (planned) {
      if (splices.empty()) return true;
      if (!file_->Replace(SplicedPieces(file_->text(), splices), error)) return false;
      TextLeftBehind();
      return true;
    }
    bool stored = false;
    if (StoreShortened(keys, &stored, error)) return stored;
    return StoreAllInOrder(keys, failed, error);
  }

  bool StoreAllInOrder(const std::vector<ImportKey>& keys, ImportStep* failed,
                       StoreError* error) override {
    if (!WritePending(error) || !ReadAgain(error)) return false;
    std::string text(file_->text());
    bool changed = false;
    const bool stored = StoreInMemory(keys, &text, nullptr, &changed, failed, error) &&
                        (!changed || file_->Replace({text}, error));
    if (changed) TextLeftBehind();
    return stored;
  }

  bool WritePending(StoreError* error) override {
    if (!pending_) return true;
    const Change change = std::move(*pending_);
    pending_.reset();
    return Write(change, error);
  }

  void Forget(KeyId key) override { keys_.erase(key); }
  std::size_t OpenKeys() const override { return keys_.size(); }
  const std::string& path() const override { return file_->path(); }

 private:
  using Change = typename Format::Change;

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

  // Each step of the import planned on `*text` as the steps before it left
  // it, in memory. With `map`, each edit is made to the map too; where the
  // map cannot take one, false with no error.
  [[nodiscard]] bool StoreInMemory(const std::vector<ImportKey>& keys, std::string* text,
                                   ShortTextMap* map, bool* changed, ImportStep* failed,
                                   StoreError* error) {
    auto apply = [&](const Change& change) {
      if (map != nullptr && !map->Take(format_.ByteSplices(change))) {
        *error = StoreError();
        return false;
      }
      std::string next;
      for (std::string_view piece : format_.Pieces(change)) next += piece;
      *text = std::move(next);
      *changed = true;
      return format_.TakeText(*text, error);
    };
    for (const ImportKey& import : keys) {
      *failed = ImportStep{import.line, false};
      typename Format::Key key;
      std::optional<Change> change;
      bool created = false;
      // A key with values is created by its first value's edit, as a value
      // stored by a run is.
      if (!format_.ToKey(import.names, &key, error) || !format_.Scan(&key, error) ||
          (import.values.empty() && !format_.PlanCreate(key, &created, &change, error)) ||
          (change && !apply(*change))) {
        return false;
      }
      for (const ImportValue& value : import.values) {
        *failed = ImportStep{value.line, true};
        change.reset();
        if (!format_.ToKey(import.names, &key, error) || !format_.Scan(&key, error) ||
            !format_.PlanValue(key, StoreValue{value.name, value.type, value.data, true},
                               &change, error) ||
            (change && !apply(*change))) {
          return false;
        }
      }
    }
    *failed = ImportStep();
    return true;
  }

  // The import planned on a short text: the header, each section that is a
  // key of the import or above one, the last section, and for each run of
  // sections between them that stand alike to every key of the import (the
  // same names shared with each, in the same order) one section made of the
  // first one's line and the last one's trailing lines. The plans read
  // nothing of such a run but that, so they are those of the whole text;
  // each edit made there is made to the whole text through the map, which
  // takes none that reaches into a run's hidden lines. True, with `*stored`,
  // when the file was replaced (or nothing changed); false where the short
  // text could not be used, or anything failed: the whole text then gives
  // the failure as it is.
  [[nodiscard]] bool StoreShortened(const std::vector<ImportKey>& keys, bool* stored,
                                    StoreError* error) {
    std::vector<typename Format::Key> format_keys(keys.size());
    std::vector<SectionMark> marks;
    StoreError ignored;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (!format_.ToKey(keys[i].names, &format_keys[i], &ignored)) return false;
    }
    if (!format_.MarkSections(format_keys, &marks, &ignored) || marks.empty()) return false;
    const std::string_view whole = file_->text();
    ShortTextMap map(whole, marks);
    std::string text = map.ShortText();
    bool changed = false;
    ImportStep failed;
    const bool planned =
        format_.TakeText(text, &ignored) &&
        StoreInMemory(keys, &text, &map, &changed, &failed, &ignored);
    TextLeftBehind();
    if (!planned) return false;
    *stored = !changed || file_->Replace(map.WholePieces(), error);
    return true;
  }

  // Reads the file again after a write, and takes its text.
  [[nodiscard]] bool ReadAgain(StoreError* error) {
    if (!stale_) return true;
    if (!file_->Read(error) || !format_.TakeText(file_->text(), error)) return false;
    stale_ = false;
    return true;
  }

  [[nodiscard]] bool Scan(OpenKey* open, StoreError* error) {
    if (!ReadAgain(error) || !format_.Scan(&open->key, error)) return false;
    open->generation = generation_;
    return true;
  }

  // Replaces the file with the text the change makes. The text read is
  // stale after it: the file holds the new one, read again before the next
  // scan.
  [[nodiscard]] bool Write(const Change& change, StoreError* error) {
    if (!file_->Replace(format_.Pieces(change), error)) return false;
    stale_ = true;
    ++generation_;
    return true;
  }

  std::unique_ptr<HiveFile> file_;
  Format format_;
  bool stale_ = false;
  // Counts the writes of the session, so that a key's scan knows its text.
  unsigned generation_ = 0;
  // What one key's creation adds, not yet written. Written with that key's
  // value, before any other call reads the hive, or when the last key
  // closes; never written twice.
  std::optional<Change> pending_;
  std::unordered_map<KeyId, OpenKey> keys_;
};

// The session of `format` over `file`, started.
template <typename Format>
[[nodiscard]] bool StartSession(std::unique_ptr<HiveFile> file, Format format,
                                std::unique_ptr<HiveSession>* session, StoreError* error) {
  auto started = std::make_unique<StoreSession<Format>>(std::move(file), std::move(format));
  if (!started->Start(error)) return false;
  *session = std::move(started);
  return true;
}

#endif  // REGPUT_STORE_SESSION_H_
