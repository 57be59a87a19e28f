// SPDX-License-Identifier: MIT
// The reader. Each data form has a reader of its own; one template serves
// both the parse, which keeps what it reads, and the check of every line,
// which keeps nothing.
#include "reg_read.h"

#include <algorithm>
#include <type_traits>

#include "hex_digits.h"
#include "plain_text_scan.h"
#include "reg_lines.h"
#include "value_type.h"

namespace {

// What a check reads text and bytes into: nothing at all.
template <typename Unit>
struct Discarded {
  void clear() {}
  void push_back(Unit) {}
  void append(const Unit*, std::size_t) {}
  void append(std::size_t, Unit) {}
  bool empty() const { return true; }
};

// The value a check reads: the same members as ParsedValue, holding nothing.
template <typename Unit>
struct CheckedValue {
  Discarded<Unit> name;
  std::uint32_t type = 0;
  Discarded<char> bytes;
};

// Where reading an entry stands: the physical line and the position in it,
// in the whole text (hex data goes on over further lines).
template <typename Unit>
struct EntryCursor {
  TextView<Unit> text;
  PhysicalLine<Unit> line;
  std::size_t pos = 0;

  TextView<Unit> content() const { return line.content; }
  bool AtLineEnd() const { return pos == line.content.size(); }
  Unit Here() const { return line.content[pos]; }
  void SkipBlanks() {
    while (pos < line.content.size() && IsBlank(line.content[pos])) ++pos;
  }
  // Nothing but blanks and a comment from here to the end of the line.
  bool OnlyCommentLeft() const { return OnlyBlanksOrComment(line.content.substr(pos)); }
};

// How an entry ended: where the next line begins, and where a backslash
// stands whose continuation the end of the file cut (npos for none).
struct EntryEnd {
  std::size_t next = 0;
  std::size_t dangling = std::string::npos;
};

// Reads a quoted string whose opening quote is at s[*pos] into `out`. The
// escapes are those a registry editor reads in both formats: \\, \", \n
// and \r.
template <typename Unit, typename Out>
StoreResult ReadQuoted(TextView<Unit> s, std::size_t* pos, Out* out) {
  const Unit* p = s.data() + *pos + 1;
  const Unit* end = s.data() + s.size();
  out->clear();
  for (;;) {
    const Unit* stop = FindSpecial(p, end);
    out->append(p, static_cast<std::size_t>(stop - p));
    if (stop == end || *stop == '\n') return LineError("unterminated quoted string");
    if (*stop == '"') {
      *pos = static_cast<std::size_t>(stop + 1 - s.data());
      return Succeeded();
    }
    if (*stop != '\\') {  // another control character: text like any other
      out->push_back(*stop);
      p = stop + 1;
      continue;
    }
    const Unit escaped = stop + 1 == end ? Unit(0) : stop[1];
    Unit meant = 0;
    switch (escaped) {
      case '\\': case '"': meant = escaped; break;
      case 'n': meant = '\n'; break;
      case 'r': meant = '\r'; break;
      default:
        return LineError("invalid escape in a quoted string");
    }
    out->push_back(meant);
    p = stop + 2;
  }
}

// Reads 1 to 8 hex digits at s[*pos] into *number.
template <typename Unit>
bool ReadHexNumber(TextView<Unit> s, std::size_t* pos, std::uint32_t* number) {
  std::size_t i = *pos;
  std::uint32_t n = 0;
  while (i < s.size() && i - *pos < 8 && HexDigitOf(s[i]) >= 0) {
    n = n * 16 + static_cast<std::uint32_t>(HexDigitOf(s[i]));
    ++i;
  }
  if (i == *pos || (i < s.size() && HexDigitOf(s[i]) >= 0)) return false;
  *number = n;
  *pos = i;
  return true;
}

// The name and the `=` after it: `@`, or a quoted string (`""` is the
// default value too). Leaves the cursor on the data.
template <typename Unit, typename Value>
StoreResult ReadValueName(EntryCursor<Unit>* at, Value* value) {
  at->SkipBlanks();
  if (!at->AtLineEnd() && at->Here() == '@') {
    value->name.clear();
    ++at->pos;
  } else if (!at->AtLineEnd() && at->Here() == '"') {
    if (StoreResult result = ReadQuoted(at->content(), &at->pos, &value->name); !result) {
      return result;
    }
  } else {
    return LineError("not a value entry");
  }
  at->SkipBlanks();
  if (at->AtLineEnd() || at->Here() != '=') {
    return LineError("missing = after the value name");
  }
  ++at->pos;
  at->SkipBlanks();
  return Succeeded();
}

// `"text"`: a string, stored with its terminating zero unit.
template <typename Unit, typename Value>
StoreResult ReadStringData(EntryCursor<Unit> at, Value* value, EntryEnd* end) {
  if constexpr (std::is_same_v<Value, ParsedValue<Unit>>) {
    Text<Unit> text;
    if (StoreResult result = ReadQuoted(at.content(), &at.pos, &text); !result) return result;
    if (!AppendTextData(TextView<Unit>(text), &value->bytes)) {
      return LineError("a string this locale's code page cannot hold");
    }
    value->bytes.append(kDataUnitSize<Unit>, '\0');
  } else {
    Discarded<Unit> text;
    if (StoreResult result = ReadQuoted(at.content(), &at.pos, &text); !result) return result;
  }
  if (!at.OnlyCommentLeft()) return LineError("text after a quoted string");
  value->type = kTypeString;
  end->next = at.line.next;
  return Succeeded();
}

// `dword:` and 1 to 8 digits.
template <typename Unit, typename Value>
StoreResult ReadDwordData(EntryCursor<Unit> at, Value* value, EntryEnd* end) {
  at.pos += 6;
  at.SkipBlanks();
  std::uint32_t n = 0;
  if (!ReadHexNumber(at.content(), &at.pos, &n) || !at.OnlyCommentLeft()) {
    return LineError("bad dword data");
  }
  value->type = kTypeDword;
  for (int i = 0; i < 4; ++i) value->bytes.push_back(static_cast<char>(n >> (8 * i)));
  end->next = at.line.next;
  return Succeeded();
}

// Moves past a backslash that continues hex data, to the next line that
// is not skipped. False when the end of the file ends the data there.
template <typename Unit>
bool ContinueHexData(EntryCursor<Unit>* at, EntryEnd* end) {
  const std::size_t backslash =
      static_cast<std::size_t>(at->content().data() + at->pos - at->text.data());
  do {
    if (at->line.next >= at->text.size()) {
      end->dangling = backslash;
      end->next = at->text.size();
      return false;
    }
    end->next = at->line.next;  // a failure from here on is on the next line
    at->line = LineAt(at->text, at->line.next);
  } while (OnlyBlanksOrComment(at->line.content));
  at->pos = 0;
  at->SkipBlanks();
  return true;
}

// The comma-separated bytes of hex data from the cursor, counted in
// `*count`; blanks may follow a comma, and a comment the data. A backslash
// after a comma, or before the first byte, continues the data on the next
// line that is not skipped; the end of the file ends it there.
template <typename Unit, typename Bytes>
StoreResult ReadHexBytes(EntryCursor<Unit> at, Bytes* bytes, std::size_t* count, EntryEnd* end) {
  *count = 0;
  auto at_end = [&] { return at.AtLineEnd() || at.Here() == ';'; };
  at.SkipBlanks();
  // The first byte may come on the next line, as after a comma.
  if (!at.AtLineEnd() && at.Here() == '\\') {
    if (!OnlyBlanksOrComment(at.content().substr(at.pos + 1))) {
      return LineError("text after a backslash in hex data");
    }
    if (!ContinueHexData(&at, end)) return Succeeded();
  }
  if (at_end()) {
    end->next = at.line.next;
    return Succeeded();
  }
  for (;;) {
    const int high = at.AtLineEnd() ? -1 : HexDigitOf(at.Here());
    if (high < 0) return LineError("bad hex byte");
    ++at.pos;
    int byte = high;
    if (!at.AtLineEnd() && HexDigitOf(at.Here()) >= 0) {
      byte = byte * 16 + HexDigitOf(at.Here());
      ++at.pos;
    }
    bytes->push_back(static_cast<char>(byte));
    ++*count;
    if (at.AtLineEnd() || at.Here() != ',') {
      at.SkipBlanks();
      if (at_end()) {
        end->next = at.line.next;
        return Succeeded();
      }
      return LineError(at.Here() == ',' ? "blank before a comma in hex data (a registry "
                                          "editor drops the value)"
                                        : "bad hex byte");
    }
    ++at.pos;
    at.SkipBlanks();
    if (at_end()) {  // a final comma
      end->next = at.line.next;
      return Succeeded();
    }
    if (at.Here() != '\\') continue;
    if (!OnlyBlanksOrComment(at.content().substr(at.pos + 1))) {
      return LineError("text after a backslash in hex data");
    }
    if (!ContinueHexData(&at, end)) return Succeeded();
  }
}

// Text given as bytes: whole units, ending in a zero unit, which a registry
// editor adds where it is missing. Odd bytes in UTF-16 text it reads past
// the data, so they are refused.
template <typename Unit, typename Bytes>
StoreResult EndTextBytes(std::size_t count, Bytes* bytes) {
  if (count % kDataUnitSize<Unit> != 0) {
    return LineError("text as bytes of an odd length (a registry editor reads past its end)");
  }
  if constexpr (std::is_same_v<Bytes, std::string>) {
    if (!bytes->empty() && !EndsInZeroUnit<Unit>(*bytes)) bytes->append(kDataUnitSize<Unit>, '\0');
  }
  return Succeeded();
}

// `hex:` or `hex(N):` and bytes.
template <typename TextUnit, typename Unit, typename Value>
StoreResult ReadHexData(EntryCursor<Unit> at, std::size_t begin, Value* value, EntryEnd* end) {
  const TextView<Unit> s = at.content();
  std::uint32_t type = kTypeBinary;
  at.pos += 3;
  if (!at.AtLineEnd() && at.Here() == '(') {
    ++at.pos;
    if (!ReadHexNumber(s, &at.pos, &type) || at.AtLineEnd() || at.Here() != ')') {
      return LineError("bad hex type");
    }
    ++at.pos;
  }
  if (at.AtLineEnd() || at.Here() != ':') return LineError("missing : after hex");
  ++at.pos;
  value->type = type;
  std::size_t count = 0;
  if (StoreResult result = ReadHexBytes(at, &value->bytes, &count, end); !result) return result;
  if (IsStringType(type)) {
    if (StoreResult result = EndTextBytes<TextUnit>(count, &value->bytes); !result) {
      end->next = begin;
      return result;
    }
  }
  return Succeeded();
}

// A plain string entry (SplitPlainStringEntry) as ReadStringData reads
// it, without its copies.
template <typename Unit>
bool ReadPlainString(const EntryCursor<Unit>& at, ParsedValue<Unit>* value, EntryEnd* end) {
  TextView<Unit> name, data;
  if (!SplitPlainStringEntry(at.content(), &name, &data)) return false;
  value->name.assign(name);
  value->bytes.assign(AsBytes(data));
  value->bytes.append(kDataUnitSize<Unit>, '\0');
  value->type = kTypeString;
  end->next = at.line.next;
  return true;
}

// ParseValueEntry for either kind of value; text given as bytes is of
// `TextUnit`s.
template <typename Unit, typename Value, typename TextUnit = Unit>
StoreResult ReadValueEntry(TextView<Unit> text, std::size_t begin, Value* value, EntryEnd* end) {
  end->next = begin;
  EntryCursor<Unit> at{text, LineAt(text, begin), 0};
  // Text of characters read first is converted into the page: not here.
  if constexpr (std::is_same_v<Value, ParsedValue<Unit>> && !std::is_same_v<Unit, char32_t>) {
    if (ReadPlainString(at, value, end)) return Succeeded();
  }
  if (StoreResult result = ReadValueName(&at, value); !result) return result;
  value->bytes.clear();
  const TextView<Unit> data = at.content().substr(at.pos);
  if (!data.empty() && data[0] == '"') return ReadStringData(at, value, end);
  // Only lower-case type tags: a registry editor drops a value tagged
  // DWORD: or Hex:.
  if ((StartsWithFolded(data, "dword:") && !StartsWithExactly(data, "dword:")) ||
      (StartsWithFolded(data, "hex") && !StartsWithExactly(data, "hex"))) {
    return LineError("type tag not in lower case (a registry editor drops the value)");
  }
  if (StartsWithExactly(data, "dword:")) return ReadDwordData(at, value, end);
  if (StartsWithExactly(data, "hex")) return ReadHexData<TextUnit>(at, begin, value, end);
  if (IsAscii(data, "-")) {
    return LineError("value deletion (\"name\"=-), which a stored hive never holds");
  }
  return LineError("unknown value data");
}

}  // namespace

