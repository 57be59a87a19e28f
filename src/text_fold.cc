// SPDX-License-Identifier: MIT
// Case folding and the code pages, over the generated tables.
#include "text_fold.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

namespace {

struct SingleByteCodePage {
  unsigned number;
  char16_t high[128];
};

#include "text_tables.inc"

const char16_t* HighHalfOf(unsigned code_page) {
  for (const SingleByteCodePage& page : kSingleByteCodePages) {
    if (page.number == code_page) return page.high;
  }
  return nullptr;
}

// The process's ANSI code page, as Windows keeps one per process.
unsigned selected_code_page = 1252;
const char16_t* selected_high = HighHalfOf(1252);

// The ANSI code page Wine gives a program run in each locale of the C
// library's list, by the name without its character set, and in each
// language alone, as GetACP gives it under Wine 8.
struct LocaleCodePage {
  std::string_view name;
  unsigned code_page;
};
constexpr LocaleCodePage kLocaleCodePages[] = {
#include "locale_code_pages.inc"
};

// The tables of the code pages of two-byte characters, as generated.
constexpr std::uint8_t kNotLead = 0xff;
constexpr unsigned kFirstSecond = 0x40, kSeconds = 0xfe - kFirstSecond + 1;
#include "double_byte_tables.inc"

struct DoubleBytePage {
  unsigned code_page;
  const std::uint8_t* row_of_lead;  // by byte - 0x80
  const char16_t* pairs;            // kSeconds a row
  const char16_t* singles;          // by byte - 0x80
};
constexpr DoubleBytePage kDoubleBytePages[] = {
    {932, kCodePage932RowOfLead, kCodePage932Pairs, kCodePage932Singles},
    {936, kCodePage936RowOfLead, kCodePage936Pairs, kCodePage936Singles},
    {949, kCodePage949RowOfLead, kCodePage949Pairs, kCodePage949Singles},
    {950, kCodePage950RowOfLead, kCodePage950Pairs, kCodePage950Singles},
};

const DoubleBytePage* DoubleBytePageOf(unsigned code_page) {
  for (const DoubleBytePage& page : kDoubleBytePages) {
    if (page.code_page == code_page) return &page;
  }
  return nullptr;
}

}  // namespace

bool IsMultiByteCodePageRead(unsigned code_page) {
  return code_page == 65001 || DoubleBytePageOf(code_page) != nullptr;
}

namespace {

// Where the first byte of `bytes` that is part of no well-formed UTF-8
// sequence stands, or npos.
std::size_t FirstNotUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      if (lead == 0xe0) low = 0xa0;
      if (lead == 0xed) high = 0x9f;  // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      if (lead == 0xf0) low = 0x90;
      if (lead == 0xf4) high = 0x8f;
    } else {
      return i;
    }
    if (i + length > bytes.size()) return i;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xbf)) return i;
    }
    i += length;
  }
  return std::string_view::npos;
}

}  // namespace

namespace {
char32_t NextCodePoint(std::string_view text, std::size_t* at);
}  // namespace

bool MultiByteToUtf16(unsigned code_page, std::string_view bytes, std::u16string* out,
                      std::size_t* bad_at) {
  return MultiByteToUtf16(code_page, bytes, out, nullptr, bad_at);
}

bool MultiByteToUtf16(unsigned code_page, std::string_view bytes, std::u16string* out,
                      std::vector<std::uint32_t>* offsets, std::size_t* bad_at) {
  out->clear();
  if (offsets != nullptr) offsets->clear();
  if (!IsMultiByteCodePageRead(code_page)) {
    *bad_at = 0;
    return false;
  }
  const auto put = [&](char16_t unit, std::size_t at) {
    out->push_back(unit);
    if (offsets != nullptr) offsets->push_back(static_cast<std::uint32_t>(at));
  };
  out->reserve(bytes.size());
  if (offsets != nullptr) offsets->reserve(bytes.size() + 1);
  if (code_page == 65001) {
    *bad_at = FirstNotUtf8(bytes);
    if (*bad_at != std::string_view::npos) return false;
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t start = at;
      const char32_t code = NextCodePoint(bytes, &at);
      if (code < 0x10000) {
        put(static_cast<char16_t>(code), start);
      } else {
        put(static_cast<char16_t>(0xd800 + ((code - 0x10000) >> 10)), start);
        put(static_cast<char16_t>(0xdc00 + ((code - 0x10000) & 0x3ff)), start);
      }
    }
  } else {
    const DoubleBytePage& page = *DoubleBytePageOf(code_page);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte < 0x80) {
        put(byte, i);
        continue;
      }
      const std::uint8_t row = page.row_of_lead[byte - 0x80];
      char16_t unit = 0;
      if (row == kNotLead) {
        unit = page.singles[byte - 0x80];
      } else if (i + 1 < bytes.size()) {
        const unsigned second = static_cast<unsigned char>(bytes[i + 1]);
        if (second >= kFirstSecond && second - kFirstSecond < kSeconds) {
          unit = page.pairs[row * kSeconds + (second - kFirstSecond)];
        }
      }
      if (unit == 0) {
        *bad_at = i;
        out->clear();
        if (offsets != nullptr) offsets->clear();
        return false;
      }
      put(unit, i);
      if (row != kNotLead) ++i;
    }
  }
  if (offsets != nullptr) offsets->push_back(static_cast<std::uint32_t>(bytes.size()));
  return true;
}

