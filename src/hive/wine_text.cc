// SPDX-License-Identifier: MIT
// Wine's escapes, order and line formats.
#include "wine_text.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "hex_digits.h"
#include "plain_text_scan.h"
#include "text_fold.h"
#include "value_type.h"

const char kWineHeader[] = "WINE REGISTRY Version 2";

bool LooksLikeWineHive(std::string_view bytes) {
  static constexpr std::string_view kUtf8Mark = "\xef\xbb\xbf";
  static constexpr std::string_view kHeaderStart = "WINE REGISTRY";
  if (bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark) bytes.remove_prefix(kUtf8Mark.size());
  return bytes.substr(0, kHeaderStart.size()) == kHeaderStart;
}

namespace {

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

// The control characters a C escape stands for, as Wine reads and writes
// them; '.' where there is none.
constexpr std::string_view kControlEscapes = ".......abtnvfr.............e....";

char16_t ControlOfEscape(char letter) {
  const std::size_t at = kControlEscapes.find(letter);
  return static_cast<char16_t>(at);
}

std::string Hex(unsigned value, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*x", width, value);
  return buffer;
}

}  // namespace

namespace {

// Why Wine reads a byte of a string otherwise that is neither plain text
// nor a backslash; null for one it takes as it is (a tab, a quote or a
// bracket that does not end this text).
const char* RefusalOfByte(unsigned char c) {
  if (c > 0x7f) {
    return "a byte above 0x7F, which Wine reads as another character (its file holds such "
           "characters as \\x escapes)";
  }
  if (c < 0x20 && c != '\t') return "a control character, which Wine's file holds as an escape";
  return nullptr;
}

// The escape whose backslash is at `at`: the unit it stands for, read as
// the loader reads it, and where it ends.
WineStringRead ReadEscape(std::string_view line, std::size_t at, char16_t* unit) {
  std::size_t i = at + 1;
  if (i == line.size()) return {false, at, "a backslash at the end of the line, which Wine reads past"};
  const char e = line[i];
  *unit = 0;
  if (e == '\\' || e == '"' || e == '[' || e == ']') {
    *unit = static_cast<char16_t>(e);
    return {true, i + 1, {}};
  }
  if (e != '.' && kControlEscapes.find(e) != std::string_view::npos) {
    *unit = ControlOfEscape(e);
    return {true, i + 1, {}};
  }
  if (e == 'x') {
    ++i;
    if (i == line.size() || HexDigitOf(line[i]) < 0) {
      return {false, at, "\\x without a hex digit, which Wine reads as the letter x"};
    }
    for (int digits = 0; digits < 4 && i < line.size() && HexDigitOf(line[i]) >= 0; ++digits) {
      *unit = static_cast<char16_t>(*unit * 16 + HexDigitOf(line[i++]));
    }
    return {true, i, {}};
  }
  if (IsOctalDigit(e)) {
    for (int digits = 0; digits < 3 && i < line.size() && IsOctalDigit(line[i]); ++digits) {
      *unit = static_cast<char16_t>(*unit * 8 + (line[i++] - '0'));
    }
    return {true, i, {}};
  }
  const bool shown = static_cast<unsigned char>(e) >= 0x20 && static_cast<unsigned char>(e) <= 0x7e;
  return {false, at, std::string("the escape \\") + e + ", which Wine reads as " +
                         (shown ? std::string(1, e) + " alone" : std::string("that byte"))};
}

}  // namespace

WineStringRead ReadWineString(std::string_view line, std::size_t from, char delimiter,
                              WineName* out) {
  if (out != nullptr) out->clear();
  std::size_t i = from;
  while (i < line.size() && line[i] != delimiter) {
    // Most of a string is plain bytes, skipped many at a time.
    const std::size_t plain =
        static_cast<std::size_t>(FindWineSpecial(line.data() + i, line.data() + line.size()) -
                                 line.data());
    if (out != nullptr) {
      for (std::size_t k = i; k < plain; ++k) out->push_back(static_cast<unsigned char>(line[k]));
    }
    i = plain;
    if (i == line.size() || line[i] == delimiter) break;
    const unsigned char c = static_cast<unsigned char>(line[i]);
    char16_t unit = c;
    if (c != '\\') {
      if (const char* reason = RefusalOfByte(c)) return {false, i, reason};
      ++i;
    } else {
      WineStringRead escape = ReadEscape(line, i, &unit);
      if (!escape.read) return escape;
      i = escape.end;
    }
    if (out != nullptr) out->push_back(unit);
  }
  if (i == line.size()) return {false, line.size(), std::string("no closing ") + delimiter};
  return {true, i + 1, {}};
}

