// SPDX-License-Identifier: MIT
// The grammar. Reading is lenient only where a registry editor is, and
// writing gives what its export gives; the two are checked against each
// other and against Wine's regedit in the tests.
#include "reg_syntax.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "plain_text_scan.h"
#include "text_fold.h"
#include "value_type.h"

const char kRegedit4Header[] = "REGEDIT4";
const char kVersion5Header[] = "Windows Registry Editor Version 5.00";
const char kHiveRootName[] = "HKEY_CURRENT_USER";
const char kNulReason[] = "NUL character (not hive text)";

namespace {

constexpr std::size_t kWrapColumn = 80;
constexpr char16_t kByteOrderMark = 0xfeff;

template <typename Unit>
Unit FoldAscii(Unit c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Unit>(c - 'A' + 'a') : c;
}

// Whether `text` begins with the ASCII `prefix` without regard to case.
// Only ASCII units fold to ASCII letters, in either kind of hive.
template <typename Unit>
bool StartsWithFolded(TextView<Unit> text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (FoldAscii(text[i]) != static_cast<Unit>(FoldAscii(prefix[i]))) return false;
  }
  return true;
}

template <typename Unit>
TextView<Unit> TrimBlanks(TextView<Unit> s) {
  s = SkipBlanks(s);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A line break as \r or \n, as a registry editor's export writes it: a name
// read with those escapes goes back with them.
template <typename Unit>
void AppendQuoted(Text<Unit>* out, TextView<Unit> s) {
  out->push_back('"');
  for (Unit c : s) {
    if (c == '\\' || c == '"') out->push_back('\\');
    if (c == '\r' || c == '\n') {
      out->push_back('\\');
      out->push_back(c == '\r' ? 'r' : 'n');
      continue;
    }
    out->push_back(c);
  }
  out->push_back('"');
}

// The text of registry bytes in a hive's units (whole units only).
template <typename Unit>
TextView<Unit> UnitsOf(std::string_view bytes) {
  return TextView<Unit>(reinterpret_cast<const Unit*>(bytes.data()), bytes.size() / sizeof(Unit));
}

// The string data's image of `text`: its bytes and a terminating zero unit.
template <typename Unit>
void AppendTerminatedBytes(std::string* bytes, TextView<Unit> text) {
  bytes->append(AsBytes(text));
  bytes->append(sizeof(Unit), '\0');
}

// A REG_SZ image that a quoted string gives back exactly: whole units of
// text, one terminating zero unit, and no line break (which the store
// writes as bytes).
template <typename Unit>
bool IsQuotableText(std::uint32_t type, std::string_view bytes) {
  if (type != kTypeString || bytes.size() < sizeof(Unit) || bytes.size() % sizeof(Unit) != 0) {
    return false;
  }
  TextView<Unit> units = UnitsOf<Unit>(bytes);
  if (units.back() != 0) return false;
  units.remove_suffix(1);
  const Unit kBreaks[] = {0, '\r', '\n'};
  return units.find_first_of(TextView<Unit>(kBreaks, 3)) == TextView<Unit>::npos;
}

// Reads a quoted string whose opening quote is at s[*pos] into `out`, if
// given. The escapes are those a registry editor reads in both formats:
// \\, \", \n and \r.
template <typename Unit>
bool ReadQuoted(TextView<Unit> s, std::size_t* pos, Text<Unit>* out, StoreError* error) {
  const Unit* p = s.data() + *pos + 1;
  const Unit* end = s.data() + s.size();
  if (out != nullptr) out->clear();
  for (;;) {
    const Unit* stop = FindSpecial(p, end);
    if (out != nullptr) out->append(p, static_cast<std::size_t>(stop - p));
    if (stop == end || *stop == '\n') {
      *error = LineError("unterminated quoted string");
      return false;
    }
    if (*stop == '"') {
      *pos = static_cast<std::size_t>(stop + 1 - s.data());
      return true;
    }
    if (*stop != '\\') {  // another control character: text like any other
      if (out != nullptr) out->push_back(*stop);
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
        *error = LineError("invalid escape in a quoted string");
        return false;
    }
    if (out != nullptr) out->push_back(meant);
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

// Whether s[pos...] holds nothing a registry editor reads: blanks, and a
// comment after them.
template <typename Unit>
bool OnlyBlanksOrCommentFrom(TextView<Unit> s, std::size_t pos) {
  const TextView<Unit> rest = SkipBlanks(s.substr(std::min(pos, s.size())));
  return rest.empty() || rest.front() == ';';
}

// A line that continued hex data skips: empty, blank, or a comment after
// blanks.
template <typename Unit>
bool SkippedInHexData(TextView<Unit> content) {
  const TextView<Unit> rest = SkipBlanks(content);
  return rest.empty() || rest.front() == ';';
}

// The comma-separated bytes of hex data from s[pos], counted in `*count`;
// blanks may follow a comma, and a comment the data. A backslash after a
// comma continues the data on the next line that is not skipped; the end
// of the file ends it there, and `*dangling` (when not null) is then where
// that backslash stands, else npos.
template <typename Unit>
bool ReadHexBytes(TextView<Unit> text, PhysicalLine<Unit> line, std::size_t pos,
                  std::string* bytes, std::size_t* count, std::size_t* end, StoreError* error,
                  std::size_t* dangling) {
  // `bytes` may be null: then the data is only checked.
  TextView<Unit> s = line.content;
  auto skip_blanks = [&] {
    while (pos < s.size() && IsBlank(s[pos])) ++pos;
  };
  auto at_end = [&] { return pos == s.size() || s[pos] == ';'; };
  if (dangling != nullptr) *dangling = TextView<Unit>::npos;
  *count = 0;
  skip_blanks();
  if (at_end()) {
    *end = line.next;
    return true;
  }
  for (;;) {
    int high = pos < s.size() ? HexDigitOf(s[pos]) : -1;
    if (high < 0) {
      *error = LineError("bad hex byte");
      return false;
    }
    ++pos;
    int value = high;
    if (pos < s.size() && HexDigitOf(s[pos]) >= 0) value = value * 16 + HexDigitOf(s[pos++]);
    if (bytes != nullptr) bytes->push_back(static_cast<char>(value));
    ++*count;
    if (pos == s.size() || s[pos] != ',') {
      skip_blanks();
      if (at_end()) {
        *end = line.next;
        return true;
      }
      *error = LineError(s[pos] == ','
                             ? "blank before a comma in hex data (a registry editor drops the value)"
                             : "bad hex byte");
      return false;
    }
    ++pos;
    skip_blanks();
    if (at_end()) {  // a final comma
      *end = line.next;
      return true;
    }
    if (s[pos] != '\\') continue;
    if (!OnlyBlanksOrCommentFrom(s, pos + 1)) {
      *error = LineError("text after a backslash in hex data");
      return false;
    }
    const std::size_t backslash =
        static_cast<std::size_t>(s.data() + pos - text.data());
    do {
      if (line.next >= text.size()) {
        if (dangling != nullptr) *dangling = backslash;
        *end = text.size();
        return true;
      }
      *end = line.next;  // a failure from here on is on the next line
      line = LineAt(text, line.next);
    } while (SkippedInHexData(line.content));
    s = line.content;
    pos = 0;
    skip_blanks();
  }
}

// Text given as bytes: whole units, ending in a zero unit, which a registry
// editor adds where it is missing. Odd bytes in UTF-16 text it reads past
// the data, so they are refused.
template <typename Unit>
bool EndTextBytes(std::size_t count, std::string* bytes, StoreError* error) {
  if (count % sizeof(Unit) != 0) {
    *error = LineError("text as bytes of an odd length (a registry editor reads past its end)");
    return false;
  }
  if (bytes != nullptr && !bytes->empty() &&
      bytes->find_first_not_of('\0', bytes->size() - sizeof(Unit)) != std::string::npos) {
    bytes->append(sizeof(Unit), '\0');
  }
  return true;
}

// What a file that is not a hive is, where it can be told from its first
// bytes; null otherwise.
const char* OtherFormat(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    return "begins with a UTF-8 byte-order mark, from which a registry editor imports nothing";
  }
  if (text.substr(0, 2) == "\xFE\xFF") {
    return "big-endian UTF-16, from which a registry editor imports nothing";
  }
  if (text.size() >= 2 && text[0] != '\0' && text[1] == '\0') {
    return "UTF-16 without a byte-order mark, from which a registry editor imports nothing";
  }
  return nullptr;
}

template <typename Unit>
bool IsHeader(TextView<Unit> line);

template <>
bool IsHeader(TextView<char> line) {
  return IsAscii(line, kRegedit4Header) || IsAscii(line, kVersion5Header);
}

template <>
bool IsHeader(TextView<char16_t> line) {
  return line.size() > 1 && line[0] == kByteOrderMark && IsAscii(line.substr(1), kVersion5Header);
}

// Why a text whose first line is no header is refused: what the file is,
// where that shows.
template <typename Unit>
StoreError NotAHeader(TextView<Unit> text);

template <>
StoreError NotAHeader(TextView<char> text) {
  const char* other = OtherFormat(text);
  return other != nullptr
             ? LineError(other, 1)
             : LineErrorAt(text, 0,
                           "does not begin with the line REGEDIT4 or Windows Registry Editor "
                           "Version 5.00");
}

template <>
StoreError NotAHeader(TextView<char16_t> text) {
  const TextView<char16_t> first = LineAt(text, 0).content;
  if (first.size() > 1 && IsAscii(first.substr(1), kRegedit4Header)) {
    return LineErrorAt(text, 0,
                       "UTF-16 with a REGEDIT4 header, which this store does not read "
                       "(REGEDIT4 is 8-bit text)");
  }
  return LineErrorAt(text, 0, "does not begin with the line Windows Registry Editor Version 5.00");
}

}  // namespace

TextView<char16_t> NewHiveText() {
  static const char16_t kText[] = u"\uFEFFWindows Registry Editor Version 5.00\r\n";
  return TextView<char16_t>(kText);
}

HiveEncoding EncodingOf(std::string_view bytes) {
  return bytes.substr(0, 2) == "\xFF\xFE" ? HiveEncoding::kUtf16 : HiveEncoding::kEightBit;
}

bool Utf16Units(std::string_view bytes, TextView<char16_t>* units, StoreError* error) {
  *units = UnitsOf<char16_t>(bytes);
  if (bytes.size() % 2 != 0) {
    // The cut unit is on the last line.
    *error = LineError("UTF-16 text of an odd number of bytes (its end is cut off)",
                       static_cast<std::size_t>(std::count(units->begin(), units->end(), u'\n')) + 1);
    return false;
  }
  return true;
}

template <typename Unit>
Text<Unit> FormatSectionLine(TextView<Unit> path) {
  Text<Unit> line = Widen<Unit>("[");
  line += Widen<Unit>(kHiveRootName);
  if (!path.empty()) {
    line += '\\';
    line += path;
  }
  line += ']';
  return line;
}

template <typename Unit>
Text<Unit> FormatValueLine(TextView<Unit> name, std::uint32_t type, std::string_view bytes,
                           Same<TextView<Unit>> line_end) {
  Text<Unit> out;
  if (name.empty()) {
    out = Widen<Unit>("@");
  } else {
    AppendQuoted(&out, name);
  }
  out += '=';
  if (IsQuotableText<Unit>(type, bytes)) {
    AppendQuoted(&out, UnitsOf<Unit>(bytes.substr(0, bytes.size() - sizeof(Unit))));
    return out;
  }
  char buffer[24];
  if (type == kTypeDword && bytes.size() == 4) {
    std::uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = n * 256 + static_cast<unsigned char>(bytes[i]);
    std::snprintf(buffer, sizeof buffer, "dword:%08x", static_cast<unsigned>(n));
    out += Widen<Unit>(buffer);
    return out;
  }
  if (type == kTypeBinary) {
    out += Widen<Unit>("hex:");
  } else {
    std::snprintf(buffer, sizeof buffer, "hex(%x):", static_cast<unsigned>(type));
    out += Widen<Unit>(buffer);
  }
  static const char kDigits[] = "0123456789abcdef";
  std::size_t column = out.size();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) {
      out += ',';
      ++column;
      // Room for the next byte, its comma and a continuation backslash.
      if (column + 4 > kWrapColumn) {
        out += '\\';
        out += line_end;
        out += Widen<Unit>("  ");
        column = 2;
      }
    }
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    out += static_cast<Unit>(kDigits[b >> 4]);
    out += static_cast<Unit>(kDigits[b & 15]);
    column += 2;
  }
  return out;
}

