// SPDX-License-Identifier: MIT
// The names and text of the registry calls in a hive's units, checked, and
// what a message says when a hive cannot hold them. The calls take UTF-8,
// the process's code page; an 8-bit hive holds text of the run's ANSI code
// page, a UTF-16 hive every text.
#ifndef REGPUT_HIVE_NAMES_H_
#define REGPUT_HIVE_NAMES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "hive_units.h"
#include "name_limits.h"
#include "store_error.h"

// A name shortened for a message: in quotes, its first 40 bytes.
std::string Quoted(std::string_view name);

// What a text is, for a message: `kind` and the name, quoted (made only for
// a message, as most texts convert).
struct TextOf {
  std::string_view kind;  // "key name ", "the data of "
  std::string_view name;
};

// `utf8` in the units of the hive at `hive_path`. An 8-bit hive refuses,
// with ERROR_NO_UNICODE_TRANSLATION, text the run's code page cannot hold,
// which is never stored as other text; `what` says what the text is.
StoreResult ToHiveText(TextOf what, std::string_view utf8, const std::string& hive_path,
                       Text<char>* out);
StoreResult ToHiveText(TextOf what, std::string_view utf8, const std::string& hive_path,
                       Text<char16_t>* out);
StoreResult ToHiveText(TextOf what, std::string_view utf8, const std::string& hive_path,
                       Text<char32_t>* out);

// ERROR_INVALID_PARAMETER for a `kind` name ("key", "value") of `units`
// units of the hive, more than `limit`; `given` is the name as the caller
// spelled it, for the message.
StoreResult CheckNameLength(const char* kind, std::string_view given, std::size_t units,
                            std::size_t limit);

// Key names in the hive's units. ERROR_INVALID_PARAMETER for a name with a
// line break (a section line cannot hold one) or longer than
// kMaxKeyNameLength units.
template <typename Unit>
StoreResult ToHiveKeyNames(const std::vector<std::string>& names, const std::string& hive_path,
                           std::vector<Text<Unit>>* key_names);

// A value name in the hive's units; ERROR_INVALID_PARAMETER past
// kMaxValueNameLength units. A line break is held, as an escape.
template <typename Unit>
StoreResult ToHiveValueName(std::string_view name, const std::string& hive_path,
                            Text<Unit>* value_name);

#endif  // REGPUT_HIVE_NAMES_H_
