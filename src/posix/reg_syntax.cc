#include "reg_syntax.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "plain_text_scan.h"
#include "text_fold.h"
#include "value_type.h"

const char kHiveHeader[] = "REGEDIT4";
const char kNewHiveText[] = "REGEDIT4\r\n";
const char kHiveRootName[] = "HKEY_CURRENT_USER";
const char kNulReason[] = "NUL byte (not REGEDIT4 text)";
const char kLoneCarriageReturnReason[] =
    "carriage return inside a line (a registry editor ends the line there)";

namespace {

constexpr std::size_t kWrapColumn = 80;

char FoldCase(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = FoldCase(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool StartsWithFolded(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         SameName(text.substr(0, prefix.size()), prefix);
}

std::string_view TrimBlanks(std::string_view s) {
  s = SkipBlanks(s);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

void AppendQuoted(std::string* out, std::string_view s) {
  out->push_back('"');
  for (char c : s) {
    if (c == '\\' || c == '"') out->push_back('\\');
    out->push_back(c);
  }
  out->push_back('"');
}

// A REG_SZ image that a quoted string gives back exactly: text, one
// terminating zero, and no line break (which a quoted string cannot hold).
bool IsQuotableText(std::uint32_t type, std::string_view bytes) {
  if (type != kTypeString || bytes.empty() || bytes.back() != '\0') return false;
  std::string_view text = bytes.substr(0, bytes.size() - 1);
  return text.find_first_of(std::string_view("\0\r\n", 3)) ==
         std::string_view::npos;
}

// Reads a quoted string whose opening quote is at s[*pos] into `out`, if
// given; only \\ and \" are escapes, as a registry editor reads REGEDIT4.
bool ReadQuoted(std::string_view s, std::size_t* pos, std::string* out,
                StoreError* error) {
  const char* p = s.data() + *pos + 1;
  const char* end = s.data() + s.size();
  if (out != nullptr) out->clear();
  for (;;) {
    const char* stop = FindSpecial(p, end);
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
    if (stop + 1 == end || (stop[1] != '\\' && stop[1] != '"')) {
      *error = LineError("invalid escape in a quoted string");
      return false;
    }
    if (out != nullptr) out->push_back(stop[1]);
    p = stop + 2;
  }
}

// Reads 1 to 8 hex digits at s[*pos] into *number.
bool ReadHexNumber(std::string_view s, std::size_t* pos, std::uint32_t* number) {
  std::size_t i = *pos;
  std::uint32_t n = 0;
  while (i < s.size() && i - *pos < 8 && HexValue(s[i]) >= 0) {
    n = n * 16 + static_cast<std::uint32_t>(HexValue(s[i]));
    ++i;
  }
  if (i == *pos || (i < s.size() && HexValue(s[i]) >= 0)) return false;
  *number = n;
  *pos = i;
  return true;
}

bool OnlyBlanksFrom(std::string_view s, std::size_t pos) {
  return TrimBlanks(s.substr(pos)).empty();
}

// The comma-separated bytes of hex data from s[pos]; a line that ends in a
// backslash after a comma continues on the next one.
bool ReadHexBytes(std::string_view text, PhysicalLine line, std::size_t pos,
                  std::string* bytes, std::size_t* end, StoreError* error) {
  // `bytes` may be null: then the data is only checked.
  std::string_view s = line.content;
  auto skip_blanks = [&] {
    while (pos < s.size() && IsBlank(s[pos])) ++pos;
  };
  skip_blanks();
  if (pos == s.size()) {
    *end = line.next;
    return true;
  }
  for (;;) {
    int high = pos < s.size() ? HexValue(s[pos]) : -1;
    if (high < 0) {
      *error = LineError("bad hex byte");
      return false;
    }
    ++pos;
    int value = high;
    if (pos < s.size() && HexValue(s[pos]) >= 0) value = value * 16 + HexValue(s[pos++]);
    if (bytes != nullptr) bytes->push_back(static_cast<char>(value));
    if (pos == s.size() || s[pos] != ',') {
      skip_blanks();
      if (pos == s.size()) {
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
    if (pos < s.size() && s[pos] == '\\' && OnlyBlanksFrom(s, pos + 1)) {
      if (line.next >= text.size()) {
        *error = LineError("hex data continues past the end of the file");
        return false;
      }
      *end = line.next;  // a failure from here on is on the next line
      line = LineAt(text, line.next);
      s = line.content;
      pos = 0;
      skip_blanks();
    }
  }
}

}  // namespace

std::string_view SkipBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = static_cast<unsigned char>(b[i]);
    if (x < 0x80 && y < 0x80) {
      if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    } else if (UpperCase(Cp1252ToUnicode(x)) != UpperCase(Cp1252ToUnicode(y))) {
      return false;
    }
  }
  return true;
}

std::string FormatSectionLine(std::string_view path) {
  std::string line = "[";
  line += kHiveRootName;
  if (!path.empty()) {
    line += '\\';
    line += path;
  }
  line += ']';
  return line;
}

std::string FormatValueLine(std::string_view name, std::uint32_t type,
                            std::string_view bytes, std::string_view line_end) {
  std::string out;
  if (name.empty()) {
    out = "@";
  } else {
    AppendQuoted(&out, name);
  }
  out += '=';
  if (IsQuotableText(type, bytes)) {
    AppendQuoted(&out, bytes.substr(0, bytes.size() - 1));
    return out;
  }
  char buffer[24];
  if (type == kTypeDword && bytes.size() == 4) {
    std::uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = n * 256 + static_cast<unsigned char>(bytes[i]);
    std::snprintf(buffer, sizeof buffer, "dword:%08x", static_cast<unsigned>(n));
    out += buffer;
    return out;
  }
  if (type == kTypeBinary) {
    out += "hex:";
  } else {
    std::snprintf(buffer, sizeof buffer, "hex(%x):", static_cast<unsigned>(type));
    out += buffer;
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
        out += "  ";
        column = 2;
      }
    }
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
    column += 2;
  }
  return out;
}

PhysicalLine LineAt(std::string_view text, std::size_t begin) {
  std::size_t eol = text.find('\n', begin);
  PhysicalLine line;
  if (eol == std::string_view::npos) {
    // A CR without its LF is no line end, so it stays part of the line.
    line.content = text.substr(begin);
    line.next = text.size();
    return line;
  }
  line.content = text.substr(begin, eol - begin);
  line.next = eol + 1;
  if (!line.content.empty() && line.content.back() == '\r') {
    line.content.remove_suffix(1);
  }
  return line;
}

LineKind ClassifyLine(std::string_view content) {
  content = SkipBlanks(content);
  if (content.empty() || content[0] == ';') return LineKind::kNothing;
  if (content[0] == '[') return LineKind::kSection;
  if (content[0] == '"' || content[0] == '@') return LineKind::kValue;
  return LineKind::kOther;
}

namespace {

// What a file that is not a REGEDIT4 hive is, where it can be told from its
// first bytes; null otherwise.
const char* OtherFormat(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    return "begins with a UTF-8 byte-order mark, from which a registry editor imports nothing";
  }
  if (text.substr(0, 2) == "\xFF\xFE") {
    return "a Unicode hive (UTF-16, as a registry editor exports it), which this version of the "
           "store cannot edit yet";
  }
  if (text.substr(0, 2) == "\xFE\xFF") {
    return "big-endian UTF-16, from which a registry editor imports nothing";
  }
  if (text.size() >= 2 && text[0] != '\0' && text[1] == '\0') {
    return "UTF-16 without a byte-order mark, from which a registry editor imports nothing";
  }
  if (LineAt(text, 0).content == "Windows Registry Editor Version 5.00") {
    return "a Version 5 header, which this version of the store cannot edit yet";
  }
  return nullptr;
}

}  // namespace

