#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The locale table in the tree must be what Wine gives today: measured
# again, every row, and compared.
#   locale_code_pages_test.sh <source dir> <win32 build dir>
# Exits 77 (skipped) without the win32 build or Wine, except in CI.
set -euo pipefail
source_dir="$1"
helper="$2/tests/code_pages.exe"
missing=""
[ -f "$helper" ] || missing+=" $helper"
for program in wine wineboot wineserver; do
  command -v "$program" >/dev/null || missing+=" $program"
done
[ -f /usr/share/i18n/SUPPORTED ] || missing+=" /usr/share/i18n/SUPPORTED"
if [ -n "$missing" ]; then
  echo "*** THE LOCALE TABLE WAS NOT MEASURED AGAIN: missing$missing ***" >&2
  [ "${CI:-}" = "true" ] && exit 1
  exit 77
fi
measured="$(bash "$source_dir/scripts/gen_locale_code_pages" "$helper")"
if ! diff <(echo "$measured") "$source_dir/src/locale_code_pages.inc"; then
  echo "FAIL: Wine gives other code pages than src/locale_code_pages.inc (< measured, > the tree)" >&2
  exit 1
fi
echo "$(grep -c '^{' <<<"$measured") locales: each has the code page Wine gives it"
