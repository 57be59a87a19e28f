#include "text_fold.h"

#include <algorithm>
#include <iterator>

namespace {

#include "text_tables.inc"

}  // namespace

char16_t UpperCase(char16_t unit) {
  if (unit < 0x80) return (unit >= u'a' && unit <= u'z') ? static_cast<char16_t>(unit - 0x20) : unit;
  const CaseMapping* end = std::end(kUpperCase);
  const CaseMapping* found = std::lower_bound(
      std::begin(kUpperCase), end, unit,
      [](const CaseMapping& mapping, char16_t key) { return mapping.from < key; });
  return (found != end && found->from == unit) ? found->to : unit;
}

char16_t Cp1252ToUnicode(unsigned char byte) {
  return byte < 0x80 ? static_cast<char16_t>(byte) : kCp1252High[byte - 0x80];
}

namespace {

// The next code point of valid UTF-8 at `*at`, stepping over it; U+FFFD,
// stepping one byte, for anything else (an overlong form, a surrogate, a
// truncated or out-of-range sequence).
char32_t NextCodePoint(std::string_view text, std::size_t* at) {
  const unsigned char lead = static_cast<unsigned char>(text[*at]);
  std::size_t length = lead < 0x80 ? 1 : lead < 0xc2 ? 0 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3
                     : lead < 0xf5 ? 4 : 0;
  if (length == 0 || *at + length > text.size()) {
    ++*at;
    return 0xfffd;
  }
  char32_t code = length == 1 ? lead : lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[*at + i]);
    if ((next & 0xc0) != 0x80) {
      ++*at;
      return 0xfffd;
    }
    code = (code << 6) | (next & 0x3f);
  }
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
    ++*at;
    return 0xfffd;
  }
  *at += length;
  return code;
}

// The Windows-1252 byte of `code`, or -1.
int Cp1252ByteOf(char32_t code) {
  if (code < 0x80) return static_cast<int>(code);
  for (int byte = 0x80; byte < 0x100; ++byte) {
    if (kCp1252High[byte - 0x80] == code) return byte;
  }
  return -1;
}

}  // namespace

bool Utf8ToCp1252(std::string_view utf8, std::string* out, char32_t* unheld) {
  out->clear();
  out->reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    if (static_cast<unsigned char>(utf8[at]) < 0x80) {
      out->push_back(utf8[at++]);
      continue;
    }
    const char32_t code = NextCodePoint(utf8, &at);
    const int byte = Cp1252ByteOf(code);
    if (byte < 0) {
      *unheld = code;
      return false;
    }
    out->push_back(static_cast<char>(byte));
  }
  return true;
}

const CaseMapping* UpperCaseMappings(std::size_t* count) {
  *count = std::size(kUpperCase);
  return kUpperCase;
}

const CaseMapping* UnappliedMappings(std::size_t* count) {
  *count = std::size(kNotFoldedByTheRegistry);
  return kNotFoldedByTheRegistry;
}
