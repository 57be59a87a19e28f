// SPDX-License-Identifier: MIT
// The run's locale, read as setlocale would read it: a locale the system
// does not have is the C locale, for Wine as for any program.
#include "run_locale.h"

#include <locale.h>
#include <stdlib.h>

#include <string>

#include "text_fold.h"

unsigned AnsiCodePageOfTheRun() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = getenv(variable);
    if (value != nullptr && *value != '\0') {
      name = value;
      break;
    }
  }
  if (name == nullptr) return 1252;
  locale_t available = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
  if (available == static_cast<locale_t>(0)) return 1252;
  freelocale(available);
  return AnsiCodePageOfLocale(name);
}
