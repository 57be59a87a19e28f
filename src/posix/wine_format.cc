// SPDX-License-Identifier: MIT
// A Wine registry file's part of the session: the prefix's server watched,
// the text (or a new file's), each key's scan and its 32-bit view, and the
// Wine units' plans.
#include "wine_format.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "file_system.h"
#include "hive_names.h"
#include "name_limits.h"
#include "registry_api.h"
#include "store_session.h"
#include "text_parts.h"
#include "text_fold.h"
#include "value_type.h"
#include "wine_edit.h"
#include "wine_import_plan.h"
#include "wine_links.h"
#include "wine_scan.h"
#include "wine_server.h"
#include "wine_text.h"

namespace {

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

// Names as the system reads the A calls' UTF-8.
StoreResult ToWinePath(const std::vector<std::string>& names, WinePath* path) {
  path->clear();
  for (const std::string& name : names) {
    path->push_back(Utf8ToUtf16(name));
    if (StoreResult result = CheckNameLength("key", name, path->back().size(), kMaxKeyNameLength);
        !result) {
      return result;
    }
  }
  return Succeeded();
}

class WineFormat {
 public:
  struct Key {
    WinePath path;
    WineScan scan;
  };

  // Holds the prefix's server lock, then reads the file again, so that what
  // is read is what no server changes until the session ends. Every plan
  // needs a key's scan, which waits for the look for a server's process
  // before it gives its result.
  WineFormat(WinePrefix prefix, WineRoot root) : prefix_(std::move(prefix)), root_(root) {}

  StoreResult Start(HiveFile* file) {
    if (StoreResult result = server_->Hold(prefix_.folder()); !result) return result;
    if (StoreResult result = file->Read(); !result) return result;
    // Beside the check where that runs on threads: the look costs about
    // what checking a MiB does (a listing of every process).
    server_->Look(ScanPartCount(file->text().size()) >= 2);
    system_arch_ = prefix_.SystemArch();
    return Succeeded();
  }
  StoreResult TakeText(std::string_view bytes);
  std::string_view Bytes() const { return text_; }
  StoreResult ToKey(const std::vector<std::string>& names, Key* key) const {
    return ToWinePath(names, &key->path);
  }
  StoreResult Scan(Key* key) const;
  StoreResult PlanCreate(const Key& key, bool* created, std::optional<ByteEdit>* edit) const {
    return Plan(key, nullptr, created, edit);
  }
  StoreResult PlanValue(const Key& key, const StoreValue& value,
                        std::optional<ByteEdit>* edit) const;
  StoreResult PlanDeleteValue(const Key& key, std::string_view name,
                              std::optional<ByteEdit>* edit) const {
    const WineName wine_name = Utf8ToUtf16(name);
    if (StoreResult result = CheckNameLength("value", name, wine_name.size(), kMaxValueNameLength);
        !result) {
      return result;
    }
    return Delete(key, &wine_name, edit);
  }
  StoreResult PlanDeleteKey(const Key& key, std::optional<ByteEdit>* edit) const {
    // Through a link the key it leads to goes, also where the key named is
    // the link itself, which stays (measured under Wine 8).
    return Delete(key, nullptr, edit);
  }
  // The whole import planned in one pass, where the model of the file takes
  // it (`*planned`); else the steps are planned one by one, which also give
  // a failure its line.
  void PlanImport(ImportKeyRun keys, ByteEdit* edit, bool* planned) const;
  // The server's lock let go of while an import is planned, once the look
  // for its process is done (a server found is the error), and held again,
  // with a new look, to write.
  StoreResult LetGoOfServer() { return server_->LetGo(); }
  StoreResult HoldServer() { return server_->HoldAgain(); }
  // A user's file in a prefix set up with its system.reg has that file for
  // the machine's keys.
  std::string MachineHivePath() const {
    return root_ == WineRoot::kUser && prefix_.IsUserReg() && prefix_.HasSystemReg()
               ? prefix_.folder() + "/system.reg"
               : std::string();
  }

