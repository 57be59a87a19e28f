// SPDX-License-Identifier: MIT
// The run's locale as Wine reads it for a Windows program started in the
// same environment.
#ifndef REGPUT_RUN_LOCALE_H_
#define REGPUT_RUN_LOCALE_H_

// The ANSI code page Wine would give this process: the locale LC_ALL names,
// else LC_CTYPE, else LANG (the first that is set and not empty), when the
// system has that locale (else C, 1252), by AnsiCodePageOfLocale.
unsigned AnsiCodePageOfTheRun();

#endif  // REGPUT_RUN_LOCALE_H_
