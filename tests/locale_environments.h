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

#endif  // REGPUT_TESTS_LOCALE_ENVIRONMENTS_H_
