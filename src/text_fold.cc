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

const CaseMapping* UpperCaseMappings(std::size_t* count) {
  *count = std::size(kUpperCase);
  return kUpperCase;
}

const CaseMapping* UnappliedMappings(std::size_t* count) {
  *count = std::size(kNotFoldedByTheRegistry);
  return kNotFoldedByTheRegistry;
}