template <typename Unit>
PhysicalLine<Unit> LineAt(TextView<Unit> text, std::size_t begin) {
  // The scan primitive stops at every control character, line ends among
  // them: one pass over the line, whichever line ends the file has.
  const Unit* const end = text.data() + text.size();
  const Unit* p = FindSpecial(text.data() + std::min(begin, text.size()), end);
  while (p != end && *p != '\n' && *p != '\r') p = FindSpecial(p + 1, end);
  const std::size_t eol =
      p == end ? TextView<Unit>::npos : static_cast<std::size_t>(p - text.data());
  PhysicalLine<Unit> line;
  if (eol == TextView<Unit>::npos) {
    line.content = text.substr(begin);
    line.next = text.size();
    return line;
  }
  line.content = text.substr(begin, eol - begin);
  line.next = NextLineAt(text, eol);
  return line;
}

template <typename Unit>
LineKind ClassifyLine(TextView<Unit> content) {
  content = SkipBlanks(content);
  if (content.empty() || content[0] == ';' || content[0] == '#') return LineKind::kNothing;
  if (content[0] == '[') return LineKind::kSection;
  if (content[0] == '"' || content[0] == '@') return LineKind::kValue;
  return LineKind::kOther;
}

template <typename Unit>
bool ReadHeader(TextView<Unit> text, Text<Unit>* line_end, std::size_t* body,
                StoreError* error) {
  PhysicalLine<Unit> first = LineAt(text, 0);
  if (!IsHeader(first.content)) {
    *error = NotAHeader(text);
    return false;
  }
  TextView<Unit> ending = text.substr(first.content.size(), first.next - first.content.size());
  // CR CR LF: a lone CR, then an empty line that ends in CR LF.
  if (IsAscii(ending, "\r") && IsAscii(text.substr(first.next, 2), "\r\n")) {
    ending = text.substr(first.content.size(), 3);
  }
  *line_end = ending.empty() ? Widen<Unit>("\r\n") : Text<Unit>(ending);
  *body = first.next;
  return true;
}