namespace {

// Each unit's bytes in a page of two-byte characters: the lowest sequence
// that reads as it (a page may read two as one, as 932 does its NEC and
// IBM duplicates), 0 for none; a single byte as itself, a pair as
// lead << 8 | second. Made once, from the tables the reading uses.
struct BytesOfUnitsTables {
  BytesOfUnitsTables() {
    for (std::size_t index = 0; index < std::size(kDoubleBytePages); ++index) {
      const DoubleBytePage& page = kDoubleBytePages[index];
      std::uint16_t* table = of[index];
      for (unsigned byte = 0x80; byte <= 0xff; ++byte) {
        const std::uint8_t row = page.row_of_lead[byte - 0x80];
        if (row == kNotLead) {
          const char16_t unit = page.singles[byte - 0x80];
          if (unit != 0 && table[unit] == 0) table[unit] = static_cast<std::uint16_t>(byte);
          continue;
        }
        for (unsigned second = 0; second < kSeconds; ++second) {
          const char16_t unit = page.pairs[row * kSeconds + second];
          if (unit != 0 && table[unit] == 0) {
            table[unit] = static_cast<std::uint16_t>(byte << 8 | (second + kFirstSecond));
          }
        }
      }
    }
  }
  std::uint16_t of[std::size(kDoubleBytePages)][0x10000] = {};
};

const std::uint16_t* BytesOfUnits(const DoubleBytePage& page) {
  // Made on the first use (a static's start is thread-safe).
  static const BytesOfUnitsTables tables;
  return tables.of[&page - kDoubleBytePages];
}

}  // namespace

bool Utf16ToMultiByte(unsigned code_page, std::u16string_view units, std::string* out,
                      std::size_t* unheld_at) {
  out->clear();
  out->reserve(units.size() * 2);
  if (code_page == 65001) {
    for (std::size_t i = 0; i < units.size(); ++i) {
      const char16_t unit = units[i];
      const bool high = unit >= 0xd800 && unit <= 0xdbff;
      const bool paired = high && i + 1 < units.size() && units[i + 1] >= 0xdc00 &&
                          units[i + 1] <= 0xdfff;
      if ((unit >= 0xd800 && unit <= 0xdfff) && !paired) {
        *unheld_at = i;
        return false;
      }
      const std::size_t length = paired ? 2 : 1;
      std::string piece;
      if (!Utf16ToUtf8(units.substr(i, length), &piece)) {
        *unheld_at = i;
        return false;
      }
      *out += piece;
      i += length - 1;
    }
    return true;
  }
  const DoubleBytePage* page = DoubleBytePageOf(code_page);
  if (page == nullptr) {
    *unheld_at = 0;
    return false;
  }
  const std::uint16_t* bytes_of = BytesOfUnits(*page);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (unit < 0x80) {
      out->push_back(static_cast<char>(unit));
      continue;
    }
    const std::uint16_t bytes = bytes_of[unit];
    if (bytes == 0) {
      *unheld_at = i;
      return false;
    }
    if (bytes > 0xff) out->push_back(static_cast<char>(bytes >> 8));
    out->push_back(static_cast<char>(bytes & 0xff));
  }
  return true;
}

char16_t UpperCase(char16_t unit) {
  if (unit < 0x80) return AsciiUpper(unit);
  const CaseMapping* end = std::end(kUpperCase);
  const CaseMapping* found = std::lower_bound(
      std::begin(kUpperCase), end, unit,
      [](const CaseMapping& mapping, char16_t key) { return mapping.from < key; });
  return (found != end && found->from == unit) ? found->to : unit;
}

bool IsSingleByteCodePage(unsigned code_page) { return HighHalfOf(code_page) != nullptr; }

char16_t AnsiToUnicode(unsigned code_page, unsigned char byte) {
  if (byte < 0x80) return static_cast<char16_t>(byte);
  const char16_t* high = HighHalfOf(code_page);
  return high != nullptr ? high[byte - 0x80] : u'\ufffd';
}

unsigned AnsiCodePageOfLocale(std::string_view locale) {
  if (locale == "POSIX" || locale == "C" || locale.substr(0, 2) == "C.") return 1252;
  // Wine reads the name without its character set: ru_RU.KOI8-R is ru_RU.
  std::string name(locale.substr(0, locale.find('.')));
  const std::size_t modifier = locale.find('@');
  if (modifier != std::string_view::npos && modifier > locale.find('.')) {
    name += locale.substr(modifier);
  }
  const LocaleCodePage* end = std::end(kLocaleCodePages);
  const LocaleCodePage* found = std::lower_bound(
      std::begin(kLocaleCodePages), end, name,
      [](const LocaleCodePage& entry, const std::string& key) { return entry.name < key; });
  return (found != end && found->name == name) ? found->code_page : 0;
}