bool ReadHeader(std::string_view text, std::string* line_end, std::size_t* body,
                StoreError* error) {
  PhysicalLine first = LineAt(text, 0);
  if (first.content != kHiveHeader) {
    const char* other = OtherFormat(text);
    *error = other != nullptr ? LineError(other, 1)
                              : LineErrorAt(text, 0, "does not begin with the line REGEDIT4");
    return false;
  }
  const std::string_view ending =
      text.substr(first.content.size(), first.next - first.content.size());
  *line_end = ending == "\n" ? "\n" : "\r\n";
  *body = first.next;
  return true;
}

std::size_t FindLoneCarriageReturn(std::string_view text, std::size_t begin, std::size_t end) {
  end = std::min(end, text.size());
  for (std::size_t at = begin; at < end; ++at) {
    const void* found = std::memchr(text.data() + at, '\r', end - at);
    if (found == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    if (at + 1 >= text.size() || text[at + 1] != '\n') return at;
  }
  return std::string_view::npos;
}

StoreError LineErrorAt(std::string_view text, std::size_t offset, std::string reason) {
  const std::size_t line_end = LineAt(text, offset).next;
  std::size_t nul = text.substr(0, line_end).find('\0');
  if (nul != std::string_view::npos) {
    offset = nul;
    reason = kNulReason;
  } else {
    const std::size_t line_start = text.rfind('\n', offset == 0 ? 0 : offset - 1);
    const std::size_t from = (line_start == std::string_view::npos || offset == 0) ? 0 : line_start + 1;
    const std::size_t lone_cr = FindLoneCarriageReturn(text, from, line_end);
    if (lone_cr != std::string_view::npos) {
      offset = lone_cr;
      reason = kLoneCarriageReturnReason;
    }
  }
  return LineError(std::move(reason), static_cast<std::size_t>(std::count(
                                          text.begin(), text.begin() + offset, '\n')) + 1);
}

bool ParseValueEntry(std::string_view text, std::size_t begin,
                     ParsedValue* value, std::size_t* end, StoreError* error) {
  *end = begin;
  PhysicalLine line = LineAt(text, begin);
  std::string_view s = line.content;
  std::size_t pos = 0;
  while (pos < s.size() && IsBlank(s[pos])) ++pos;
  std::string* name = value != nullptr ? &value->name : nullptr;
  std::string* bytes = value != nullptr ? &value->bytes : nullptr;

  if (pos < s.size() && s[pos] == '@') {
    if (name != nullptr) name->clear();
    ++pos;
  } else if (pos < s.size() && s[pos] == '"') {
    std::size_t opening = pos;
    if (!ReadQuoted(s, &pos, name, error)) return false;
    if (pos == opening + 2) {
      *error = LineError("empty value name (the default value is written @)");
      return false;
    }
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
  std::string_view data = s.substr(pos);

  std::uint32_t type = kTypeBinary;
  if (bytes != nullptr) bytes->clear();
  if (!data.empty() && data[0] == '"') {
    std::size_t q = pos;
    if (!ReadQuoted(s, &q, bytes, error)) return false;
    if (!OnlyBlanksFrom(s, q)) {
      *error = LineError("text after a quoted string");
      return false;
    }
    if (value != nullptr) {
      value->type = kTypeString;
      bytes->push_back('\0');
    }
    *end = line.next;
    return true;
  }
  // Only lower-case type tags: a registry editor drops a value tagged
  // DWORD: or Hex:.
  if ((StartsWithFolded(data, "dword:") && data.substr(0, 6) != "dword:") ||
      (StartsWithFolded(data, "hex") && data.substr(0, 3) != "hex")) {
    *error = LineError("type tag not in lower case (a registry editor drops the value)");
    return false;
  }
  if (StartsWithFolded(data, "dword:")) {
    std::size_t q = pos + 6;
    std::uint32_t n = 0;
    if (!ReadHexNumber(s, &q, &n) || !OnlyBlanksFrom(s, q)) {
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
    if (!ReadHexBytes(text, line, q + 1, bytes, end, error)) return false;
    // A registry editor ends text given as bytes with a zero if it has none.
    if (bytes != nullptr && IsStringType(type) && !bytes->empty() && bytes->back() != '\0') {
      bytes->push_back('\0');
    }
    return true;
  }
  if (data == "-") {
    *error = LineError("value deletion (\"name\"=-), which a stored hive never holds");
    return false;
  }
  *error = LineError("unknown value data");
  return false;
}

bool ParseSectionLine(std::string_view content, std::string_view* path,
                      StoreError* error) {
  std::string_view s = TrimBlanks(content);
  if (s.size() < 2 || s.front() != '[' || s.back() != ']') {
    *error = LineError("bad section line");
    return false;
  }
  s = s.substr(1, s.size() - 2);
  if (!s.empty() && s.front() == '-') {
    *error = LineError("key deletion ([-...]), which a stored hive never holds");
    return false;
  }
  std::string_view root(kHiveRootName);
  // As written nearly always; any other spelling of the root is compared
  // without case.
  bool as_written = s.compare(0, root.size(), root) == 0;
  if ((!as_written && !StartsWithFolded(s, root)) ||
      (s.size() > root.size() && s[root.size()] != '\\')) {
    *error = LineError("section outside HKEY_CURRENT_USER");
    return false;
  }
  if (s.size() == root.size()) {
    *path = std::string_view();
    return true;
  }
  s.remove_prefix(root.size() + 1);
  for (std::size_t start = 0;;) {
    std::size_t stop = s.find('\\', start);
    if (stop == std::string_view::npos) stop = s.size();
    if (stop == start) {
      *error = LineError("empty key name in a section");
      return false;
    }
    if (stop - start > kMaxKeyNameLength) {
      *error = LineError("key name longer than 255 characters");
      return false;
    }
    if (stop == s.size()) break;
    start = stop + 1;
  }
  *path = s;
  return true;
}
