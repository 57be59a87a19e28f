// SPDX-License-Identifier: MIT
// The fast path: entries as a registry editor writes them, recognised by the
// scan primitive and the grammar's own helpers, without parsing.
#include "plain_entries.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "plain_text_scan.h"
#include "hex_digits.h"
#include "reg_lines.h"

namespace {

template <typename Unit>
bool IsHexDigit(Unit c) {
  return HexDigitOf(c) >= 0;
}

// Where the line that ends at `p` is followed by the next one, or null when
// no line ends at `p`.
template <typename Unit>
const Unit* AfterLineEnd(const Unit* p, const Unit* end) {
  const TextView<Unit> rest(p, static_cast<std::size_t>(end - p));
  const std::size_t next = NextLineAt(rest, 0);
  return next == TextView<Unit>::npos ? nullptr : p + next;
}

template <typename Unit>
bool StartsWith(const Unit* p, const Unit* end, std::string_view ascii) {
  return StartsWithExactly(TextView<Unit>(p, static_cast<std::size_t>(end - p)), ascii);
}

// `xx,xx,...` as a registry editor writes it, wrapped with `,\` and an
// indented next line; returns where the line after it begins.
template <typename Unit>
const Unit* SkipPlainHexBytes(const Unit* p, const Unit* end) {
  if (const Unit* after = AfterLineEnd(p, end)) return after;  // no bytes
  for (;;) {
    if (end - p < 2 || !IsHexDigit(p[0]) || !IsHexDigit(p[1])) return nullptr;
    p += 2;
    if (p == end || *p != ',') return AfterLineEnd(p, end);
    ++p;
    if (p < end && *p == '\\') {
      p = AfterLineEnd(p + 1, end);
      if (p == nullptr || p == end) return nullptr;
      while (p < end && IsBlank(*p)) ++p;
    }
  }
}

}  // namespace

template <typename Unit>
bool SkipPlainEntry(TextView<Unit> text, std::size_t begin, std::size_t* next) {
  const Unit* p = text.data() + begin;
  const Unit* end = text.data() + text.size();
  if (p == end || *p != '"') return false;
  // A name or text that holds a control character (a NUL or a lone CR
  // among them) is not plain, and is left to the full parser.
  const Unit* name_end = FindSpecial(p + 1, end);
  if (name_end == end || *name_end != '"' || name_end == p + 1) return false;
  if (end - name_end < 2 || name_end[1] != '=') return false;
  const Unit* data = name_end + 2;
  const Unit* after = nullptr;
  if (data != end && *data == '"') {
    const Unit* data_end = FindSpecial(data + 1, end);
    if (data_end != end && *data_end == '"') after = AfterLineEnd(data_end + 1, end);
  } else if (StartsWith(data, end, "hex:")) {
    after = SkipPlainHexBytes(data + 4, end);
  } else if (StartsWith(data, end, "dword:") && end - data >= 14 &&
             std::all_of(data + 6, data + 14, IsHexDigit<Unit>)) {
    after = AfterLineEnd(data + 14, end);
  }
  if (after == nullptr) return false;
  *next = static_cast<std::size_t>(after - text.data());
  return true;
}

template <typename Unit>
std::size_t SkipPlainStringEntries(TextView<Unit> text, std::size_t begin) {
  const Unit* const end = text.data() + text.size();
  // The special characters of 64 units at a time, as bits; a plain entry
  // has four quotes and its line end, nothing else.
  const Unit* line = text.data() + begin;
  const Unit* block = line;
  std::size_t count = std::min<std::size_t>(64, static_cast<std::size_t>(end - block));
  std::uint64_t mask = SpecialMask(block, count);
  auto next_special = [&](const Unit* from) {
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
    const Unit* name_end = next_special(line + 1);
    if (name_end == end || *name_end != '"' || name_end == line + 1) break;
    if (end - name_end < 3 || name_end[1] != '=' || name_end[2] != '"') break;
    const Unit* data_end = next_special(name_end + 3);
    if (data_end == end || *data_end != '"') break;
    const Unit* after = AfterLineEnd(data_end + 1, end);
    if (after == nullptr) break;
    line = after;
  }
  return static_cast<std::size_t>(line - text.data());
}

template bool SkipPlainEntry(TextView<char>, std::size_t, std::size_t*);
template bool SkipPlainEntry(TextView<char16_t>, std::size_t, std::size_t*);
template std::size_t SkipPlainStringEntries(TextView<char>, std::size_t);
template std::size_t SkipPlainStringEntries(TextView<char16_t>, std::size_t);
template bool SkipPlainEntry(TextView<char32_t>, std::size_t, std::size_t*);
template std::size_t SkipPlainStringEntries(TextView<char32_t>, std::size_t);
