// SPDX-License-Identifier: MIT
// Writing entries as a registry editor's export gives them; the reader
// takes back exactly what this writes (tests/reg_syntax_test.cc).
#include "reg_write.h"

#include <cstdio>

#include "hex_digits.h"
#include "reg_lines.h"
#include "value_type.h"

namespace {

constexpr std::size_t kWrapColumn = 80;

// A line break as \r or \n, as a registry editor's export writes it: a name
// read with those escapes goes back with them.
template <typename Unit>
void AppendQuoted(Text<Unit>* out, TextView<Unit> s) {
  out->reserve(out->size() + s.size() + 2);
  out->push_back('"');
  // The text between escapes goes in as runs: the string's push_back is a
  // call a unit.
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const Unit c = s[i];
    if (c != '\\' && c != '"' && c != '\r' && c != '\n') continue;
    out->append(s.data() + run, i - run);
    out->push_back('\\');
    out->push_back(c == '\r' ? Unit('r') : c == '\n' ? Unit('n') : c);
    run = i + 1;
  }
  out->append(s.data() + run, s.size() - run);
  out->push_back('"');
}

// A REG_SZ image that a quoted string gives back exactly: whole units of
// text, one terminating zero unit, and no line break (which the store
// writes as bytes).
template <typename Unit>
bool IsQuotableText(std::uint32_t type, std::string_view bytes, Text<Unit>* text) {
  if (type != kTypeString || !EndsInZeroUnit<Unit>(bytes) ||
      !TextDataAsText(bytes.substr(0, bytes.size() - kDataUnitSize<Unit>), text)) {
    return false;
  }
  const Unit kBreaks[] = {0, '\r', '\n'};
  return text->find_first_of(TextView<Unit>(kBreaks, 3)) == Text<Unit>::npos;
}

// `bytes` as comma-separated digits after `out`, wrapped as a registry
// editor wraps them.
template <typename Unit>
void AppendHexBytes(Text<Unit>* out, std::string_view bytes, TextView<Unit> line_end) {
  std::size_t column = out->size();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) {
      *out += ',';
      ++column;
      // Room for the next byte, its comma and a continuation backslash.
      if (column + 4 > kWrapColumn) {
        *out += '\\';
        *out += line_end;
        *out += Widen<Unit>("  ");
        column = 2;
      }
    }
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    *out += static_cast<Unit>(kHexAlphabet[b >> 4]);
    *out += static_cast<Unit>(kHexAlphabet[b & 15]);
    column += 2;
  }
}

}  // namespace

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
                           NonDeduced<TextView<Unit>> line_end) {
  Text<Unit> out;
  if (name.empty()) {
    out = Widen<Unit>("@");
  } else {
    AppendQuoted(&out, name);
  }
  out += '=';
  Text<Unit> text;
  if (IsQuotableText<Unit>(type, bytes, &text)) {
    AppendQuoted(&out, TextView<Unit>(text));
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
  AppendHexBytes<Unit>(&out, bytes, line_end);
  return out;
}

// The two kinds of hive text.
#define REGPUT_REG_WRITE_FOR(Unit)                                                     \
  template Text<Unit> FormatSectionLine(TextView<Unit>);                               \
  template Text<Unit> FormatValueLine(TextView<Unit>, std::uint32_t, std::string_view, \
                                      NonDeduced<TextView<Unit>>);
REGPUT_REG_WRITE_FOR(char)
REGPUT_REG_WRITE_FOR(char16_t)
REGPUT_REG_WRITE_FOR(char32_t)
#undef REGPUT_REG_WRITE_FOR