 private:
  static constexpr int kMaxLinkHops = 16;
  // What a link names the file's root by.
  std::u16string LinkRoot(const WineScan& scan) const;
  StoreResult Plan(const Key& key, const WineValue* value, bool* created,
                   std::optional<ByteEdit>* edit) const;
  StoreResult Delete(const Key& key, const WineName* value_name,
                     std::optional<ByteEdit>* edit) const {
    WinePlan plan;
    if (StoreResult result = PlanWineDeletion(text_, key.scan, key.path, value_name, Now(), &plan);
        !result) {
      return result;
    }
    if (!plan.splices.empty()) *edit = std::move(plan.splices);
    return Succeeded();
  }

  // Moves with the format into its session; the lock is let go with it,
  // after the look that reads it is done.
  std::unique_ptr<WineServerWatch> server_ = std::make_unique<WineServerWatch>();
  WinePrefix prefix_;
  WineRoot root_;
  std::string system_arch_;
  std::string new_text_;  // the text of a file that has none yet
  std::string_view text_;
};

StoreResult WineFormat::TakeText(std::string_view bytes) {
  text_ = bytes;
  if (text_.empty() && root_ == WineRoot::kMachine) {
    return Failure(ERROR_BADDB,
                   "an empty system.reg: the prefix is not set up "
                   "(wineboot sets it up)");
  }
  if (text_.empty()) {
    if (!prefix_.HasSystemReg()) {
      return Failure(ERROR_BADDB,
                     "no user.reg of Wine's and no system.reg beside it: the "
                     "prefix is not set up yet (wineboot sets it up), and a file "
                     "of another architecture than the prefix's would make Wine "
                     "start with an empty HKEY_CURRENT_USER");
    }
    // A system.reg without #arch is a 32-bit prefix's.
    new_text_ = NewWineHiveText(system_arch_.empty() ? "win32" : system_arch_);
    text_ = new_text_;
  }
  return Succeeded();
}

StoreResult WineFormat::Scan(Key* key) const {
  const StoreResult scanned = ScanWineHive(text_, key->path, &key->scan);
  if (StoreResult waited = server_->Wait(); !waited) return waited;
  if (!scanned) return scanned;
  if (StoreResult result = CheckWineRoot(text_, key->scan, root_); !result) return result;
  if (!key->scan.arch.empty() && !system_arch_.empty() && key->scan.arch != system_arch_) {
    return LineError("#arch=" + key->scan.arch +
                         " where the prefix's system.reg "
                         "says #arch=" +
                         system_arch_ +
                         ": Wine refuses the file and "
                         "starts with an empty HKEY_CURRENT_USER",
                     WineLineNumberAt(text_, text_.find("\n#arch=") + 1));
  }
  // In a 64-bit prefix a 32-bit program's view of a key with a Wow6432Node
  // subkey is that subkey (measured: `Software\Vendor\Thing` lands in
  // `Software\Vendor\Wow6432Node\Thing` once that subkey exists). A link
  // key on the way leads to its target, whose own names are not turned
  // (measured: a value into the 32-bit view's Fonts, a link, lands in the
  // 64-bit Fonts).
  const bool turns = key->scan.arch == "win64" || system_arch_ == "win64";
  std::size_t from = 1;
  for (int hops = 0;; ++hops) {
    while (turns) {
      const std::optional<std::size_t> turn = Wow64TurnOf(key->scan, key->path, from);
      if (!turn) break;
      key->path.insert(key->path.begin() + static_cast<std::ptrdiff_t>(*turn), kWow6432Node);
      if (StoreResult result = ScanWineHive(text_, key->path, &key->scan); !result) return result;
      from = *turn + 1;
    }
    std::optional<WineLinkOnPath> link;
    if (StoreResult result = FindWineLinkOnPath(text_, key->path, LinkRoot(key->scan), &link);
        !result) {
      return result;
    }
    if (!link) return Succeeded();
    if (hops == kMaxLinkHops) {
      return Failure(ERROR_BADDB,
                     "links on the way to the key that lead on "
                     "through more than " +
                         std::to_string(kMaxLinkHops) + " links");
    }
    WinePath path = link->target;
    path.insert(path.end(), key->path.begin() + static_cast<std::ptrdiff_t>(link->depth),
                key->path.end());
    from = std::max<std::size_t>(1, link->target.size());
    key->path = std::move(path);
    if (StoreResult result = ScanWineHive(text_, key->path, &key->scan); !result) return result;
    // The shared key's missing subkeys, and the key itself, are the 64-bit
    // Software\Classes' own; turns go on below Classes.
    bool shared = false;
    while (root_ == WineRoot::kMachine && turns && BeginsWithWineSharedClasses(key->path) &&
           (key->path.size() == 3 || key->scan.existing < 4)) {
      key->path.erase(key->path.begin() + 2);
      if (StoreResult result = ScanWineHive(text_, key->path, &key->scan); !result) return result;
      shared = true;
    }
    if (shared) from = 3;
  }
}

std::u16string WineFormat::LinkRoot(const WineScan& scan) const {
  if (root_ == WineRoot::kMachine) return u"\\Registry\\Machine";
  if (!scan.relative_to) return u"";
  // The line's root, unescaped, as the registry names it.
  std::string named = *scan.relative_to;
  for (std::size_t at = named.find("\\\\"); at != std::string::npos; at = named.find("\\\\", at + 1)) {
    named.erase(at, 1);
  }
  if (named.rfind("\\User\\", 0) == 0) named = "REGISTRY" + named;
  return Utf8ToUtf16("\\" + named);
}

// A value's name as the plan compares it, kept in `names`; false for one
// too long. ASCII, as most are, is widened where it is kept.
bool KeepWineValueName(std::string_view utf8, KeptText<char16_t>* names,
                       std::u16string_view* kept) {
  const bool ascii = std::all_of(utf8.begin(), utf8.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) {
    const std::u16string name = Utf8ToUtf16(utf8);
    if (!CheckNameLength("value", utf8, name.size(), kMaxValueNameLength)) return false;
    *kept = names->Keep(name);
    return true;
  }
  if (!CheckNameLength("value", utf8, utf8.size(), kMaxValueNameLength)) return false;
  *kept = names->KeepMade(utf8.size(), [utf8](char16_t* out) {
    for (char c : utf8) *out++ = static_cast<char16_t>(c);
  });
  return true;
}

void WineFormat::PlanImport(ImportKeyRun keys, ByteEdit* edit,
                            bool* planned) const {
  *planned = false;
  // What the lines before the first section say (the header, #arch): the
  // plan's check reads every line after.
  WineScan header;
  const std::size_t first_section = std::min(text_.find("\n["), text_.size());
  if (keys.empty() || !server_->Wait() ||
      !ScanWineHive(text_.substr(0, first_section + 1), {}, &header) ||
      !CheckWineRoot(text_, header, root_) ||
      (!header.arch.empty() && !system_arch_.empty() && header.arch != system_arch_)) {
    return;
  }
  WineImportFile file;
  file.line_end = header.line_end;
  file.turns_32bit_view = header.arch == "win64" || system_arch_ == "win64";
  const bool may_hold_links = MayHoldWineLinks(text_);
  std::vector<WineImportKey> wine_keys(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!ToWinePath(keys[i].names, &wine_keys[i].path)) return;
    wine_keys[i].deleted = keys[i].deleted;
  }
  // Where the file holds links, each key is first taken where the steps
  // would store it, the 32-bit view turned and each link followed on the
  // file as the keys before it leave it; the plan then turns nothing more.
  // A key's deletion that deletes a link or a Wow6432Node key, which
  // changes where the keys after it go, is planned step by step.
  if (may_hold_links) {
    std::vector<WinePath> paths;
    std::vector<bool> deleted;
    for (const WineImportKey& key : wine_keys) {
      paths.push_back(key.path);
      deleted.push_back(key.deleted);
    }
    std::vector<WineKeyReach> reached;
    if (!ResolveWinePaths(text_, LinkRoot(header), file.turns_32bit_view,
                          root_ == WineRoot::kMachine && file.turns_32bit_view, kMaxLinkHops,
                          deleted, &paths, &reached)) {
      return;
    }
    for (std::size_t i = 0; i < wine_keys.size(); ++i) {
      if (wine_keys[i].deleted && reached[i].holds_link_or_turn) {
        return;
      }
      wine_keys[i].path = std::move(paths[i]);
    }
    file.turns_32bit_view = false;
  }
  // The values as the plan takes them, their names kept in blocks (a name
  // costs its units), a large import's in parts on threads.
  std::size_t bytes = 0;
  for (const ImportKey& key : keys) {
    for (const ImportValue& value : key.values) bytes += value.name.size() + value.data.size();
  }
  const std::size_t parts = std::min(ScanPartCount(bytes), keys.size());
  std::vector<KeptText<char16_t>> names(parts);
  std::vector<char> converted(parts, 0);
  RunItemsInParts(keys.size(), parts, [&](std::size_t part, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      wine_keys[i].values.reserve(keys[i].values.size());
      for (const ImportValue& value : keys[i].values) {
        WineImportValue& wine_value = wine_keys[i].values.emplace_back();
        if (!KeepWineValueName(value.name, &names[part], &wine_value.name)) return;
        wine_value.type = value.type;
        wine_value.bytes = value.data;
        wine_value.deleted = value.deleted;
      }
    }
    converted[part] = 1;
  });
  // A name too long is left to the steps, which name its line.
  if (std::find(converted.begin(), converted.end(), 0) != converted.end()) return;
  *planned = PlanWineImport(text_, wine_keys, file, Now(), edit) == ImportPlanned::kPlanned;
}

