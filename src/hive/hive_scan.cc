// SPDX-License-Identifier: MIT
// The check of a whole hive. A large one is split at section lines into
// parts checked on threads of their own, whose sections are then matched in
// the order of the file; whatever the parts cannot settle, one pass does.
#include "hive_scan.h"

#include <algorithm>
#include <functional>

#include "reg_header.h"
#include "reg_lines.h"
#include "text_parts.h"

namespace {

// Sections a part may keep for the matcher; a hive needing more (sections
// that alternate in how they stand to the key) is checked in one pass,
// which keeps none.
constexpr std::size_t kMostSectionsPerPart = 4096;

// A stretch of the text from a section line to the next stretch, checked on
// a thread of its own.
template <typename Unit>
struct TextPart {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<MatchedSection<Unit>> sections;
  bool checked = false;
};

// The parts of the lines from `begin`, each to be checked.
template <typename Unit>
std::vector<TextPart<Unit>> SplitAtSections(TextView<Unit> text, std::size_t begin,
                                            std::size_t count) {
  std::vector<TextPart<Unit>> parts;
  for (const TextPartSpan& span : SplitAtSectionLines<Unit>(text, begin, count)) {
    parts.emplace_back().begin = span.begin;
    parts.back().end = span.end;
  }
  return parts;
}

template <typename Unit>
void CheckPart(TextView<Unit> text, const KeyMatcher<Unit>& matcher, TextPart<Unit>* part) {
  // Sections in a row that share as many key_names with the key, none being
  // its own, tell the matcher no more than the first of them with the
  // values end of the last: most of a large hive is kept as a few entries.
  auto keep = [&matcher, part](const SectionSeen<Unit>& seen) {
    MatchedSection<Unit> matched = matcher.Matched(seen);
    std::vector<MatchedSection<Unit>>& kept = part->sections;
    if (!kept.empty() && !kept.back().match.exact && !matched.match.exact &&
        kept.back().match.shared == matched.match.shared) {
      kept.back().section.span.values_end = matched.section.span.values_end;
      kept.back().section.span.dangling = matched.section.span.dangling;
    } else if (kept.size() < kMostSectionsPerPart) {
      kept.push_back(matched);
    } else {
      return false;
    }
    return true;
  };
  try {
    // A part refused or given up is checked again in one pass.
    part->checked = CheckLines<Unit>(text, part->begin, part->end, keep).ok();
  } catch (...) {
    part->checked = false;
  }
}

// Checks the parts on threads, and hands their sections in order to
// `matcher`. False, with nothing handed over, when any part is refused,
// given up or not checked: the single pass then says exactly where and why.
template <typename Unit>
bool CheckInParts(TextView<Unit> text, std::size_t begin, std::size_t count,
                  KeyMatcher<Unit>* matcher) {
  std::vector<TextPart<Unit>> parts = SplitAtSections(text, begin, count);
  if (parts.size() < 2) return false;
  RunParts(parts.size(), [&](std::size_t i) { CheckPart(text, *matcher, &parts[i]); });
  for (const TextPart<Unit>& part : parts) {
    if (!part.checked) return false;
  }
  for (const TextPart<Unit>& part : parts) {
    for (const MatchedSection<Unit>& matched : part.sections) matcher->Add(matched);
  }
  return true;
}

}  // namespace

template <typename Unit>
StoreResult ScanHive(NonDeduced<TextView<Unit>> text, const std::vector<Text<Unit>>& key_names,
                     KeyScan<Unit>* scan) {
  return ScanHiveInParts<Unit>(text, key_names, ScanPartCount(text.size() * sizeof(Unit)), scan);
}

template <typename Unit>
StoreResult ScanHiveInParts(NonDeduced<TextView<Unit>> text,
                            const std::vector<Text<Unit>>& key_names, std::size_t parts,
                            KeyScan<Unit>* scan, ScanMethod* how) {
  if (how != nullptr) *how = ScanMethod::kOnePass;
  *scan = KeyScan<Unit>();
  std::size_t body = 0;
  if (StoreResult result = ReadHeader(text, &scan->line_end, &body); !result) return result;

  KeyMatcher<Unit> matcher(key_names, scan);
  if (parts >= 2 && CheckInParts(text, body, parts, &matcher)) {
    if (how != nullptr) *how = ScanMethod::kParts;
  } else {
    auto add = [&matcher](const SectionSeen<Unit>& section) {
      matcher.Add(matcher.Matched(section));
      return true;
    };
    if (StoreResult result = CheckLines<Unit>(text, body, text.size(), add); !result) return result;
  }
  matcher.Finish(text.size());
  return Succeeded();
}