// The number of the line that holds `offset`, counting line ends as LineAt
// reads them.
template <typename Unit>
std::size_t LineNumberAt(TextView<Unit> text, std::size_t offset) {
  std::size_t number = 1;
  for (std::size_t at = 0; at < offset && at < text.size(); ++at) {
    if (text[at] == '\n' || (text[at] == '\r' && (at + 1 >= text.size() || text[at + 1] != '\n'))) {
      ++number;
    }
  }
  return number;
}

template <typename Unit>
StoreError LineErrorAt(TextView<Unit> text, std::size_t offset, std::string reason) {
  const std::size_t line_end = LineAt(text, offset).next;
  std::size_t nul = text.substr(0, line_end).find(Unit(0));
  if (nul != TextView<Unit>::npos) {
    offset = nul;
    reason = kNulReason;
  }
  return LineError(std::move(reason), LineNumberAt(text, offset));
}

namespace {

// ParseValueEntry, and where a continuation the end of the file cut stands.
template <typename Unit>
bool ReadValueEntry(TextView<Unit> text, std::size_t begin, ParsedValue<Unit>* value,
                    std::size_t* end, StoreError* error, std::size_t* dangling) {
  *end = begin;
  if (dangling != nullptr) *dangling = TextView<Unit>::npos;
  PhysicalLine<Unit> line = LineAt(text, begin);
  TextView<Unit> s = line.content;
  std::size_t pos = 0;
  while (pos < s.size() && IsBlank(s[pos])) ++pos;
  Text<Unit>* name = value != nullptr ? &value->name : nullptr;
  std::string* bytes = value != nullptr ? &value->bytes : nullptr;

  if (pos < s.size() && s[pos] == '@') {
    if (name != nullptr) name->clear();
    ++pos;
  } else if (pos < s.size() && s[pos] == '"') {
    if (!ReadQuoted(s, &pos, name, error)) return false;  // "" is the default value too
  } else {
    *error = LineError("not a value entry");
    return false;
  }
  while (pos < s.size() && IsBlank(s[pos])) ++pos;
  if (pos == s.size() || s[pos] != '=') {
    *error = LineError("missing = after the value name");
    return false;
  }
  ++pos;
  while (pos < s.size() && IsBlank(s[pos])) ++pos;
  TextView<Unit> data = s.substr(pos);

  std::uint32_t type = kTypeBinary;
  if (bytes != nullptr) bytes->clear();
  if (!data.empty() && data[0] == '"') {
    std::size_t q = pos;
    Text<Unit> text_data;
    if (!ReadQuoted(s, &q, value != nullptr ? &text_data : nullptr, error)) return false;
    if (!OnlyBlanksOrCommentFrom(s, q)) {
      *error = LineError("text after a quoted string");
      return false;
    }
    if (value != nullptr) {
      value->type = kTypeString;
      AppendTerminatedBytes(bytes, TextView<Unit>(text_data));
    }
    *end = line.next;
    return true;
  }
  // Only lower-case type tags: a registry editor drops a value tagged
  // DWORD: or Hex:.
  if ((StartsWithFolded(data, "dword:") && !StartsWithExactly(data, "dword:")) ||
      (StartsWithFolded(data, "hex") && !StartsWithExactly(data, "hex"))) {
    *error = LineError("type tag not in lower case (a registry editor drops the value)");
    return false;
  }
  if (StartsWithFolded(data, "dword:")) {
    std::size_t q = pos + 6;
    while (q < s.size() && IsBlank(s[q])) ++q;
    std::uint32_t n = 0;
    if (!ReadHexNumber(s, &q, &n) || !OnlyBlanksOrCommentFrom(s, q)) {
      *error = LineError("bad dword data");
      return false;
    }
    if (value != nullptr) {
      value->type = kTypeDword;
      for (int i = 0; i < 4; ++i) bytes->push_back(static_cast<char>(n >> (8 * i)));
    }
    *end = line.next;
    return true;
  }
  if (StartsWithFolded(data, "hex")) {
    std::size_t q = pos + 3;
    if (q < s.size() && s[q] == '(') {
      ++q;
      if (!ReadHexNumber(s, &q, &type) || q >= s.size() || s[q] != ')') {
        *error = LineError("bad hex type");
        return false;
      }
      ++q;
    }
    if (q >= s.size() || s[q] != ':') {
      *error = LineError("missing : after hex");
      return false;
    }
    if (value != nullptr) value->type = type;
    std::size_t count = 0;
    if (!ReadHexBytes(text, line, q + 1, bytes, &count, end, error, dangling)) return false;
    if (IsStringType(type) && !EndTextBytes<Unit>(count, bytes, error)) {
      *end = begin;
      return false;
    }
    return true;
  }
  if (IsAscii(data, "-")) {
    *error = LineError("value deletion (\"name\"=-), which a stored hive never holds");
    return false;
  }
  *error = LineError("unknown value data");
  return false;
}

}  // namespace

