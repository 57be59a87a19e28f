// SPDX-License-Identifier: MIT
// Names and text converted for a hive, and the messages of what it cannot
// hold.
#include "hive_names.h"

#include <cstdio>

#include "reg_lines.h"
#include "registry_api.h"
#include "text_fold.h"

namespace {

// How an 8-bit hive is read in this run's code page, for a message.
std::string EightBitTextIn(unsigned code_page) {
  // The piece returned ends in "which" or "and", so that the caller's " cannot hold " completes
  // the sentence; a new case must end the same way.
  if (IsSingleByteCodePage(code_page)) {
    return "REGEDIT4 text (Windows-" + std::to_string(code_page) + "), which";
  }
  // Tested before the last return, which would otherwise name a code page 0.
  if (code_page == 0) {
    return "REGEDIT4 text read in this locale's code page, which the tool does not know: it "
           "stores only ASCII there, and";
  }
  if (IsMultiByteCodePageRead(code_page)) {
    return "REGEDIT4 text (code page " + std::to_string(code_page) + "), which";
  }
  return "REGEDIT4 text read in this locale's code page " + std::to_string(code_page) +
         ", which has characters of more than one byte: the tool stores only ASCII there, and";
}

// What a hive cannot hold, for its message: the code point, or text that is
// not UTF-8.
std::string Unheld(char32_t unheld) {
  // kNotUtf8 is a marker and not a code point, so it is sorted out before the number is formatted.
  if (unheld == kNotUtf8) return "text that is not UTF-8";
  char code[16];
  // At least four digits, more when needed: 0xE9 gives U+00E9 and 0x1F600 gives U+1F600. Even
  // eight digits with the prefix and the closing zero take 11 of the 16 bytes.
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(unheld));
  return code;
}

}  // namespace

// `units` is the length as converted for the hive, while `given` is the UTF-8 spelling and serves
// the message only. A name of exactly `limit` units passes.
StoreResult CheckNameLength(const char* kind, std::string_view given, std::size_t units,
                            std::size_t limit) {
  if (units <= limit) return Succeeded();
  return Failure(ERROR_INVALID_PARAMETER, std::string(kind) + " name " + Quoted(given) +
                                              " is longer than " + std::to_string(limit) +
                                              " characters");
}

std::string Quoted(std::string_view name) {
  constexpr std::size_t kShown = 40;
  // substr stops at the name's end, so a name of 40 bytes is shown whole and one of 41 as its
  // first 40 and an ellipsis.
  std::string shown(name.substr(0, kShown));
  return "\"" + shown + (name.size() > kShown ? "...\"" : "\"");
}

StoreResult ToHiveText(TextOf what, std::string_view utf8, const std::string& hive_path,
                       Text<char>* out) {
  char32_t unheld = 0;
  if (Utf8ToAnsi(AnsiCodePage(), utf8, out, &unheld)) return Succeeded();
  return Failure(ERROR_NO_UNICODE_TRANSLATION, hive_path + " is " + EightBitTextIn(AnsiCodePage()) +
                                                   " cannot hold " + Unheld(unheld) + ", in " +
                                                   std::string(what.kind) + Quoted(what.name));
}

// The conversion to the code page is only a test, and its bytes are dropped. What `out` gets is
// the UTF-16 units, one to an element, so a character above U+FFFF takes two elements and counts
// twice in a length check.
StoreResult ToHiveText(TextOf what, std::string_view utf8, const std::string& hive_path,
                       Text<char32_t>* out) {
  // The calls' text is UTF-8 (an argument's byte of no character is
  // U+FFFD already).
  const std::u16string units = Utf8ToUtf16(utf8);
  std::string bytes;
  std::size_t at = 0;
  if (Utf16ToMultiByte(AnsiCodePage(), units, &bytes, &at)) {
    out->assign(units.begin(), units.end());
    return Succeeded();
  }
  // A high surrogate is joined with the unit after it, so that the message names the whole
  // character: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The size test keeps a high
  // surrogate at the very end from reading past it.
  const char16_t unit = units[at];
  const bool pair = unit >= 0xd800 && unit <= 0xdbff && at + 1 < units.size();
  const char32_t unheld = pair ? 0x10000 + ((unit - 0xd800) << 10) + (units[at + 1] - 0xdc00) : unit;
  return Failure(ERROR_NO_UNICODE_TRANSLATION, hive_path + " is " + EightBitTextIn(AnsiCodePage()) +
                                                   " cannot hold " + Unheld(unheld) + ", in " +
                                                   std::string(what.kind) + Quoted(what.name));
}

// No code page is involved, so this form has no failure to report; it keeps the parameters of the
// others because the templates below choose among the three by the type of `out`.
StoreResult ToHiveText(TextOf /*what*/, std::string_view utf8, const std::string& /*hive_path*/,
                       Text<char16_t>* out) {
  *out = Utf8ToUtf16(utf8);
  return Succeeded();
}

// Stops at the first name refused, with the names before it already in `key_names`: the list is
// complete only on success.
template <typename Unit>
StoreResult ToHiveKeyNames(const std::vector<std::string>& names, const std::string& hive_path,
                           std::vector<Text<Unit>>* key_names) {
  key_names->clear();
  for (const std::string& name : names) {
    if (name.find_first_of("\r\n") != std::string::npos) {
      return Failure(ERROR_INVALID_PARAMETER, "key name " + Quoted(name) + " holds a line break");
    }
    Text<Unit> held;
    if (StoreResult result = ToHiveText(TextOf{"key name ", name}, name, hive_path, &held);
        !result) {
      return result;
    }
    // Measured after the conversion, since the UTF-8 length can differ: U+00E9 is two bytes there
    // but one char16_t.
    if (StoreResult result = CheckNameLength("key", name, held.size(), kMaxKeyNameLength);
        !result) {
      return result;
    }
    key_names->push_back(std::move(held));
  }
  return Succeeded();
}

template <typename Unit>
StoreResult ToHiveValueName(std::string_view name, const std::string& hive_path,
                            Text<Unit>* value_name) {
  if (StoreResult result = ToHiveText(TextOf{"value name ", name}, name, hive_path, value_name);
      !result) {
    return result;
  }
  // `value_name` is already filled when the length is refused, so the result decides whether it
  // may be used.
  return CheckNameLength("value", name, value_name->size(), kMaxValueNameLength);
}

// The template bodies are in this source file, so other files can link only to the forms
// instantiated here. Another unit type needs its own ToHiveText and a line for each template.
template StoreResult ToHiveKeyNames(const std::vector<std::string>&, const std::string&,
                                    std::vector<Text<char>>*);
template StoreResult ToHiveKeyNames(const std::vector<std::string>&, const std::string&,
                                    std::vector<Text<char16_t>>*);
template StoreResult ToHiveValueName(std::string_view, const std::string&, Text<char>*);
template StoreResult ToHiveValueName(std::string_view, const std::string&, Text<char16_t>*);
template StoreResult ToHiveKeyNames(const std::vector<std::string>&, const std::string&,
                                    std::vector<Text<char32_t>>*);
template StoreResult ToHiveValueName(std::string_view, const std::string&, Text<char32_t>*);
