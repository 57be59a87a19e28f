// SPDX-License-Identifier: MIT
// The header line, and what a file that has none is instead.
#include "reg_header.h"

#include <algorithm>

#include "reg_lines.h"
#include "text_fold.h"

// Tells from a file's first bytes how it is to be read, checks its first line against the two
// known headers and, where neither matches, refuses it with the most telling reason it has. The
// byte-order mark stays in the UTF-16 view because the header test for that unit requires it. The
// header check also yields the line ending and the start of the body. Text of a multi-byte code
// page is checked as bytes first and only then converted to characters.
const char kRegedit4Header[] = "REGEDIT4";
const char kVersion5Header[] = "Windows Registry Editor Version 5.00";

namespace {

constexpr char16_t kByteOrderMark = 0xfeff;

// What a file that is not a hive is, where it can be told from its first
// bytes; null otherwise.
const char* OtherFormat(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    return "begins with a UTF-8 byte-order mark, from which a registry editor imports nothing";
  }
  if (text.substr(0, 2) == "\xFE\xFF") {
    return "big-endian UTF-16, from which a registry editor imports nothing";
  }
  // An ASCII character followed by a zero byte is how little-endian UTF-16 begins: 52 00 for the R
  // of REGEDIT4. The size test comes first because both bytes are indexed.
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
bool IsHeader(TextView<char32_t> line) {
  return IsAscii(line, kRegedit4Header) || IsAscii(line, kVersion5Header);
}

// UTF-16 under a REGEDIT4 header is read as the Version 5 text it is
// (measured: Wine's regedit takes its strings and hex(2) data alike).
template <>
bool IsHeader(TextView<char16_t> line) {
  // The mark is compulsory here, and the size test keeps line[0] from being read on an empty line.
  return line.size() > 1 && line[0] == kByteOrderMark &&
         (IsAscii(line.substr(1), kVersion5Header) || IsAscii(line.substr(1), kRegedit4Header));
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

// Text read as characters first had its bytes told apart before.
template <>
StoreError NotAHeader(TextView<char32_t> text) {
  return LineErrorAt(text, 0,
                     "does not begin with the line REGEDIT4 or Windows Registry Editor "
                     "Version 5.00");
}

template <>
StoreError NotAHeader(TextView<char16_t> text) {
  return LineErrorAt(text, 0,
                     "does not begin with the line Windows Registry Editor Version 5.00 or "
                     "REGEDIT4");
}

}  // namespace

TextView<char16_t> NewHiveText() {
  // Static storage keeps the returned view valid after the call.
  static const char16_t kText[] = u"\uFEFFWindows Registry Editor Version 5.00\r\n";
  return TextView<char16_t>(kText);
}

// A file shorter than two bytes counts as 8-bit, and so does one that begins FE FF; ReadHeader
// then refuses the latter by name.
HiveEncoding EncodingOf(std::string_view bytes) {
  return bytes.substr(0, 2) == "\xFF\xFE" ? HiveEncoding::kUtf16 : HiveEncoding::kEightBit;
}

StoreResult HiveUnitsOf(std::string_view bytes, TextView<char>* text) {
  *text = bytes;
  return Succeeded();
}

StoreResult HiveUnitsOf(std::string_view bytes, TextView<char16_t>* text) {
  *text = BytesAsUnits<char16_t>(bytes);
  if (bytes.size() % 2 != 0) {
    // The cut unit is on the last line.
    return LineError("UTF-16 text of an odd number of bytes (its end is cut off)",
                     static_cast<std::size_t>(std::count(text->begin(), text->end(), u'\n')) + 1);
  }
  return Succeeded();
}

template <typename Unit>
StoreResult ReadHeader(TextView<Unit> text, Text<Unit>* line_end, std::size_t* body) {
  PhysicalLine<Unit> first = LineAt(text, 0);
  if (!IsHeader(first.content)) return NotAHeader(text);
  TextView<Unit> ending = text.substr(first.content.size(), first.next - first.content.size());
  // CR CR LF: a lone CR, then an empty line that ends in CR LF.
  if (IsAscii(ending, "\r") && IsAscii(text.substr(first.next, 2), "\r\n")) {
    // For REGEDIT4 followed by CR CR LF, the content is 8 units and the next line begins at 9, so
    // the ending is the 3 units from 8. The body still begins at 9, which leaves the empty line to
    // the pass over the lines.
    ending = text.substr(first.content.size(), 3);
  }
  *line_end = ending.empty() ? Widen<Unit>("\r\n") : Text<Unit>(ending);
  *body = first.next;
  return Succeeded();
}

template <typename Unit>
bool IsJoinedHeaderLine(TextView<Unit> content) {
  content = SkipBlanks(content);
  // The size test matters for 8-bit text: narrowed to a char, the mark becomes the byte FF, and a
  // line with that byte before a header would pass as one.
  if (!content.empty() && content.front() == Unit(kByteOrderMark) && sizeof(Unit) == 2) {
    content = SkipBlanks(content.substr(1));
  }
  while (!content.empty() && IsBlank(content.back())) content.remove_suffix(1);
  return IsAscii(content, kRegedit4Header) || IsAscii(content, kVersion5Header);
}

template bool IsJoinedHeaderLine(TextView<char>);
template bool IsJoinedHeaderLine(TextView<char16_t>);
template StoreResult ReadHeader(TextView<char>, Text<char>*, std::size_t*);
template StoreResult ReadHeader(TextView<char16_t>, Text<char16_t>*, std::size_t*);
template bool IsJoinedHeaderLine(TextView<char32_t>);
template StoreResult ReadHeader(TextView<char32_t>, Text<char32_t>*, std::size_t*);

std::string WhatIsNoCharacter() {
  return AnsiCodePage() == 65001
             ? "(a byte of no UTF-8 sequence, which a registry editor reads as U+FFFD)"
             : "(a lead byte without its second, or a sequence the page leaves undefined)";
}

StoreResult ReadAsCharacters(std::string_view bytes, Text<char32_t>* text,
                             std::vector<std::uint32_t>* offsets) {
  Text<char> line_end;
  std::size_t body = 0;
  // Run for its refusals alone, since the ending and body it finds are dropped. Converting first
  // would lose the bytes that tell another format apart.
  if (StoreResult result = ReadHeader<char>(bytes, &line_end, &body); !result) return result;
  std::u16string units;
  std::size_t bad_at = 0;
  if (!MultiByteToUtf16(AnsiCodePage(), bytes, &units, offsets, &bad_at)) {
    // bad_at counts bytes, so the line is looked up in the bytes and not in the converted units.
    return LineErrorAt(TextView<char>(bytes), bad_at,
                       "a byte that this locale's code page " + std::to_string(AnsiCodePage()) +
                           " does not read as a character " + WhatIsNoCharacter());
  }
  // Widens unit for unit, so indexes still match offsets. A character beyond U+FFFF stays two
  // surrogates in two elements.
  text->assign(units.begin(), units.end());
  return Succeeded();
}

StoreResult CheckEightBitBytes(TextView<char> text) {
  // In a single-byte page no byte depends on its neighbour. In page 932, though, 95 5C is one
  // character whose second byte would look like a backslash to the grammar.
  if (IsSingleByteCodePage(AnsiCodePage())) return Succeeded();
  // The cast is needed where char is signed, as bytes above 0x7F would compare as negative there.
  const std::size_t high =
      std::find_if(text.begin(), text.end(),
                   [](char c) { return static_cast<unsigned char>(c) > 0x7f; }) -
      text.begin();
  if (high == text.size()) return Succeeded();
  return LineErrorAt(text, high,
                     "a byte above 0x7F, which this locale's code page " +
                         std::to_string(AnsiCodePage()) +
                         " may read as part of a character of more than one byte "
                         "(8-bit text holds only ASCII here)");
}
