// SPDX-License-Identifier: MIT
// Value lines Wine writes, skipped a 64-byte block of special bytes at a
// time: a plain string line has four quotes and its line end, nothing else.
#include "wine_plain_values.h"

#include <algorithm>
#include <cstdint>

#include "hex_digits.h"
#include "plain_text_scan.h"
#include "reg_lines.h"

namespace {

bool IsHexDigit(char c) { return HexDigitOf(c) >= 0; }

// The special bytes of [begin, limit), looked at in blocks of 64.
class SpecialBytes {
 public:
  SpecialBytes(const char* begin, const char* limit) : block_(begin), limit_(limit) { Load(); }

  // The first special byte at or after `from`, or the limit.
  const char* NextFrom(const char* from) {
    for (;;) {
      if (from < block_ + count_) {
        const std::uint64_t later =
            from < block_ ? mask_ : mask_ & (~std::uint64_t{0} << (from - block_));
        if (later != 0) return block_ + __builtin_ctzll(later);
      }
      if (block_ + count_ == limit_) return limit_;
      block_ += count_;
      Load();
    }
  }

 private:
  void Load() {
    count_ = std::min<std::size_t>(64, static_cast<std::size_t>(limit_ - block_));
    mask_ = WineStringSpecialMask(block_, count_);
  }

  const char* block_;
  const char* const limit_;
  std::size_t count_ = 0;
  std::uint64_t mask_ = 0;
};

// Past the line end at `p` (LF, or CR LF), or null where none is there.
const char* AfterLineEnd(const char* p, const char* limit) {
  if (p < limit && *p == '\n') return p + 1;
  if (limit - p >= 2 && p[0] == '\r' && p[1] == '\n') return p + 2;
  return nullptr;
}

// `xx,xx,...` as Wine wraps it (`,\` at a line's end, the next line
// indented by spaces); past the line end of its last line, or null.
const char* SkipHexBytes(const char* p, const char* limit) {
  for (;;) {
    if (const char* after = AfterLineEnd(p, limit)) return after;
    if (limit - p < 2 || !IsHexDigit(p[0]) || !IsHexDigit(p[1])) return nullptr;
    p += 2;
    if (p == limit || *p != ',') return AfterLineEnd(p, limit);
    ++p;
    if (p < limit && *p == '\\') {
      p = AfterLineEnd(p + 1, limit);
      if (p == nullptr) return nullptr;
      const char* const indent = p;
      while (p < limit && *p == ' ') ++p;
      // A continued line holds bytes.
      if (p == indent || limit - p < 2 || !IsHexDigit(p[0]) || !IsHexDigit(p[1])) {
        return nullptr;
      }
    }
  }
}

constexpr std::string_view kDword = "dword:";
constexpr std::string_view kHex = "hex:";
constexpr std::string_view kTime = "#time=";

bool StartsWith(const char* p, const char* limit, std::string_view tag) {
  return static_cast<std::size_t>(limit - p) >= tag.size() &&
         std::equal(tag.begin(), tag.end(), p);
}

// Past a `#time=` line of 1 to 16 hex digits at `p`, or null.
const char* AfterTimeLine(const char* p, const char* limit) {
  if (!StartsWith(p, limit, kTime)) return nullptr;
  const char* const digits = p + kTime.size();
  const char* const stop = std::find_if_not(digits, std::min(limit, digits + 17), IsHexDigit);
  if (stop == digits || stop - digits > 16) return nullptr;
  return AfterLineEnd(stop, limit);
}

}  // namespace

std::size_t SkipPlainWineValues(std::string_view text, std::size_t begin, std::size_t limit,
                                bool with_time) {
  limit = std::min(limit, text.size());
  if (begin >= limit) return begin;
  const char* const base = text.data();
  const char* const end = base + limit;
  SpecialBytes specials(base + begin, end);
  const char* line = base + begin;
  for (;;) {
    if (with_time && line != end && *line == '#') {
      const char* const after = AfterTimeLine(line, end);
      if (after == nullptr) break;
      line = after;
      continue;
    }
    if (line == end || *line != '"') break;
    const char* const name_end = specials.NextFrom(line + 1);
    if (name_end == end || *name_end != '"' || name_end == line + 1) break;
    if (end - name_end < 3 || name_end[1] != '=') break;
    const char* const data = name_end + 2;
    const char* after = nullptr;
    if (*data == '"') {
      const char* const data_end = specials.NextFrom(data + 1);
      if (data_end != end && *data_end == '"') after = AfterLineEnd(data_end + 1, end);
    } else if (StartsWith(data, end, kDword)) {
      const char* const digits = data + kDword.size();
      if (end - digits >= 8 && std::all_of(digits, digits + 8, IsHexDigit)) {
        after = AfterLineEnd(digits + 8, end);
      }
    } else if (StartsWith(data, end, kHex)) {
      after = SkipHexBytes(data + kHex.size(), end);
    }
    if (after == nullptr) break;
    line = after;
  }
  return static_cast<std::size_t>(line - base);
}

bool SplitPlainWinePath(std::string_view line, std::size_t from, std::vector<NameSpan>* names,
                        std::size_t* close) {
  names->clear();
  const char* const base = line.data();
  const char* const end = base + line.size();
  const char* name = base + from;
  for (;;) {
    const char* const stop = FindWineSpecial(name, end);
    if (stop == end || stop == name || static_cast<std::size_t>(stop - name) > kMaxKeyNameLength) {
      return false;
    }
    names->push_back({static_cast<std::size_t>(name - base), static_cast<std::size_t>(stop - base)});
    if (*stop == ']') {
      *close = static_cast<std::size_t>(stop - base);
      return true;
    }
    if (*stop != '\\' || end - stop < 2 || stop[1] != '\\') return false;
    name = stop + 2;
  }
}
