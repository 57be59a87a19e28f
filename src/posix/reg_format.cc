// SPDX-License-Identifier: MIT
// The `.reg` hive's part of the session: its text in the hive's units, the
// names and values as the A calls give them converted into those units,
// and the text model's scan and plans.
#include "reg_format.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "hive_edit.h"
#include "hive_names.h"
#include "hive_scan.h"
#include "hive_units.h"
#include "key_match.h"
#include "reg_header.h"
#include "reg_import.h"
#include "reg_import_plan.h"
#include "reg_lines.h"
#include "reg_read.h"
#include "registry_api.h"
#include "store_session.h"
#include "text_fold.h"
#include "text_parts.h"
#include "value_type.h"

namespace {

template <typename Unit>
class RegFormat {
 public:
  struct Key {
    std::vector<Text<Unit>> names;
    KeyScan<Unit> scan;
  };
  explicit RegFormat(std::string path) : path_(std::move(path)) {}

  StoreResult Start(HiveFile* /*file*/) { return Succeeded(); }
  StoreResult TakeText(std::string_view bytes);
  StoreResult ToKey(const std::vector<std::string>& names, Key* key) const {
    return ToHiveKeyNames(names, path_, &key->names);
  }
  StoreResult Scan(Key* key) const { return ScanHive<Unit>(text_, key->names, &key->scan); }
  std::string_view Bytes() const {
    if constexpr (kReadAsCharacters) {
      return file_bytes_;
    } else {
      return AsBytes(text_);
    }
  }
  StoreResult PlanCreate(const Key& key, bool* created, std::optional<ByteEdit>* edit) const {
    KeyPlan<Unit> plan = PlanCreateKey<Unit>(text_, key.scan, key.names);
    *created = plan.created;
    return AsByteEdit(plan.splice, edit);
  }
  StoreResult PlanValue(const Key& key, const StoreValue& value,
                        std::optional<ByteEdit>* edit) const;
  StoreResult PlanDeleteValue(const Key& key, std::string_view name,
                              std::optional<ByteEdit>* edit) const {
    Text<Unit> hive_name;
    std::optional<HiveSplice<Unit>> splice;
    if (StoreResult result = ToHiveValueName(name, path_, &hive_name); !result) return result;
    if (StoreResult result = ::PlanDeleteValue<Unit>(text_, key.scan, hive_name, &splice);
        !result) {
      return result;
    }
    return AsByteEdit(splice, edit);
  }
  StoreResult PlanDeleteKey(const Key& key, std::optional<ByteEdit>* edit) const {
    std::vector<HiveSplice<Unit>> splices;
    if (StoreResult result = ::PlanDeleteKey<Unit>(text_, key.names, &splices); !result) {
      return result;
    }
    if (splices.empty()) return Succeeded();
    ByteEdit& bytes = edit->emplace();
    for (const HiveSplice<Unit>& splice : splices) {
      if (StoreResult result = AsByteSplice(splice, &bytes.emplace_back()); !result) return result;
    }
    return Succeeded();
  }
  // A run of the import planned in one pass, where the model of the hive
  // takes it (`*planned`); else the steps are planned one by one, which
  // also give a failure its line.
  void PlanImport(ImportKeyRun keys, ByteEdit* edit, bool* planned) const;
  // No server is to be held.
  StoreResult LetGoOfServer() { return Succeeded(); }
  StoreResult HoldServer() { return Succeeded(); }
  // The own hive holds no machine's keys.
  std::string MachineHivePath() const { return std::string(); }
 private:
  static constexpr bool kReadAsCharacters = std::is_same_v<Unit, char32_t>;

