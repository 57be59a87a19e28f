// SPDX-License-Identifier: MIT
// The check of a whole hive for one key: the header, then every line, in
// one pass or, for a large hive, in parts on several threads (text_parts).
#ifndef REGPUT_HIVE_SCAN_H_
#define REGPUT_HIVE_SCAN_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "hive_units.h"
#include "key_match.h"
#include "store_error.h"
#include "text_parts.h"

// Checks every line of `text` and fills `scan` for the key of `key_names`.
// Refuses (a LineError with its number) a text that does not begin with a
// header ReadHeader reads, and whatever CheckLines refuses. From 2 MiB up the
// text is checked in parts, one per MiB, on no more threads than the
// processors the process may use (sched_getaffinity), and at most eight.
template <typename Unit>
StoreResult ScanHive(NonDeduced<TextView<Unit>> text, const std::vector<Text<Unit>>& key_names,
                     KeyScan<Unit>* scan);

// Checks every line of `text` as ScanHive does (in parts on threads as it
// does; a part refused has the text checked again in one pass), and hands
// each section to `on_section` in the order of the file; false from it
// stops the check, which then fails.
template <typename Unit>
StoreResult CheckHive(NonDeduced<TextView<Unit>> text, const SectionSink<Unit>& on_section);
// The same in up to `count` parts: what one pass gives, for any count.
template <typename Unit>
StoreResult CheckHiveInParts(NonDeduced<TextView<Unit>> text, std::size_t count,
                             const SectionSink<Unit>& on_section);

// How a text was checked: in parts, or in one pass after all.
enum class ScanMethod { kOnePass, kParts };

// The same, checked in up to `parts` parts of any size, each on a thread of
// its own as far as the system grants them. Gives ScanHive's result for any
// count: a part refused, or one keeping too many sections, or a thread not
// granted, has the text checked again in one pass. `*how` (when not null)
// says which gave the result.
template <typename Unit>
StoreResult ScanHiveInParts(NonDeduced<TextView<Unit>> text,
                            const std::vector<Text<Unit>>& key_names, std::size_t parts,
                            KeyScan<Unit>* scan, ScanMethod* how = nullptr);

#endif  // REGPUT_HIVE_SCAN_H_
