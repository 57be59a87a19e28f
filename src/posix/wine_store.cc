// SPDX-License-Identifier: MIT
// A Wine registry file's store: the text, the pending creation of a key,
// and what the last scan found for each open key, as HiveStore keeps them
// for a `.reg` hive; and the lock of the prefix's server.
#include "wine_store.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <unordered_map>
#include <vector>

#include "file_system.h"
#include "hive_names.h"
#include "reg_lines.h"
#include "registry_api.h"
#include "text_fold.h"
#include "value_type.h"
#include "wine_edit.h"
#include "wine_scan.h"
#include "wine_server.h"
#include "wine_text.h"

namespace {

// The prefix folder of the hive, through symbolic links to the file.
std::string PrefixOf(const std::string& hive_path) {
  char resolved[PATH_MAX];
  if (realpath(hive_path.c_str(), resolved) != nullptr) return FolderOf(resolved);
  const std::string folder = FolderOf(hive_path);
  if (realpath(folder.c_str(), resolved) != nullptr) return resolved;
  return folder;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// What `#arch=` says in the file at `path` before its first key, or empty.
std::string ArchOf(const std::string& path) {
  const std::string start = ReadFileStart(path, 4096);
  std::string_view text(start);
  for (int i = 0; i < 16 && !text.empty(); ++i) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line[0] == '[') break;
    if (line.substr(0, 6) == "#arch=") return std::string(line.substr(6));
  }
  return "";
}

// The file Wine's first save of an empty HKEY_CURRENT_USER writes.
std::string NewWineHiveText(const std::string& arch) {
  return std::string(kWineHeader) +
         "\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=" + arch +
         "\n";
}

WineStamp Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return WineStampOfUnixTime(now.tv_sec, now.tv_nsec);
}

class WineStore final : public HiveSession {
 public:
  explicit WineStore(std::unique_ptr<HiveFile> file) : file_(std::move(file)) {}

  [[nodiscard]] bool Open(StoreError* error);

  bool CreateKey(KeyId key, const std::vector<std::string>& names, bool* created,
                 StoreError* error) override;
  bool SetValue(KeyId key, std::string_view name, std::uint32_t type, std::string_view data,
                StoreError* error) override;
  bool WritePending(StoreError* error) override;
  void Forget(KeyId key) override { keys_.erase(key); }
  std::size_t OpenKeys() const override { return keys_.size(); }
  const std::string& path() const override { return file_->path(); }

 private:
  struct OpenKey {
    WinePath path;
    WineScan scan;
    unsigned generation = 0;
    bool created_pending = false;
  };

  [[nodiscard]] bool TakeText(StoreError* error);
  [[nodiscard]] bool Scan(OpenKey* key, StoreError* error);
  [[nodiscard]] bool Write(const std::vector<HiveSplice<char>>& splices, StoreError* error);

  std::unique_ptr<HiveFile> file_;
  WineServerLock server_;
  std::string prefix_;
  std::string system_arch_;
  std::string new_text_;  // the text of a file that has none yet
  std::string_view text_;
  bool stale_ = false;
  unsigned generation_ = 0;
  std::optional<std::vector<HiveSplice<char>>> pending_;
  std::unordered_map<KeyId, OpenKey> keys_;
};

bool WineStore::Open(StoreError* error) {
  prefix_ = PrefixOf(path());
  // Held before the file is read again, so that what is read is what no
  // server changes until the session ends.
  if (!server_.Hold(prefix_, error) || !file_->Read(error)) return false;
  system_arch_ = ArchOf(prefix_ + "/system.reg");
  return TakeText(error);
}

bool WineStore::TakeText(StoreError* error) {
  text_ = file_->text();
  if (text_.empty()) {
    if (!Exists(prefix_ + "/system.reg")) {
      return Failed(error, Failure(ERROR_BADDB,
                                   "no user.reg of Wine's and no system.reg beside it: the "
                                   "prefix is not set up yet (wineboot sets it up), and a file "
                                   "of another architecture than the prefix's would make Wine "
                                   "start with an empty HKEY_CURRENT_USER"));
    }
    // A system.reg without #arch is a 32-bit prefix's.
    new_text_ = NewWineHiveText(system_arch_.empty() ? "win32" : system_arch_);
    text_ = new_text_;
  }
  return true;
}

