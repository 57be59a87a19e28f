// SPDX-License-Identifier: MIT
// The check of a Wine file in parts: the file split at section lines, each
// part read on a thread of its own, and what the parts found merged as one
// pass would have found it; a part refused has the file read again in one
// pass, which names the line.
#include "wine_scan.h"

#include <algorithm>
#include <vector>

#include "text_parts.h"
#include "wine_scanner.h"

namespace {

// A stretch of the file from a section line to the next stretch, read on a
// thread of its own.
struct WinePart {
  std::size_t begin = 0;
  std::size_t end = 0;
  WineScan scan;
  std::size_t spelled_depth = 0;
  std::size_t ancestor_depth = 0;
  bool insert_found = false;
  bool read = false;
  WineSectionSink sink;  // empty: the part's sections are not handed on
};

void ReadPart(std::string_view text, const WinePath& key, bool first, WinePart* part) {
  try {
    // A part refused is read again in one pass.
    WineScanner scanner(text.substr(0, part->end), key, &part->scan,
                        part->sink ? &part->sink : nullptr);
    part->read = (first ? scanner.Run() : scanner.RunPart(part->begin, part->end)).ok();
    part->spelled_depth = scanner.spelled_depth();
    part->ancestor_depth = scanner.ancestor_depth();
    part->insert_found = scanner.insert_found();
  } catch (...) {
    part->read = false;
  }
}

std::vector<WinePart> SplitWineFile(std::string_view text, std::size_t count) {
  std::vector<WinePart> parts;
  for (const TextPartSpan& span : SplitAtSectionLines<char>(text, 0, count)) {
    parts.emplace_back().begin = span.begin;
    parts.back().end = span.end;
  }
  return parts;
}

// Reads each part on a thread of its own, the first with the header. True
// when every part was read.
bool ReadParts(std::string_view text, const WinePath& key, std::vector<WinePart>* parts) {
  RunParts(parts->size(), [&](std::size_t i) { ReadPart(text, key, i == 0, &(*parts)[i]); });
  return std::all_of(parts->begin(), parts->end(), [](const WinePart& p) { return p.read; });
}

// The parts' findings, in the order of the file, as one pass would have
// made them.
void MergeParts(std::vector<WinePart>& parts, const WinePath& key, std::size_t text_size,
                WineScan* scan) {
  *scan = std::move(parts[0].scan);
  std::size_t spelled_depth = parts[0].spelled_depth;
  std::size_t ancestor_depth = parts[0].ancestor_depth;
  bool insert_found = parts[0].insert_found;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    WinePart& part = parts[i];
    for (std::size_t d = spelled_depth; d < part.spelled_depth; ++d) {
      scan->spelled[d] = std::move(part.scan.spelled[d]);
    }
    spelled_depth = std::max(spelled_depth, part.spelled_depth);
    scan->existing = std::max(scan->existing, part.scan.existing);
    for (std::size_t d = 0; d < scan->wow64_below.size(); ++d) {
      if (part.scan.wow64_below[d]) scan->wow64_below[d] = true;
    }
    if (!insert_found && part.insert_found) {
      scan->insert_at = part.scan.insert_at;
      insert_found = true;
    }
    if (part.scan.own) {
      if (scan->own) {
        scan->second_section = true;
      } else {
        scan->own = std::move(part.scan.own);
      }
    }
    scan->second_section = scan->second_section || part.scan.second_section;
    if (part.scan.ancestor && (!scan->ancestor || part.ancestor_depth > ancestor_depth)) {
      scan->ancestor = std::move(part.scan.ancestor);
      ancestor_depth = part.ancestor_depth;
    }
  }
  if (!insert_found) scan->insert_at = text_size;
  if (scan->own) scan->existing = key.size();
  if (scan->ancestor && ancestor_depth != scan->existing) scan->ancestor.reset();
}

}  // namespace

StoreResult ScanWineHiveInParts(std::string_view text, const WinePath& key, std::size_t count,
                                WineScan* scan, bool* in_parts) {
  if (in_parts != nullptr) *in_parts = false;
  std::vector<WinePart> parts = count >= 2 ? SplitWineFile(text, count) : std::vector<WinePart>();
  if (parts.size() >= 2 && ReadParts(text, key, &parts)) {
    MergeParts(parts, key, text.size(), scan);
    if (in_parts != nullptr) *in_parts = true;
    return Succeeded();
  }
  return WineScanner(text, key, scan).Run();
}

StoreResult ScanWineHive(std::string_view text, const WinePath& key, WineScan* scan) {
  return ScanWineHiveInParts(text, key, ScanPartCount(text.size()), scan);
}

StoreResult CheckWineSections(
    std::string_view text, std::size_t count,
    const std::function<std::vector<WineSectionSink>(std::size_t parts)>& sinks_for) {
  static const WinePath kNoKey;
  if (count == 0) count = ScanPartCount(text.size());
  std::vector<WinePart> parts = count >= 2 ? SplitWineFile(text, count) : std::vector<WinePart>();
  if (parts.size() >= 2) {
    std::vector<WineSectionSink> sinks = sinks_for(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) parts[i].sink = std::move(sinks[i]);
    if (ReadParts(text, kNoKey, &parts)) return Succeeded();
  }
  const std::vector<WineSectionSink> one = sinks_for(1);
  WineScan scan;
  return WineScanner(text, kNoKey, &scan, &one.front()).Run();
}