template <typename Unit>
bool SplitPlainStringEntry(TextView<Unit> content, TextView<Unit>* name, TextView<Unit>* data) {
  const auto plain_end = [content](std::size_t from) {
    while (from < content.size() &&
           static_cast<std::make_unsigned_t<Unit>>(content[from]) >= 0x20 &&
           content[from] != '"' && content[from] != '\\') {
      ++from;
    }
    return from;
  };
  if (content.empty() || content[0] != '"') return false;
  const std::size_t name_end = plain_end(1);
  if (content.size() < name_end + 3 || content[name_end] != '"' ||
      content[name_end + 1] != '=' || content[name_end + 2] != '"') {
    return false;
  }
  const std::size_t data_end = plain_end(name_end + 3);
  if (data_end + 1 != content.size() || content[data_end] != '"') return false;
  *name = content.substr(1, name_end - 1);
  *data = content.substr(name_end + 3, data_end - name_end - 3);
  return true;
}

template <typename Unit>
StoreResult ParseValueEntry(TextView<Unit> text, std::size_t begin, ParsedValue<Unit>* value,
                            std::size_t* end) {
  EntryEnd ended;
  StoreResult result = ReadValueEntry(text, begin, value, &ended);
  *end = ended.next;
  return result;
}

template <typename Unit>
StoreResult ParseValueEntryOfEightBitText(TextView<Unit> text, std::size_t begin,
                                          ParsedValue<Unit>* value, std::size_t* end) {
  EntryEnd ended;
  StoreResult result = ReadValueEntry<Unit, ParsedValue<Unit>, char>(text, begin, value, &ended);
  *end = ended.next;
  return result;
}

