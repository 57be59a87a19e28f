// SPDX-License-Identifier: MIT
// The run's locale as Wine reads it for a Windows program started in the
// same environment.
#ifndef REGPUT_RUN_LOCALE_H_
#define REGPUT_RUN_LOCALE_H_

// The ANSI code page Wine would give this process, by AnsiCodePageOfLocale:
// of the locale LC_ALL names, whether the system has it or not; else of
// LC_CTYPE's, else LANG's (the first that is set and not empty) where the
// system has that locale, and of C (1252) where it has not.
unsigned AnsiCodePageOfTheRun();

#endif  // REGPUT_RUN_LOCALE_H_