  // A splice of the text in its units as one of its bytes: read as
  // characters, from the offsets of their bytes, what it inserts in the
  // page's bytes.
  StoreResult AsByteSplice(const HiveSplice<Unit>& splice, HiveSplice<char>* bytes) const {
    if constexpr (kReadAsCharacters) {
      bytes->offset = offsets_[splice.offset];
      bytes->erase = offsets_[splice.offset + splice.erase] - bytes->offset;
      bytes->insert.clear();
      // All it inserts was converted from the page or checked against it.
      if (!AppendTextData(TextView<Unit>(splice.insert), &bytes->insert)) {
        return Failure(ERROR_NO_UNICODE_TRANSLATION, path_ + ": a line the code page cannot hold");
      }
    } else {
      bytes->offset = splice.offset * sizeof(Unit);
      bytes->erase = splice.erase * sizeof(Unit);
      bytes->insert = std::string(AsBytes(TextView<Unit>(splice.insert)));
    }
    return Succeeded();
  }
  // All of `*splices` as splices of the bytes, or none. A hive of bytes
  // takes them as they are: a large import's text is not copied.
  StoreResult AsByteSplices(std::vector<HiveSplice<Unit>>* splices, ByteEdit* edit) const {
    if constexpr (std::is_same_v<Unit, char>) {
      *edit = std::move(*splices);
    } else {
      edit->clear();
      for (const HiveSplice<Unit>& splice : *splices) {
        if (StoreResult result = AsByteSplice(splice, &edit->emplace_back()); !result) {
          edit->clear();
          return result;
        }
      }
    }
    return Succeeded();
  }
  StoreResult AsByteEdit(const std::optional<HiveSplice<Unit>>& splice,
                         std::optional<ByteEdit>* edit) const {
    edit->reset();
    if (!splice) return Succeeded();
    return AsByteSplice(*splice, &edit->emplace().emplace_back());
  }