template <typename Unit>
StoreResult CheckValueEntry(TextView<Unit> text, std::size_t begin, std::size_t* end) {
  CheckedValue<Unit> value;
  EntryEnd ended;
  StoreResult result = ReadValueEntry(text, begin, &value, &ended);
  *end = ended.next;
  return result;
}

template <typename Unit>
StoreResult ParseValueDeletionName(TextView<Unit> content, Text<Unit>* name) {
  struct Named {
    Text<Unit> name;
  } value;
  EntryCursor<Unit> at{content, PhysicalLine<Unit>{content, content.size()}, 0};
  if (StoreResult result = ReadValueName(&at, &value); !result) return result;
  *name = std::move(value.name);
  return Succeeded();
}

template <typename Unit>
std::size_t DanglingContinuation(TextView<Unit> text, std::size_t begin) {
  CheckedValue<Unit> value;
  EntryEnd ended;
  return ReadValueEntry(text, begin, &value, &ended) ? ended.dangling : TextView<Unit>::npos;
}

template <typename Unit>
StoreResult ParseSectionLine(TextView<Unit> content, TextView<Unit>* path) {
  ImportSection section;
  if (StoreResult result = ParseImportSectionLine(content, path, &section); !result) return result;
  if (section.machine) return LineError("section outside HKEY_CURRENT_USER");
  if (section.deletion) {
    return LineError("key deletion ([-...]), which a stored hive never holds");
  }
  return Succeeded();
}

