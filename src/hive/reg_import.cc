// SPDX-License-Identifier: MIT
// Reading a file to import. Its lines are those of a hive, read by the
// same reader; what an import adds is the conversion into what a registry
// editor's Unicode calls take, and the refusal of whatever it would not
// store as the file says (other roots, values a deletion leaves keyless).
#include "reg_import.h"

#include <algorithm>
#include <type_traits>

#include "hive_units.h"
#include "reg_header.h"
#include "reg_lines.h"
#include "reg_read.h"
#include "text_fold.h"
#include "text_parts.h"
#include "value_type.h"

namespace {

// Text of the file's units as UTF-16: a byte as the run's ANSI code page
// reads it, as a registry editor reads a REGEDIT4 file.
std::u16string AsUtf16(TextView<char> text) {
  std::u16string units;
  units.reserve(text.size());
  for (char c : text) units.push_back(CodeUnitOf(c));
  return units;
}
std::u16string AsUtf16(TextView<char16_t> text) { return std::u16string(text); }

// Text data as the Unicode calls take it. A REGEDIT4 file's strings, and
// its text types given as bytes, are in the code page (measured under Wine:
// hex(1), hex(2) and hex(7) alike are converted, and a zero unit added
// where the last is none).
template <typename Unit>
std::string AsUnicodeData(const ParsedValue<Unit>& value) {
  if (!IsStringType(value.type)) return value.bytes;
  const std::u16string units = AsUtf16(BytesAsUnits<Unit>(value.bytes));
  return std::string(AsBytes(std::u16string_view(units)));
}

// What follows a value line's name and its `=`, blanks skipped; none where
// there is no `=` after a name. The name is only skipped.
template <typename Unit>
TextView<Unit> DataOf(TextView<Unit> content) {
  TextView<Unit> s = SkipBlanks(content);
  std::size_t at = 0;
  if (!s.empty() && s[0] == '@') {
    at = 1;
  } else {
    for (at = 1; at < s.size() && s[at] != '"'; ++at) {
      if (s[at] == '\\') ++at;
    }
    if (at >= s.size()) return {};
    ++at;
  }
  s = SkipBlanks(s.substr(at));
  if (s.empty() || s[0] != '=') return {};
  return SkipBlanks(s.substr(1));
}

// `"name"=-` or `@=-`: what deletes a value.
template <typename Unit>
bool IsValueDeletion(TextView<Unit> content) {
  const TextView<Unit> s = DataOf(content);
  return !s.empty() && s[0] == '-' && OnlyBlanksOrComment(s.substr(1));
}

// What a multi-byte page's reader refuses, in the run's page.
template <typename Unit>
class ImportReader {
 public:
  // `data_in_code_page`: the text was REGEDIT4 of a page of characters of
  // several bytes, read as UTF-16; its text types given as bytes are bytes of
  // that page still.
  ImportReader(TextView<Unit> text, std::vector<ImportKey>* keys, KeptBytes* held,
               bool data_in_code_page = false)
      : text_(text), keys_(keys), held_(held), data_in_code_page_(data_in_code_page) {}

  StoreResult Run() {
    Text<Unit> line_end;
    std::size_t pos = 0;
    if (StoreResult result = ReadHeader(text_, &line_end, &pos); !result) return result;
    return RunPart(pos, text_.size());
  }

  // The lines from `pos` up to `end`, a line's start (past the header, or
  // a section line's, for a part of a file read in parts).
  StoreResult RunPart(std::size_t pos, std::size_t end) {
    // Looked for line by line only in a file that holds one.
    const bool holds_nul = text_.substr(pos, end - pos).find(Unit(0)) != TextView<Unit>::npos;
    while (pos < end) {
      const PhysicalLine<Unit> line = LineAt(text_, pos);
      std::size_t next = line.next;
      switch (ClassifyLine(line.content)) {
        case LineKind::kNothing:
          break;
        case LineKind::kSection:
          if (StoreResult result = ReadSection(pos, line.content); !result) return result;
          break;
        case LineKind::kValue:
          if (StoreResult result = ReadValue(pos, line.content, &next); !result) return result;
          break;
        case LineKind::kOther:
          if (IsJoinedHeaderLine(line.content)) break;
          return Refuse(pos, "neither a section, a value nor a comment, which a registry "
                             "editor does not import");
      }
      // The reader takes no NUL, but a comment may hold one.
      if (holds_nul &&
          std::char_traits<Unit>::find(text_.data() + pos, next - pos, Unit(0)) != nullptr) {
        return Refuse(pos, kNulReason);
      }
      CountLine(pos, line, next);
      pos = next;
    }
    ReadKeyValues();
    keys_->shrink_to_fit();
    return Succeeded();
  }