bool WineStore::Scan(OpenKey* key, StoreError* error) {
  if (stale_) {
    if (!file_->Read(error) || !TakeText(error)) return false;
    stale_ = false;
  }
  if (!ScanWineHive(text_, key->path, &key->scan, error)) return false;
  if (!key->scan.arch.empty() && !system_arch_.empty() && key->scan.arch != system_arch_) {
    return Failed(error, LineError("#arch=" + key->scan.arch + " where the prefix's system.reg "
                                   "says #arch=" + system_arch_ + ": Wine refuses the file and "
                                   "starts with an empty HKEY_CURRENT_USER",
                                   WineLineNumberAt(text_, text_.find("\n#arch=") + 1)));
  }
  // In a 64-bit prefix a 32-bit program's view of a key with a Wow6432Node
  // subkey is that subkey (measured: `Software\Vendor\Thing` lands in
  // `Software\Vendor\Wow6432Node\Thing` once that subkey exists).
  if (key->scan.arch == "win64" || system_arch_ == "win64") {
    std::size_t from = 1;
    while (const std::optional<std::size_t> turn = Wow64TurnOf(key->scan, key->path, from)) {
      key->path.insert(key->path.begin() + static_cast<std::ptrdiff_t>(*turn), kWow6432Node);
      if (!ScanWineHive(text_, key->path, &key->scan, error)) return false;
      from = *turn + 1;
    }
  }
  key->generation = generation_;
  return true;
}

bool WineStore::Write(const std::vector<HiveSplice<char>>& splices, StoreError* error) {
  if (!file_->Replace(SplicedPieces(text_, splices), error)) return false;
  stale_ = true;
  ++generation_;
  return true;
}

bool WineStore::WritePending(StoreError* error) {
  if (!pending_) return true;
  const std::vector<HiveSplice<char>> splices = std::move(*pending_);
  pending_.reset();
  return Write(splices, error);
}

// Names as the system reads the A calls' UTF-8.
bool ToWinePath(const std::vector<std::string>& names, WinePath* path, StoreError* error) {
  path->clear();
  for (const std::string& name : names) {
    path->push_back(Utf8ToUtf16(name));
    if (!CheckNameLength("key", name, path->back().size(), kMaxKeyNameLength, error)) {
      return false;
    }
  }
  return true;
}

bool WineStore::CreateKey(KeyId key, const std::vector<std::string>& names, bool* created,
                          StoreError* error) {
  OpenKey open;
  if (!ToWinePath(names, &open.path, error) || !WritePending(error) || !Scan(&open, error)) {
    return false;
  }
  WinePlan plan;
  if (!PlanWineEdit(text_, open.scan, open.path, nullptr, Now(), &plan, error)) return false;
  if (!plan.splices.empty()) {
    if (!file_->CheckReplaceable(error)) return false;
    pending_ = std::move(plan.splices);
    open.created_pending = true;
  }
  *created = plan.created;
  keys_[key] = std::move(open);
  return true;
}

bool WineStore::SetValue(KeyId key, std::string_view name, std::uint32_t type,
                         std::string_view data, StoreError* error) {
  auto found = keys_.find(key);
  if (found == keys_.end()) return Failed(error, Failure(ERROR_INVALID_HANDLE, ""));
  OpenKey& open = found->second;
  WineValue value;
  value.name = Utf8ToUtf16(name);
  if (!CheckNameLength("value", name, value.name.size(), kMaxValueNameLength, error)) {
    return false;
  }
  value.type = type;
  if (IsStringType(type)) {
    const std::u16string text = Utf8ToUtf16(data);
    value.bytes = AsBytes(std::u16string_view(text));
  } else {
    value.bytes = std::string(data);
  }
  // As in the `.reg` store: this key's own pending creation goes into the
  // value's edit; another key's is written first.
  const bool with_pending = pending_ && open.created_pending && open.generation == generation_;
  if (!with_pending && !WritePending(error)) return false;
  if (open.generation != generation_ && !Scan(&open, error)) return false;
  WinePlan plan;
  if (!PlanWineEdit(text_, open.scan, open.path, &value, Now(), &plan, error)) return false;
  if (with_pending) pending_.reset();
  return plan.splices.empty() || Write(plan.splices, error);
}

}  // namespace

bool IsWineHive(std::string_view text, const std::string& hive_path) {
  if (!text.empty()) return LooksLikeWineHive(text);
  char resolved[PATH_MAX];
  const std::string real = realpath(hive_path.c_str(), resolved) != nullptr ? resolved : hive_path;
  if (real.substr(real.rfind('/') + 1) != "user.reg") return false;
  const std::string prefix = PrefixOf(hive_path);
  return Exists(prefix + "/system.reg") || Exists(prefix + "/drive_c");
}

bool OpenWineSession(std::unique_ptr<HiveFile> file, std::unique_ptr<HiveSession>* session,
                     StoreError* error) {
  auto store = std::make_unique<WineStore>(std::move(file));
  if (!store->Open(error)) return false;
  *session = std::move(store);
  return true;
}