namespace {

// Which ASCII units go into the text as they are: printable, not a
// backslash, not one of `escaped`.
using PlainUnits = std::array<bool, 128>;
PlainUnits PlainUnitsBeside(std::string_view escaped) {
  PlainUnits plain{};
  for (char c = 32; c < 127; ++c) plain[static_cast<unsigned char>(c)] = true;
  plain[static_cast<unsigned char>('\\')] = false;
  for (char c : escaped) plain[static_cast<unsigned char>(c) & 127] = false;
  return plain;
}

// Strings and key names are most of what a save writes: their tables are
// made once.
const PlainUnits& PlainUnitsFor(std::string_view escaped, PlainUnits* other) {
  static const PlainUnits quotes = PlainUnitsBeside("\"\"");
  static const PlainUnits brackets = PlainUnitsBeside("[]");
  if (escaped == "\"\"") return quotes;
  if (escaped == "[]") return brackets;
  *other = PlainUnitsBeside(escaped);
  return *other;
}

void AppendHex(unsigned value, int width, std::string* out) {
  char buffer[16];
  const int written = std::snprintf(buffer, sizeof buffer, "%0*x", width, value);
  out->append(buffer, static_cast<std::size_t>(written));
}

// `count` units, the i-th `unit(i)`, escaped as AppendWineString says.
template <typename UnitAt>
void AppendEscaped(std::size_t count, UnitAt unit, std::string_view escaped, std::string* out) {
  PlainUnits other;
  const PlainUnits& plain = PlainUnitsFor(escaped, &other);
  out->reserve(out->size() + count);
  for (std::size_t i = 0; i < count; ++i) {
    char16_t c = unit(i);
    if (c < 128 && plain[c]) {
      // A run of plain units, written through a pointer: the string's
      // push_back is a call a unit.
      std::size_t run = i + 1;
      while (run < count && unit(run) < 128 && plain[unit(run)]) ++run;
      const std::size_t at = out->size();
      out->resize(at + (run - i));
      char* written = out->data() + at;
      for (; i < run; ++i) *written++ = static_cast<char>(unit(i));
      if (i == count) break;
      c = unit(i);
    }
    const bool more = i + 1 < count;
    if (c > 127) {
      const char16_t next = more ? unit(i + 1) : u'\0';
      const bool hex_follows = more && next < 128 && HexDigitOf(static_cast<char>(next)) >= 0;
      *out += "\\x";
      AppendHex(c, hex_follows ? 4 : 0, out);
    } else if (c < 32) {
      if (kControlEscapes[c] != '.') {
        *out += '\\';
        *out += kControlEscapes[c];
      } else {
        const bool octal_follows = more && unit(i + 1) >= '0' && unit(i + 1) <= '7';
        char buffer[8];
        const int written =
            std::snprintf(buffer, sizeof buffer, octal_follows ? "\\%03o" : "\\%o", unsigned{c});
        out->append(buffer, static_cast<std::size_t>(written));
      }
    } else {
      if (c == '\\' || escaped.find(static_cast<char>(c)) != std::string_view::npos) *out += '\\';
      *out += static_cast<char>(c);
    }
  }
}

}  // namespace

void AppendWineString(std::u16string_view text, std::string_view escaped, std::string* out) {
  AppendEscaped(text.size(), [text](std::size_t i) { return text[i]; }, escaped, out);
}

namespace {

// The lower-case form of each unit that the registry's folding gives: the
// least unit folding to it (`a` for `A`), so that folding then lowering
// puts names in Wine's order and keeps names the registry takes as one
// equal.
const std::array<char16_t, 0x10000>& LowerOfFolded() {
  static const std::array<char16_t, 0x10000> table = [] {
    std::array<char16_t, 0x10000> lower{};
    for (std::size_t u = 0; u < lower.size(); ++u) lower[u] = static_cast<char16_t>(u);
    std::size_t count = 0;
    const CaseMapping* mappings = UpperCaseMappings(&count);
    std::array<bool, 0x10000> set{};
    for (std::size_t i = 0; i < count; ++i) {
      const CaseMapping& m = mappings[i];
      if (!set[m.to] || m.from < lower[m.to]) lower[m.to] = m.from;
      set[m.to] = true;
    }
    return lower;
  }();
  return table;
}

}  // namespace

char16_t WineOrderUnit(char16_t unit) { return LowerOfFolded()[UpperCase(unit)]; }