template <typename Unit>
StoreResult CheckHive(NonDeduced<TextView<Unit>> text, const SectionSink<Unit>& on_section) {
  return CheckHiveInParts<Unit>(text, ScanPartCount(text.size() * sizeof(Unit)), on_section);
}

template <typename Unit>
StoreResult CheckHiveInParts(NonDeduced<TextView<Unit>> text, std::size_t count,
                             const SectionSink<Unit>& on_section) {
  Text<Unit> line_end;
  std::size_t body = 0;
  if (StoreResult result = ReadHeader(text, &line_end, &body); !result) return result;
  // Each part keeps every section it meets, handed on in order once every
  // part is checked.
  std::vector<TextPart<Unit>> parts =
      count >= 2 ? SplitAtSections(text, body, count) : std::vector<TextPart<Unit>>();
  if (parts.size() >= 2) {
    std::vector<std::vector<SectionSeen<Unit>>> seen(parts.size());
    RunParts(parts.size(), [&](std::size_t i) {
      auto keep = [&seen, i](const SectionSeen<Unit>& section) {
        seen[i].push_back(section);
        return true;
      };
      try {
        // A part refused is checked again in one pass.
        parts[i].checked = CheckLines<Unit>(text, parts[i].begin, parts[i].end, keep).ok();
      } catch (...) {
        parts[i].checked = false;
      }
    });
    if (std::all_of(parts.begin(), parts.end(), [](const TextPart<Unit>& part) { return part.checked; })) {
      for (const std::vector<SectionSeen<Unit>>& part : seen) {
        for (const SectionSeen<Unit>& section : part) {
          if (!on_section(section)) return StoppedBySink();
        }
      }
      return Succeeded();
    }
  }
  return CheckLines<Unit>(text, body, text.size(), on_section);
}

template StoreResult CheckHive<char>(NonDeduced<TextView<char>>, const SectionSink<char>&);
template StoreResult CheckHiveInParts<char>(NonDeduced<TextView<char>>, std::size_t,
                                            const SectionSink<char>&);
template StoreResult CheckHiveInParts<char16_t>(NonDeduced<TextView<char16_t>>, std::size_t,
                                                const SectionSink<char16_t>&);
template StoreResult CheckHive<char16_t>(NonDeduced<TextView<char16_t>>,
                                         const SectionSink<char16_t>&);
template StoreResult ScanHive<char>(NonDeduced<TextView<char>>, const std::vector<Text<char>>&,
                                    KeyScan<char>*);
template StoreResult ScanHive<char16_t>(NonDeduced<TextView<char16_t>>,
                                        const std::vector<Text<char16_t>>&, KeyScan<char16_t>*);
template StoreResult ScanHiveInParts<char>(NonDeduced<TextView<char>>,
                                           const std::vector<Text<char>>&, std::size_t,
                                           KeyScan<char>*, ScanMethod*);
template StoreResult ScanHiveInParts<char16_t>(NonDeduced<TextView<char16_t>>,
                                               const std::vector<Text<char16_t>>&, std::size_t,
                                               KeyScan<char16_t>*, ScanMethod*);
template StoreResult CheckHive<char32_t>(NonDeduced<TextView<char32_t>>,
                                         const SectionSink<char32_t>&);
template StoreResult CheckHiveInParts<char32_t>(NonDeduced<TextView<char32_t>>, std::size_t,
                                                const SectionSink<char32_t>&);
template StoreResult ScanHive<char32_t>(NonDeduced<TextView<char32_t>>,
                                        const std::vector<Text<char32_t>>&, KeyScan<char32_t>*);
template StoreResult ScanHiveInParts<char32_t>(NonDeduced<TextView<char32_t>>,
                                               const std::vector<Text<char32_t>>&, std::size_t,
                                               KeyScan<char32_t>*, ScanMethod*);