StoreResult WineFormat::Plan(const Key& key, const WineValue* value, bool* created,
                             std::optional<ByteEdit>* edit) const {
  WinePlan plan;
  if (StoreResult result = PlanWineEdit(text_, key.scan, key.path, value, Now(), &plan); !result) {
    return result;
  }
  if (created != nullptr) *created = plan.created;
  if (!plan.splices.empty()) *edit = std::move(plan.splices);
  return Succeeded();
}

StoreResult WineFormat::PlanValue(const Key& key, const StoreValue& value,
                                  std::optional<ByteEdit>* edit) const {
  WineValue wine_value;
  wine_value.name = Utf8ToUtf16(value.name);
  if (StoreResult result =
          CheckNameLength("value", value.name, wine_value.name.size(), kMaxValueNameLength);
      !result) {
    return result;
  }
  wine_value.type = value.type;
  if (IsStringType(value.type) && !value.wide) {
    const std::u16string text = Utf8ToUtf16(value.data);
    wine_value.bytes = AsBytes(std::u16string_view(text));
  } else {
    wine_value.bytes = std::string(value.data);
  }
  return Plan(key, &wine_value, nullptr, edit);
}

}  // namespace

bool IsWineHive(std::string_view text, const WinePrefix& prefix) {
  if (!text.empty()) return LooksLikeWineHive(text);
  return prefix.IsUserReg() && prefix.IsSetUp();
}

StoreResult OpenWineSession(std::unique_ptr<HiveFile> file, WinePrefix prefix,
                            std::unique_ptr<HiveSession>* session) {
  return StartSession(std::move(file), WineFormat(std::move(prefix), WineRoot::kUser), session);
}

StoreResult OpenWineMachineSession(std::unique_ptr<HiveFile> file, WinePrefix prefix,
                                   std::unique_ptr<HiveSession>* session) {
  return StartSession(std::move(file), WineFormat(std::move(prefix), WineRoot::kMachine), session);
}