int CompareWineNames(std::u16string_view a, std::u16string_view b) {
  // Most names are ASCII, whose units' order is looked up once: an import
  // compares names a million times.
  static const std::array<char16_t, 128> ascii = [] {
    std::array<char16_t, 128> units{};
    for (char16_t u = 0; u < 128; ++u) units[u] = WineOrderUnit(u);
    return units;
  }();
  const auto order_of = [](char16_t unit) -> int {
    return unit < 128 ? ascii[unit] : WineOrderUnit(unit);
  };
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    if (a[i] == b[i]) continue;
    const int fa = order_of(a[i]);
    const int fb = order_of(b[i]);
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

namespace {


// Whether `bytes` is a string Wine saves in its string form: whole units,
// the last of them zero.
bool IsTerminatedText(std::string_view bytes) {
  if (bytes.size() < 2 || bytes.size() % 2 != 0) return false;
  return bytes[bytes.size() - 1] == 0 && bytes[bytes.size() - 2] == 0;
}


}  // namespace

void AppendWineValue(std::u16string_view name, std::uint32_t type, std::string_view bytes,
                     std::string_view line_end, std::string* out) {
  std::string& line = *out;
  const std::size_t start = line.size();
  if (!name.empty()) {
    line += '"';
    AppendWineString(name, "\"\"", &line);
    line += "\"=";
  } else {
    line += "@=";
  }
  const bool text_type = IsStringType(type);
  if (text_type && IsTerminatedText(bytes)) {
    if (type != kTypeString) {
      line += "str(";
      AppendHex(type, 0, &line);
      line += "):";
    }
    line += '"';
    // The units read in place, the terminating zero left out.
    AppendEscaped(
        bytes.size() / 2 - 1,
        [bytes](std::size_t i) {
          return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
        },
        "\"\"", &line);
    line += '"';
    line += line_end;
    return;
  }
  if (type == kTypeDword && bytes.size() == 4) {
    std::uint32_t dword = 0;
    for (int i = 3; i >= 0; --i) dword = (dword << 8) | static_cast<unsigned char>(bytes[i]);
    line += "dword:";
    AppendHex(dword, 8, &line);
    line += line_end;
    return;
  }
  if (type == kTypeBinary) {
    line += "hex:";
  } else {
    line += "hex(";
    AppendHex(type, 0, &line);
    line += "):";
  }
  // Wine counts the columns from the start of the line, and wraps after a
  // comma that passes 76.
  std::size_t count = line.size() - start;
  // Written through a pointer into room for the most it can take (a row
  // holds at least 24 bytes, and the first may wrap at once).
  const std::size_t at = line.size();
  line.resize(at + 3 * bytes.size() + (bytes.size() / 24 + 2) * (line_end.size() + 3) +
              line_end.size());
  char* written = line.data() + at;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    *written++ = kHexAlphabet[static_cast<unsigned char>(bytes[i]) >> 4];
    *written++ = kHexAlphabet[static_cast<unsigned char>(bytes[i]) & 0xf];
    count += 2;
    if (i + 1 < bytes.size()) {
      *written++ = ',';
      if (++count > 76) {
        *written++ = '\\';
        written = std::copy(line_end.begin(), line_end.end(), written);
        *written++ = ' ';
        *written++ = ' ';
        count = 2;
      }
    }
  }
  written = std::copy(line_end.begin(), line_end.end(), written);
  line.resize(static_cast<std::size_t>(written - line.data()));
}

std::string FormatWineValue(std::u16string_view name, std::uint32_t type, std::string_view bytes,
                            std::string_view line_end) {
  std::string line;
  AppendWineValue(name, type, bytes, line_end, &line);
  return line;
}

WineStamp WineStampOfUnixTime(std::int64_t seconds, long nanoseconds) {
  constexpr std::uint64_t kTicksFrom1601To1970 = 116444736000000000ULL;
  WineStamp stamp;
  stamp.filetime = static_cast<std::uint64_t>(seconds) * 10000000ULL +
                   static_cast<std::uint64_t>(nanoseconds / 100) + kTicksFrom1601To1970;
  return stamp;
}

std::string FormatWineSeconds(WineStamp stamp) {
  constexpr std::uint64_t kTicksFrom1601To1970 = 116444736000000000ULL;
  const auto seconds =
      static_cast<unsigned>((stamp.filetime - kTicksFrom1601To1970) / 10000000ULL);
  return " " + std::to_string(seconds);
}

std::string FormatWineTimeLine(WineStamp stamp) {
  return "#time=" + Hex(static_cast<unsigned>(stamp.filetime >> 32), 0) +
         Hex(static_cast<unsigned>(stamp.filetime & 0xffffffffu), 8);
}

std::string FormatWinePath(const WinePath& path) {
  std::string text;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) text += "\\\\";
    AppendWineString(path[i], "[]", &text);
  }
  return text;
}
