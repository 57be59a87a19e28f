// SPDX-License-Identifier: MIT
// The run's locale, read as Wine reads it (measured under Wine 8): LC_ALL by
// its name alone, LC_CTYPE and LANG as setlocale reads them, a locale the
// system does not have being C.
#include "run_locale.h"

#include <locale.h>
#include <stdlib.h>

#include "text_fold.h"

namespace {

bool SystemHasLocale(const char* name) {
  locale_t available = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
  if (available == static_cast<locale_t>(0)) return false;
  freelocale(available);
  return true;
}

}  // namespace

unsigned AnsiCodePageOfTheRun() {
  const char* all = getenv("LC_ALL");
  if (all != nullptr && *all != '\0') return AnsiCodePageOfLocale(all);
  for (const char* variable : {"LC_CTYPE", "LANG"}) {
    const char* value = getenv(variable);
    if (value != nullptr && *value != '\0') {
      return SystemHasLocale(value) ? AnsiCodePageOfLocale(value) : 1252;
    }
  }
  return 1252;
}