namespace {

// Whether `s` begins with the root `root`, as a whole name: as written
// nearly always; any other spelling of the root is compared without case.
template <typename Unit>
bool StartsWithRoot(TextView<Unit> s, std::string_view root) {
  return (StartsWithExactly(s, root) || StartsWithFolded(s, root)) &&
         (s.size() == root.size() || s[root.size()] == '\\');
}

}  // namespace

template <typename Unit>
StoreResult ParseImportSectionLine(TextView<Unit> content, TextView<Unit>* path,
                                   ImportSection* section) {
  TextView<Unit> s = SkipBlanks(content);
  const std::size_t close = s.rfind(Unit(']'));
  if (s.empty() || s.front() != '[' || close == TextView<Unit>::npos || close == 0) {
    return LineError("bad section line");
  }
  s = s.substr(1, close - 1);
  section->deletion = !s.empty() && s.front() == '-';
  if (section->deletion) s.remove_prefix(1);
  std::string_view root(kHiveRootName);
  section->machine = !StartsWithRoot(s, root) && StartsWithRoot(s, kMachineRootName);
  if (section->machine) root = kMachineRootName;
  if (!StartsWithRoot(s, root)) {
    // The root it names instead, where that is a name a root could have.
    const std::size_t end = std::min(s.find(Unit('\\')), s.size());
    section->other_root.clear();
    for (std::size_t i = 0; i < end && section->other_root.size() <= 64; ++i) {
      const bool letter = (s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z') || s[i] == '_';
      if (!letter) {
        section->other_root.clear();
        break;
      }
      section->other_root.push_back(static_cast<char>(s[i]));
    }
    return LineError("section outside HKEY_CURRENT_USER");
  }
  s.remove_prefix(std::min(s.size(), root.size() + 1));
  if (!s.empty() && s.front() == '\\') {
    return LineError("backslash after the root's (a registry editor opens no such key)");
  }
  while (!s.empty() && s.back() == '\\') s.remove_suffix(1);
  bool too_long = false;
  ForEachKeyName(s, [&](TextView<Unit> name) {
    too_long = name.size() > kMaxKeyNameLength;
    return !too_long;
  });
  if (too_long) return LineError("key name longer than 255 characters");
  *path = s;
  return Succeeded();
}

// The two kinds of hive text.
#define REGPUT_REG_READ_FOR(Unit)                                                               \
  template StoreResult ParseValueEntry(TextView<Unit>, std::size_t, ParsedValue<Unit>*,         \
                                       std::size_t*);                                           \
  template bool SplitPlainStringEntry(TextView<Unit>, TextView<Unit>*, TextView<Unit>*);        \
  template StoreResult CheckValueEntry(TextView<Unit>, std::size_t, std::size_t*);              \
  template std::size_t DanglingContinuation(TextView<Unit>, std::size_t);                       \
  template StoreResult ParseSectionLine(TextView<Unit>, TextView<Unit>*);                       \
  template StoreResult ParseImportSectionLine(TextView<Unit>, TextView<Unit>*, ImportSection*); \
  template StoreResult ParseValueDeletionName(TextView<Unit>, Text<Unit>*);
REGPUT_REG_READ_FOR(char)
REGPUT_REG_READ_FOR(char16_t)
REGPUT_REG_READ_FOR(char32_t)
#undef REGPUT_REG_READ_FOR
template StoreResult ParseValueEntryOfEightBitText(TextView<char16_t>, std::size_t,
                                                   ParsedValue<char16_t>*, std::size_t*);