  // Lines counted from `pos` on, as the first line: a part's numbers, to
  // which the line ends of the parts before it are added.
  void CountFrom(std::size_t pos) { counted_to_ = pos; }

  // How many line ends the lines read so far hold, up to `end`.
  std::size_t LineEndsUpTo(std::size_t end) { return LineOf(end) - 1; }

 private:
  // A key's values are all read: a large import holds no room to spare.
  void ReadKeyValues() {
    if (!keys_->empty()) keys_->back().values.shrink_to_fit();
  }

  StoreError Refuse(std::size_t offset, std::string reason) {
    return LineErrorAt(text_, offset, std::move(reason));
  }
  // The number of the line holding `offset`, counted as LineErrorAt counts
  // from where the last call stood: offsets only grow, so the whole file is
  // counted once.
  std::size_t LineOf(std::size_t offset) {
    for (; counted_to_ < offset; ++counted_to_) {
      const Unit c = text_[counted_to_];
      if (c == '\n' || (c == '\r' && (counted_to_ + 1 == text_.size() ||
                                        text_[counted_to_ + 1] != '\n'))) {
        ++line_;
      }
    }
    return line_;
  }

  // Where the count stands at the start of a line read whole as one line
  // (most are), the line is counted without looking at its units again.
  void CountLine(std::size_t pos, const PhysicalLine<Unit>& line, std::size_t next) {
    if (counted_to_ == pos && next == line.next && next > pos + line.content.size()) {
      counted_to_ = next;
      ++line_;
    }
  }

  // The names of UTF-16 text, or a refusal of a surrogate without its
  // partner, which no name in UTF-8 holds.
  StoreResult ToUtf8(std::size_t offset, TextView<Unit> text, std::string* utf8) {
    if (Utf16ToUtf8(AsUtf16(text), utf8)) return Succeeded();
    return Refuse(offset, "a name with half of a surrogate pair, which this tool cannot pass on");
  }

  StoreResult ReadSection(std::size_t pos, TextView<Unit> content) {
    TextView<Unit> path;
    ImportSection section;
    if (StoreResult syntax = ParseImportSectionLine(content, &path, &section); !syntax) {
      if (section.other_root.empty()) return Refuse(pos, syntax.error().detail);
      return Refuse(pos, "a key of " + section.other_root + ", which this tool does not import "
                         "(only HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE)");
    }
    const bool deletion = section.deletion;
    ImportKey key;
    key.line = LineOf(pos);
    key.deleted = deletion;
    key.machine = section.machine;
    StoreResult named;
    ForEachKeyName(path, [&](TextView<Unit> name) {
      key.names.emplace_back();
      named = ToUtf8(pos, name, &key.names.back());
      return named.ok();
    });
    if (!named) return named;
    if (deletion && key.names.empty()) {
      // Measured: regedit says it is unable to, and goes on.
      return Refuse(pos, std::string("a deletion of ") +
                             (key.machine ? kMachineRootName : kHiveRootName) +
                             " itself, which a registry editor does not make");
    }
    ReadKeyValues();
    keys_->push_back(std::move(key));
    return Succeeded();
  }

