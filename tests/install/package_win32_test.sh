#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The zip of the Windows build as an installer author gets it: built from the
# win32 build, listed, unpacked, and its regput.exe run under Wine against a
# real registry.
#   package_win32_test.sh <win32 build dir> <version> <source dir>
# Exits 77 (skipped) when there is no win32 build or no Wine, except in CI.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/bounded.sh"

build="$1"
version="$2"
source="$3"
missing=""
[ -f "$build/regput.exe" ] || missing+=" $build/regput.exe"
for program in wine wineboot wineserver unzip; do
  command -v "$program" >/dev/null || missing+=" $program"
done
if [ -n "$missing" ]; then
  echo "*** THE WINDOWS PACKAGE TEST DID NOT RUN: missing$missing ***" >&2
  [ "${CI:-}" = "true" ] && exit 1
  exit 77
fi
scratch="$(mktemp -d)"
# Wine's menu entries, caches and server socket stay in the scratch folder.
mkdir "$scratch/home" "$scratch/tmp"
export HOME="$scratch/home" TMPDIR="$scratch/tmp" XDG_CONFIG_HOME="$scratch/home/.config" \
  XDG_DATA_HOME="$scratch/home/.local/share" XDG_CACHE_HOME="$scratch/home/.cache"
unset XDG_RUNTIME_DIR
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all DISPLAY="" \
  WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
trap 'end_wine_prefix; rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

(cd "$build" && cpack -G ZIP -B "$scratch/packages" >/dev/null)
zip="$scratch/packages/regput-$version-win32.zip"
[ -f "$zip" ] || fail "no package $zip: $(ls "$scratch/packages")"
actual="$(unzip -Z1 "$zip" | grep -v '/$' | sort)"
expected="$(printf '%s\n' "regput-$version-win32/LICENSE.txt" "regput-$version-win32/README.md" \
  "regput-$version-win32/bin/regput.exe")"
[ "$actual" = "$expected" ] || fail "zip files: $actual"

unzip -q "$zip" -d "$scratch/unpacked"
# The documents are the project's, with CRLF line ends for Windows editors.
for pair in README.md:README.md LICENSE:LICENSE.txt; do
  sed 's/$/\r/' "$source/${pair%%:*}" |
    cmp -s - "$scratch/unpacked/regput-$version-win32/${pair#*:}" ||
    fail "${pair#*:} is not the project's ${pair%%:*} with CRLF line ends"
done
exe="$scratch/unpacked/regput-$version-win32/bin/regput.exe"
# Every run has a time limit far above a normal one: a hung run fails here.
timeout 300 wineboot -i >/dev/null 2>&1 || fail "wineboot failed"
status=0
bounded wine "$exe" 'Software\Example' Greeting REG_SZ Hello || status=$?
[ "$status" -eq 1 ] || fail "regput.exe: exit status $status, expected 1"
query="$(bounded wine reg query 'HKCU\Software\Example' /v Greeting 2>&1 | tr -d '\r')"
grep -Eq 'Greeting +REG_SZ +Hello$' <<<"$query" || fail "the registry holds: $query"

if [ "$failures" -ne 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "packaged, unpacked and run under Wine: all checks passed"