  std::string path_;
  // The text of the file as last taken.
  TextView<Unit> text_;
  // Read as characters: the file's bytes, its characters, and where each
  // character's bytes begin.
  std::string_view file_bytes_;
  Text<Unit> characters_;
  std::vector<std::uint32_t> offsets_;
};

template <typename Unit>
StoreResult RegFormat<Unit>::TakeText(std::string_view bytes) {
  // An empty file (what mktemp makes) holds nothing yet, as no file does;
  // its first write makes it a new hive, which keeps the file's mode.
  if (bytes.empty()) bytes = AsBytes(NewHiveText());
  if constexpr (kReadAsCharacters) {
    file_bytes_ = bytes;
    if (StoreResult result = ReadAsCharacters(bytes, &characters_, &offsets_); !result) {
      return result;
    }
    text_ = characters_;
  } else {
    if (StoreResult result = HiveUnitsOf(bytes, &text_); !result) return result;
    if constexpr (sizeof(Unit) == 1) {
      if (StoreResult result = CheckEightBitBytes(text_); !result) return result;
    }
  }
  return Succeeded();
}

// Text data in the hive's units: from UTF-8 as the A call converts it, from
// UTF-16 as the Unicode call does.
template <typename Unit>
StoreResult ToHiveData(const StoreValue& value, const std::string& path, Text<Unit>* text) {
  const TextOf what{"the data of ", value.name};
  if (!value.wide) return ToHiveText(what, value.data, path, text);
  const std::u16string_view units = BytesAsUnits<char16_t>(value.data);
  if constexpr (std::is_same_v<Unit, char16_t>) {
    *text = Text<Unit>(units);
    return Succeeded();
  } else {
    // A page of single bytes holds ASCII as it is (Utf8ToAnsi): most of a
    // large import, converted without the UTF-8 between.
    if (std::is_same_v<Unit, char> &&
        std::all_of(units.begin(), units.end(), [](char16_t unit) { return unit < 0x80; })) {
      text->assign(units.begin(), units.end());
      return Succeeded();
    }
    std::string utf8;
    if (!Utf16ToUtf8(units, &utf8)) {
      return Failure(ERROR_NO_UNICODE_TRANSLATION,
                     path +
                         " is 8-bit text, which cannot hold half of a "
                         "surrogate pair, in " +
                         std::string(what.kind) + Quoted(what.name));
    }
    return ToHiveText(what, utf8, path, text);
  }
}

template <typename Unit>
StoreResult RegFormat<Unit>::PlanValue(const Key& key, const StoreValue& value,
                                       std::optional<ByteEdit>* edit) const {
  Text<Unit> name, text;
  if (StoreResult result = ToHiveValueName(value.name, path_, &name); !result) return result;
  const bool is_text = IsStringType(value.type);
  if (is_text) {
    if (StoreResult result = ToHiveData(value, path_, &text); !result) return result;
  }
  std::string data;
  if (is_text && !AppendTextData(TextView<Unit>(text), &data)) {
    return Failure(ERROR_NO_UNICODE_TRANSLATION,
                   path_ + ": the data of " + Quoted(value.name) + " the code page cannot hold");
  }
  HiveValue<Unit> hive_value;
  hive_value.name = name;
  hive_value.type = value.type;
  hive_value.bytes = is_text ? std::string_view(data) : std::string_view(value.data);
  std::optional<HiveSplice<Unit>> splice;
  if (StoreResult result = PlanSetValue<Unit>(text_, key.scan, key.names, hive_value, &splice);
      !result) {
    return result;
  }
  return AsByteEdit(splice, edit);
}

template <typename Unit>
void RegFormat<Unit>::PlanImport(ImportKeyRun keys, ByteEdit* edit,
                                 bool* planned) const {
  *planned = false;
  Text<Unit> line_end;
  std::size_t body = 0;
  if (keys.empty() || !ReadHeader(text_, &line_end, &body)) return;
  // A run of keys' deletions alone is one pass of its own; a run that
  // stores and deletes values is the model's; a key's deletion among them
  // is planned step by step.
  if (std::all_of(keys.begin(), keys.end(), [](const ImportKey& key) { return key.deleted; })) {
    std::vector<std::vector<Text<Unit>>> deleted(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (!ToHiveKeyNames(keys[i].names, path_, &deleted[i])) return;
    }
    std::vector<HiveSplice<Unit>> splices;
    if (!PlanDeleteKeys<Unit>(text_, deleted, &splices) || !AsByteSplices(&splices, edit)) {
      return;
    }
    *planned = true;
    return;
  }
  if (std::any_of(keys.begin(), keys.end(), [](const ImportKey& key) { return key.deleted; })) {
    return;
  }
  std::vector<RegImportKey<Unit>> hive_keys(keys.size());
  // Text data converted into the hive's units (the rest is the import's),
  // and the values' names in the hive's units, kept in blocks (a name
  // costs its units); a large import's in parts on threads.
  std::size_t bytes = 0;
  for (const ImportKey& key : keys) {
    for (const ImportValue& value : key.values) bytes += value.name.size() + value.data.size();
  }
  const std::size_t parts = std::min(ScanPartCount(bytes), keys.size());
  std::vector<KeptBytes> converted(parts);
  std::vector<KeptText<Unit>> names(parts);
  std::vector<char> made(parts, 0);
  RunItemsInParts(keys.size(), parts, [&](std::size_t part, std::size_t begin, std::size_t end) {
    Text<Unit> name, text;  // room reused from value to value
    std::string data;
    for (std::size_t i = begin; i < end; ++i) {
      if (!ToHiveKeyNames(keys[i].names, path_, &hive_keys[i].names)) return;
      hive_keys[i].values.reserve(keys[i].values.size());
      for (const ImportValue& value : keys[i].values) {
        RegImportValue<Unit>& hive_value = hive_keys[i].values.emplace_back();
        if (!ToHiveValueName(value.name, path_, &name)) return;
        hive_value.name = names[part].Keep(name);
        hive_value.type = value.type;
        hive_value.deleted = value.deleted;
        if (value.deleted) continue;
        if (IsStringType(value.type) && kDataUnitSize<Unit> == 1) {
          data.clear();
          if (!ToHiveData(StoreValue{value.name, value.type, value.data, true}, path_, &text) ||
              !AppendTextData(TextView<Unit>(text), &data)) {
            return;
          }
          hive_value.bytes = converted[part].Keep(data);
        } else {
          hive_value.bytes = value.data;
        }
      }
    }
    made[part] = 1;
  });
  // What cannot be converted is left to the steps, which name it.
  if (std::find(made.begin(), made.end(), 0) != made.end()) return;
  std::vector<HiveSplice<Unit>> unit_splices;
  if (PlanRegImport<Unit>(text_, hive_keys, line_end, &unit_splices) != ImportPlanned::kPlanned ||
      !AsByteSplices(&unit_splices, edit)) {
    return;
  }
  *planned = true;
}

}  // namespace

StoreResult OpenRegSession(std::unique_ptr<HiveFile> file, std::unique_ptr<HiveSession>* session) {
  const std::string_view bytes = file->text();
  std::string path = file->path();
  if (!bytes.empty() && EncodingOf(bytes) == HiveEncoding::kEightBit) {
    if (IsMultiByteCodePageRead(AnsiCodePage())) {
      return StartSession(std::move(file), RegFormat<char32_t>(std::move(path)), session);
    }
    return StartSession(std::move(file), RegFormat<char>(std::move(path)), session);
  }
  return StartSession(std::move(file), RegFormat<char16_t>(std::move(path)), session);
}
