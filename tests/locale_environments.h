// SPDX-License-Identifier: MIT
// LC_ALL, LC_CTYPE and LANG set apart and together, installed or not, with
// the ANSI code page Wine gives a program run with them (measured with
// GetACP under Wine 8; the Wine suite measures every row again): LC_ALL by
// its name, whether the system has it or not; else LC_CTYPE, else LANG,
// where the system has it, and C where it has not. el_GR.NOPE is a locale
// no system has (no such character set); ru_RU.UTF-8 and el_GR.UTF-8 are
// made by the test command. An empty value is an unset variable.
#ifndef REGPUT_TESTS_LOCALE_ENVIRONMENTS_H_
#define REGPUT_TESTS_LOCALE_ENVIRONMENTS_H_

struct LocaleEnvironment {
  const char* lc_all;
  const char* lc_ctype;
  const char* lang;
  unsigned code_page;
};

inline constexpr LocaleEnvironment kLocaleEnvironments[] = {
    {"el_GR.UTF-8", "ru_RU.UTF-8", "", 1253},  {"el_GR.UTF-8", "", "ru_RU.UTF-8", 1253},
    {"", "ru_RU.UTF-8", "el_GR.UTF-8", 1251},  {"", "", "el_GR.UTF-8", 1253},
    {"el_GR.NOPE", "ru_RU.UTF-8", "", 1253},   {"el_GR.NOPE", "", "", 1253},
    {"", "el_GR.NOPE", "ru_RU.UTF-8", 1252},   {"", "ru_RU.UTF-8", "el_GR.NOPE", 1251},
    {"", "", "el_GR.NOPE", 1252},              {"", "", "", 1252},
};

// Arguments typed in a locale whose character set is not UTF-8, as its
// bytes, and the data stored: text as typed (UTF-8 here), binary data as
// hex. The test command makes these locales.
struct TypedArgument {
  const char* locale;
  const char* type;
  const char* typed;
  const char* stored;
};

inline constexpr TypedArgument kTypedArguments[] = {
    {"ru_RU.KOI8-R", "REG_SZ", "\xF0\xD2\xC9\xD7\xC5\xD4",
     "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
    {"en_US.ISO-8859-1", "REG_SZ", "caf\xE9", "caf\xC3\xA9"},
    {"en_US.ISO-8859-1", "REG_BINARY", "\xE9" "1", "10"},
    {"ja_JP.EUC-JP", "REG_SZ", "\xA4\xA2", "\xE3\x81\x82"},
};

#endif  // REGPUT_TESTS_LOCALE_ENVIRONMENTS_H_
