#include "plain_entries.h"

#include <algorithm>
#include <cstdint>

#include "plain_text_scan.h"

namespace {

bool IsLowerHexDigit(char c) {
  static const struct Table {
    bool digit[256] = {};
    constexpr Table() {
      for (char c : std::string_view("0123456789abcdef")) digit[static_cast<unsigned char>(c)] = true;
    }
  } kTable;
  return kTable.digit[static_cast<unsigned char>(c)];
}

// Where the line that ends at `p` (with CR LF, LF, or the end of the text)
// is followed by the next one, or null when it does not end at `p`.
const char* AfterLineEnd(const char* p, const char* end) {
  if (p == end) return p;
  if (*p == '\n') return p + 1;
  if (*p == '\r' && p + 1 < end && p[1] == '\n') return p + 2;
  return nullptr;
}

// `xx,xx,...` as a registry editor writes it, wrapped with `,\` and an
// indented next line; returns where the line after it begins.
const char* SkipPlainHexBytes(const char* p, const char* end) {
  if (const char* after = AfterLineEnd(p, end)) return after;  // no bytes
  for (;;) {
    if (end - p < 2 || !IsLowerHexDigit(p[0]) || !IsLowerHexDigit(p[1])) return nullptr;
    p += 2;
    if (p == end || *p != ',') return AfterLineEnd(p, end);
    ++p;
    if (p < end && *p == '\\') {
      p = AfterLineEnd(p + 1, end);
      if (p == nullptr || p == end) return nullptr;
      while (p < end && (*p == ' ' || *p == '\t')) ++p;
    }
  }
}

}  // namespace

bool SkipPlainEntry(std::string_view text, std::size_t begin, std::size_t* next) {
  const char* p = text.data() + begin;
  const char* end = text.data() + text.size();
  if (p == end || *p != '"') return false;
  // A name or text that holds a control character (a NUL or a lone CR
  // among them) is not plain, and is left to the full parser.
  const char* name_end = FindSpecial(p + 1, end);
  if (name_end == end || *name_end != '"' || name_end == p + 1) return false;
  if (end - name_end < 2 || name_end[1] != '=') return false;
  const char* data = name_end + 2;
  std::string_view rest(data, static_cast<std::size_t>(end - data));
  const char* after = nullptr;
  if (!rest.empty() && rest[0] == '"') {
    const char* data_end = FindSpecial(data + 1, end);
    if (data_end != end && *data_end == '"') after = AfterLineEnd(data_end + 1, end);
  } else if (rest.substr(0, 4) == "hex:") {
    after = SkipPlainHexBytes(data + 4, end);
  } else if (rest.substr(0, 6) == "dword:" && rest.size() >= 14 &&
             std::all_of(data + 6, data + 14, IsLowerHexDigit)) {
    after = AfterLineEnd(data + 14, end);
  }
  if (after == nullptr) return false;
  *next = static_cast<std::size_t>(after - text.data());
  return true;
}

std::size_t SkipPlainStringEntries(std::string_view text, std::size_t begin) {
  const char* const end = text.data() + text.size();
  // The special characters of 64 bytes at a time, as bits; a plain entry
  // has four quotes and its line end, nothing else.
  const char* line = text.data() + begin;
  const char* block = line;
  std::size_t count = std::min<std::size_t>(64, static_cast<std::size_t>(end - block));
  std::uint64_t mask = SpecialMask(block, count);
  auto next_special = [&](const char* from) {
    for (;;) {
      if (from < block + count) {
        std::uint64_t later = mask & (~std::uint64_t{0} << (from - block));
        if (later != 0) return block + __builtin_ctzll(later);
      }
      if (block + count == end) return end;
      block += count;
      count = std::min<std::size_t>(64, static_cast<std::size_t>(end - block));
      mask = SpecialMask(block, count);
      if (from < block) from = block;
    }
  };
  while (line != end && *line == '"') {
    const char* name_end = next_special(line + 1);
    if (name_end == end || *name_end != '"' || name_end == line + 1) break;
    if (end - name_end < 3 || name_end[1] != '=' || name_end[2] != '"') break;
    const char* data_end = next_special(name_end + 3);
    if (data_end == end || *data_end != '"') break;
    const char* after = AfterLineEnd(data_end + 1, end);
    if (after == nullptr) break;
    line = after;
  }
  return static_cast<std::size_t>(line - text.data());
}