template <typename Unit>
bool ParseValueEntry(TextView<Unit> text, std::size_t begin, ParsedValue<Unit>* value,
                     std::size_t* end, StoreError* error) {
  return ReadValueEntry(text, begin, value, end, error, nullptr);
}

template <typename Unit>
std::size_t DanglingContinuation(TextView<Unit> text, std::size_t begin) {
  std::size_t end = 0, dangling = TextView<Unit>::npos;
  StoreError ignored;
  return ReadValueEntry<Unit>(text, begin, nullptr, &end, &ignored, &dangling)
             ? dangling
             : TextView<Unit>::npos;
}

template <typename Unit>
bool ParseSectionLine(TextView<Unit> content, TextView<Unit>* path, StoreError* error) {
  TextView<Unit> s = SkipBlanks(content);
  const std::size_t close = s.rfind(Unit(']'));
  if (s.empty() || s.front() != '[' || close == TextView<Unit>::npos || close == 0) {
    *error = LineError("bad section line");
    return false;
  }
  s = s.substr(1, close - 1);
  if (!s.empty() && s.front() == '-') {
    *error = LineError("key deletion ([-...]), which a stored hive never holds");
    return false;
  }
  const std::string_view root(kHiveRootName);
  // As written nearly always; any other spelling of the root is compared
  // without case.
  if (!StartsWithExactly(s, root) && !StartsWithFolded(s, root)) {
    *error = LineError("section outside HKEY_CURRENT_USER");
    return false;
  }
  if (s.size() > root.size() && s[root.size()] != '\\') {
    *error = LineError("section outside HKEY_CURRENT_USER");
    return false;
  }
  s.remove_prefix(std::min(s.size(), root.size() + 1));
  if (!s.empty() && s.front() == '\\') {
    *error = LineError("backslash after the root's (a registry editor opens no such key)");
    return false;
  }
  while (!s.empty() && s.back() == '\\') s.remove_suffix(1);
  for (std::size_t start = 0; start < s.size();) {
    std::size_t stop = s.find(Unit('\\'), start);
    if (stop == TextView<Unit>::npos) stop = s.size();
    if (stop - start > kMaxKeyNameLength) {
      *error = LineError("key name longer than 255 characters");
      return false;
    }
    start = stop + 1;
  }
  *path = s;
  return true;
}

// The two kinds of hive text.
#define REGPUT_REG_SYNTAX_FOR(Unit)                                                         \
  template Text<Unit> FormatSectionLine(TextView<Unit>);                                    \
  template Text<Unit> FormatValueLine(TextView<Unit>, std::uint32_t, std::string_view,      \
                                      Same<TextView<Unit>>);                                \
  template PhysicalLine<Unit> LineAt(TextView<Unit>, std::size_t);                          \
  template LineKind ClassifyLine(TextView<Unit>);                                           \
  template bool ReadHeader(TextView<Unit>, Text<Unit>*, std::size_t*, StoreError*);         \
  template StoreError LineErrorAt(TextView<Unit>, std::size_t, std::string);                \
  template bool ParseValueEntry(TextView<Unit>, std::size_t, ParsedValue<Unit>*,            \
                                std::size_t*, StoreError*);                                 \
  template std::size_t DanglingContinuation(TextView<Unit>, std::size_t);                   \
  template bool ParseSectionLine(TextView<Unit>, TextView<Unit>*, StoreError*);
REGPUT_REG_SYNTAX_FOR(char)
REGPUT_REG_SYNTAX_FOR(char16_t)
#undef REGPUT_REG_SYNTAX_FOR
