// SPDX-License-Identifier: MIT
// Lines as a registry editor ends and counts them.
#include "reg_lines.h"

#include <algorithm>
#include <cstring>

#include "plain_text_scan.h"

const char kHiveRootName[] = "HKEY_CURRENT_USER";
const char kMachineRootName[] = "HKEY_LOCAL_MACHINE";
const char kNulReason[] = "NUL character (not hive text)";

template <typename Unit>
PhysicalLine<Unit> LineAt(TextView<Unit> text, std::size_t begin) {
  // The scan primitive stops at every control character, line ends among
  // them: one pass over the line, whichever line ends the file has.
  const Unit* const end = text.data() + text.size();
  const Unit* const from = text.data() + std::min(begin, text.size());
  const Unit* p = end;
  if constexpr (sizeof(Unit) == 1) {
    // Bytes: the LF, then a CR before it; each a search of its own (a line
    // of quoted names and data stops the scan of all specials four times).
    const void* lf = std::memchr(from, '\n', static_cast<std::size_t>(end - from));
    const Unit* const stop = lf != nullptr ? static_cast<const Unit*>(lf) : end;
    const void* cr = std::memchr(from, '\r', static_cast<std::size_t>(stop - from));
    p = cr != nullptr ? static_cast<const Unit*>(cr) : stop;
  } else {
    p = FindSpecial(from, end);
    while (p != end && *p != '\n' && *p != '\r') p = FindSpecial(p + 1, end);
  }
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

namespace {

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

}  // namespace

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

// The two kinds of hive text.
#define REGPUT_REG_LINES_FOR(Unit)                                             \
  template PhysicalLine<Unit> LineAt(TextView<Unit>, std::size_t);             \
  template LineKind ClassifyLine(TextView<Unit>);                              \
  template StoreError LineErrorAt(TextView<Unit>, std::size_t, std::string);
REGPUT_REG_LINES_FOR(char)
REGPUT_REG_LINES_FOR(char16_t)
REGPUT_REG_LINES_FOR(char32_t)
#undef REGPUT_REG_LINES_FOR