  StoreResult ReadValue(std::size_t pos, TextView<Unit> content, std::size_t* next) {
    if (keys_->empty()) return Refuse(pos, "a value before the first section");
    if (keys_->back().deleted) {
      // Measured: regedit drops it, as it has no key to put it in.
      return Refuse(pos, "a value after a key's deletion, which a registry editor drops");
    }
    if (ReadPlainString(pos, content)) return Succeeded();
    if (IsValueDeletion(content)) return ReadValueDeletion(pos, content);
    ParsedValue<Unit> parsed;
    StoreResult syntax;
    if constexpr (sizeof(Unit) == 2) {
      syntax = data_in_code_page_ ? ParseValueEntryOfEightBitText(text_, pos, &parsed, next)
                                  : ParseValueEntry(text_, pos, &parsed, next);
    } else {
      syntax = ParseValueEntry(text_, pos, &parsed, next);
    }
    if (!syntax) return Refuse(*next, syntax.error().detail);
    ImportValue value;
    value.line = LineOf(pos);
    if (StoreResult result = ToUtf8(pos, parsed.name, &kept_); !result) return result;
    value.name = held_->Keep(kept_);
    value.type = parsed.type;
    const TextView<Unit> data = DataOf(content);
    if (data_in_code_page_ && IsStringType(parsed.type) && !data.empty() && data[0] != '"') {
      if (StoreResult result = CodePageData(pos, parsed.bytes, &kept_); !result) return result;
      value.data = held_->Keep(kept_);
    } else {
      value.data = held_->Keep(AsUnicodeData(parsed));
    }
    keys_->back().values.push_back(value);
    return Succeeded();
  }

  // A plain string entry (SplitPlainStringEntry) of printable ASCII, which
  // every ANSI page reads as ASCII: most of what an export holds, read here
  // without the full reader's copies, to what it gives; false for any other
  // line.
  bool ReadPlainString(std::size_t pos, TextView<Unit> content) {
    TextView<Unit> name, data;
    if (!SplitPlainStringEntry(content, &name, &data)) return false;
    const auto ascii = [](TextView<Unit> text) {
      return std::all_of(text.begin(), text.end(), [](Unit unit) {
        return static_cast<std::make_unsigned_t<Unit>>(unit) <= 0x7e;
      });
    };
    if (!ascii(name) || !ascii(data)) return false;
    ImportValue value;
    value.line = LineOf(pos);
    value.type = kTypeString;
    // Made where they are kept, through a pointer: a string's push_back is
    // a call a unit.
    value.name = held_->KeepMade(name.size(), [name](char* out) {
      for (const Unit unit : name) *out++ = static_cast<char>(unit);
    });
    // UTF-16 LE with its terminating zero.
    value.data = held_->KeepMade(2 * data.size() + 2, [data](char* out) {
      for (const Unit unit : data) {
        *out++ = static_cast<char>(unit);
        *out++ = '\0';
      }
      *out++ = '\0';
      *out = '\0';
    });
    keys_->back().values.push_back(value);
    return true;
  }

  // `"name"=-` or `@=-`, its name read as a value line's is.
  StoreResult ReadValueDeletion(std::size_t pos, TextView<Unit> content) {
    Text<Unit> name;
    if (StoreResult syntax = ParseValueDeletionName(content, &name); !syntax) {
      return Refuse(pos, syntax.error().detail);
    }
    ImportValue value;
    value.line = LineOf(pos);
    value.deleted = true;
    if (StoreResult result = ToUtf8(pos, TextView<Unit>(name), &kept_); !result) return result;
    value.name = held_->Keep(kept_);
    keys_->back().values.push_back(value);
    return Succeeded();
  }

  // Text data given as bytes of the page (with the zero byte the reader
  // adds where the last is none, as for any REGEDIT4 file), as the Unicode
  // calls take it.
  StoreResult CodePageData(std::size_t pos, std::string_view bytes, std::string* data) {
    std::u16string units;
    std::size_t bad_at = 0;
    if (!MultiByteToUtf16(AnsiCodePage(), bytes, &units, &bad_at)) {
      return Refuse(pos, "text data of bytes that code page " + std::to_string(AnsiCodePage()) +
                             " does not read as characters " + WhatIsNoCharacter());
    }
    *data = std::string(AsBytes(std::u16string_view(units)));
    return Succeeded();
  }