void SelectAnsiCodePage(unsigned code_page) {
  selected_code_page = code_page;
  selected_high = HighHalfOf(code_page);
}
unsigned AnsiCodePage() { return selected_code_page; }

char16_t ProcessAnsiToUnicode(unsigned char byte) {
  if (byte < 0x80) return static_cast<char16_t>(byte);
  return selected_high != nullptr ? selected_high[byte - 0x80] : u'\ufffd';
}

namespace {

// The next code point of valid UTF-8 at `*at`, stepping over it; for
// anything else U+FFFD, stepping over what Wine's UTF-8 decoder takes as
// one bad sequence: the start of a valid one cut short (E2 82 before a
// space), a lead with a continuation byte it cannot take (E0 80: an
// overlong form, ED A0: a surrogate, F4 90: past U+10FFFF), or one byte.
char32_t NextCodePoint(std::string_view text, std::size_t* at) {
  const unsigned char lead = static_cast<unsigned char>(text[*at]);
  if (lead < 0x80) {
    ++*at;
    return lead;
  }
  // The length a lead byte announces, and the range of the byte after it,
  // which rules out overlong forms, surrogates and code points past U+10FFFF.
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    ++*at;
    return 0xfffd;
  }
  char32_t code = lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next =
        *at + i < text.size() ? static_cast<unsigned char>(text[*at + i]) : 0;
    if ((next & 0xc0) != 0x80) {
      *at += i;
      return 0xfffd;
    }
    if (next < low || next > high) {  // a continuation byte, but not of this lead
      *at += i + 1;
      return 0xfffd;
    }
    code = (code << 6) | (next & 0x3f);
    low = 0x80;
    high = 0xbf;
  }
  *at += length;
  return code;
}

// The byte of `code` in a single-byte code page, or -1; ASCII only in
// another.
int AnsiByteOf(unsigned code_page, char32_t code) {
  if (code < 0x80) return static_cast<int>(code);
  const char16_t* high = HighHalfOf(code_page);
  if (high == nullptr) return -1;
  for (int byte = 0x80; byte < 0x100; ++byte) {
    if (high[byte - 0x80] == code) return byte;
  }
  return -1;
}

}  // namespace

bool Utf8ToAnsi(unsigned code_page, std::string_view utf8, std::string* out, char32_t* unheld) {
  out->clear();
  out->reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    if (static_cast<unsigned char>(utf8[at]) < 0x80) {
      out->push_back(utf8[at++]);
      continue;
    }
    const std::size_t start = at;
    const char32_t code = NextCodePoint(utf8, &at);
    const int byte = AnsiByteOf(code_page, code);
    if (byte < 0) {
      // U+FFFD stands for bad bytes, unless the text spelled it.
      const bool spelled = utf8.substr(start, at - start) == "\xEF\xBF\xBD";
      *unheld = code == 0xfffd && !spelled ? kNotUtf8 : code;
      return false;
    }
    out->push_back(static_cast<char>(byte));
  }
  return true;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const char32_t code = NextCodePoint(utf8, &at);
    if (code < 0x10000) {
      out.push_back(static_cast<char16_t>(code));
    } else {
      out.push_back(static_cast<char16_t>(0xd800 + ((code - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xdc00 + ((code - 0x10000) & 0x3ff)));
    }
  }
  return out;
}

const CaseMapping* UpperCaseMappings(std::size_t* count) {
  *count = std::size(kUpperCase);
  return kUpperCase;
}

const CaseMapping* UnappliedMappings(std::size_t* count) {
  *count = std::size(kNotFoldedByTheRegistry);
  return kNotFoldedByTheRegistry;
}

bool Utf16ToUtf8(std::u16string_view utf16, std::string* out) {
  out->clear();
  out->reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t code = utf16[i];
    if (code >= 0xd800 && code <= 0xdfff) {
      if (code > 0xdbff || i + 1 == utf16.size() || utf16[i + 1] < 0xdc00 ||
          utf16[i + 1] > 0xdfff) {
        out->clear();
        return false;
      }
      code = 0x10000 + ((code - 0xd800) << 10) + (utf16[++i] - 0xdc00);
    }
    if (code < 0x80) {
      out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out->push_back(static_cast<char>(0xc0 | (code >> 6)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3f)));
    } else if (code < 0x10000) {
      out->push_back(static_cast<char>(0xe0 | (code >> 12)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3f)));
    } else {
      out->push_back(static_cast<char>(0xf0 | (code >> 18)));
      out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3f)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3f)));
    }
  }
  return true;
}

std::string Utf8AsTheSystemReadsIt(std::string_view utf8) {
  // What Utf8ToUtf16 makes has every surrogate paired.
  std::string out;
  Utf16ToUtf8(Utf8ToUtf16(utf8), &out);
  return out;
}