  TextView<Unit> text_;
  std::vector<ImportKey>* keys_;
  KeptBytes* held_;
  std::string kept_;  // a name or data on its way into held_
  bool data_in_code_page_ = false;
  std::size_t counted_to_ = 0;
  std::size_t line_ = 1;
};

// A large file read in parts on threads beside one another, each part
// after the first from a line that starts with `[`; its keys then in
// order, their lines counted on from the parts before. False where a part
// is refused (the file is then read in one pass, which names the line
// exactly as ever).
template <typename Unit>
bool ReadInParts(TextView<Unit> text, std::size_t parts_wanted, ImportPartRunner run_parts,
                 std::vector<ImportKey>* keys, KeptBytes* held) {
  Text<Unit> line_end;
  std::size_t body = 0;
  if (!ReadHeader(text, &line_end, &body)) return false;
  const std::vector<TextPartSpan> spans = SplitAtSectionLines<Unit>(text, body, parts_wanted);
  struct Part {
    std::vector<ImportKey> keys;
    KeptBytes held;
    std::size_t line_ends = 0;
    bool read = false;
  };
  std::vector<Part> parts(spans.size());
  run_parts(spans.size(), [&](std::size_t i) {
    Part& part = parts[i];
    ImportReader<Unit> reader(text, &part.keys, &part.held);
    // The first part's count starts at the file's first line.
    if (i > 0) reader.CountFrom(spans[i].begin);
    part.read = reader.RunPart(spans[i].begin, spans[i].end).ok();
    part.line_ends = reader.LineEndsUpTo(spans[i].end);
  });
  std::size_t count = 0;
  for (const Part& part : parts) {
    if (!part.read) return false;
    count += part.keys.size();
  }
  keys->reserve(count);
  std::size_t lines_before = 0;
  for (Part& part : parts) {
    for (ImportKey& key : part.keys) {
      key.line += lines_before;
      for (ImportValue& value : key.values) value.line += lines_before;
      keys->push_back(std::move(key));
    }
    held->Adopt(std::move(part.held));
    lines_before += part.line_ends;
  }
  return true;
}

// `parts` above one: read so by `run_parts`.
template <typename Unit>
StoreResult ReadUnits(std::string_view bytes, std::size_t parts, ImportPartRunner run_parts,
                      std::vector<ImportKey>* keys, KeptBytes* held) {
  TextView<Unit> text;
  if (StoreResult result = HiveUnitsOf(bytes, &text); !result) return result;
  if constexpr (sizeof(Unit) == 1) {
    if (StoreResult result = CheckEightBitBytes(text); !result) return result;
  }
  if (parts > 1) {
    if (ReadInParts(text, parts, run_parts, keys, held)) return Succeeded();
    keys->clear();
  }
  return ImportReader<Unit>(text, keys, held).Run();
}

}  // namespace

// REGEDIT4 in a page of characters of several bytes, read as a registry
// editor reads it: the whole file as UTF-16 first (a second byte may be a
// backslash, a bracket or a quote of the grammar), then its lines. A byte
// that is no character of the page refuses the file at its line; a file in
// no form a registry editor reads, as 8-bit text is.
StoreResult ReadMultiByte(std::string_view bytes, std::vector<ImportKey>* keys, KeptBytes* held) {
  Text<char32_t> characters;
  if (StoreResult result = ReadAsCharacters(bytes, &characters, nullptr); !result) return result;
  // As the UTF-16 form of the same header, which its lines are read in.
  std::u16string text = u"\uFEFF";
  text.append(characters.begin(), characters.end());
  return ImportReader<char16_t>(text, keys, held, true).Run();
}

StoreResult ReadImportFile(std::string_view bytes, std::vector<ImportKey>* keys, KeptBytes* held) {
  return ReadImportFileInParts(bytes, 1, nullptr, keys, held);
}

StoreResult ReadImportFileInParts(std::string_view bytes, std::size_t parts,
                                  ImportPartRunner run_parts, std::vector<ImportKey>* keys,
                                  KeptBytes* held) {
  keys->clear();
  if (run_parts == nullptr) parts = 1;
  StoreResult read;
  if (EncodingOf(bytes) == HiveEncoding::kUtf16) {
    read = ReadUnits<char16_t>(bytes, parts, run_parts, keys, held);
  } else if (IsMultiByteCodePageRead(AnsiCodePage())) {
    read = ReadMultiByte(bytes, keys, held);
  } else {
    read = ReadUnits<char>(bytes, parts, run_parts, keys, held);
  }
  if (!read) keys->clear();
  return read;
}
