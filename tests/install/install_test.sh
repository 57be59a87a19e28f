#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The native build as a user gets it: installed into a prefix, its manual
# page rendered, and its Debian package built, inspected and unpacked into a
# scratch root; the tool is run from each place.
#   install_test.sh <build dir> <version> <source dir>
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/bounded.sh"

build="$1"
version="$2"
source="$3"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# What the tools below leave in TMPDIR (lintian's caches among them) goes
# with the scratch folder.
mkdir "$scratch/tmp"
export TMPDIR="$scratch/tmp"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Runs the tool at $1 on a fresh hive and checks what it stored.
check_tool() {
  local tool="$1" hive="$scratch/hive-$RANDOM.reg" status=0
  REGPUT_HIVE="$hive" bounded "$tool" 'Software\Example' Greeting REG_SZ Hello || status=$?
  [ "$status" -eq 1 ] || fail "$tool: exit status $status, expected 1"
  iconv -f UTF-16 -t UTF-8 "$hive" 2>/dev/null | grep -q '^"Greeting"="Hello"' || fail "$tool: the value is not in the hive"
}

# The exact list of files (not folders) in a listing on standard input.
files_of() { grep -v '/$' | sort; }

# cpack brings the build up to date before it packs; so does this, so that
# what is installed below and what is packed are the same build.
cmake --build "$build" >/dev/null

# --- cmake --install into a prefix ---------------------------------------
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
actual="$(cd "$prefix" && find . -type f | sort)"
expected="$(printf '%s\n' ./bin/regput ./share/doc/regput/LICENSE ./share/doc/regput/README.md \
  ./share/man/man1/regput.1)"
[ "$actual" = "$expected" ] || fail "installed files: $actual"
check_tool "$prefix/bin/regput"

# --- the manual page -------------------------------------------------------
page="$prefix/share/man/man1/regput.1"
grep -q '@PROJECT_VERSION@' "$page" && fail "the manual page carries no version"
grep -q "regput $version" "$page" || fail "the manual page does not say version $version"
rendered="$scratch/regput.txt"
MANWIDTH=80 man --warnings -l "$page" >"$rendered" 2>"$scratch/man.err" ||
  fail "man -l failed"
[ -s "$scratch/man.err" ] && fail "man -l warned: $(cat "$scratch/man.err")"
long="$(LC_ALL=C.UTF-8 awk 'length > 80' "$rendered")"
[ -z "$long" ] || fail "rendered lines over 80 columns: $long"

# The first words of a section's lines at the tag indent (seven blanks)
# that match $2: the items it lists.
section_tags() {
  awk -v name="$1" -v pattern="$2" '
    /^[A-Z]/ { inside = ($0 == name); next }
    inside && /^       [^ ]/ && $1 ~ pattern { print $1 }' "$rendered"
}
types="$(section_tags TYPES '^REG_' | sort | tr '\n' ' ')"
[ "$types" = "REG_BINARY REG_DWORD REG_DWORD_LITTLE_ENDIAN REG_EXPAND_SZ REG_SZ " ] ||
  fail "TYPES lists: $types"
# Every type the page lists is one the tool takes.
for type in $types; do
  status=0
  REGPUT_HIVE="$scratch/types.reg" bounded "$prefix/bin/regput" Types "$type" "$type" 1 || status=$?
  [ "$status" -eq 1 ] || fail "the tool refuses $type, which the manual lists"
done
variables="$(section_tags ENVIRONMENT '^[A-Z_]+$' | sort | tr '\n' ' ')"
[ "$variables" = "HOME LC_ALL REGPUT_HIVE WINEPREFIX XDG_DATA_HOME " ] || fail "ENVIRONMENT lists: $variables"
statuses="$(section_tags 'EXIT STATUS' '^[0-9]+$' | sort | tr '\n' ' ')"
[ "$statuses" = "0 1 " ] || fail "EXIT STATUS lists: $statuses"
# What each status means, as the tool gives it: 1 the value was written, 0
# it was not.
status_text() {
  awk -v tag="$1" '
    /^[A-Z]/ { inside = ($0 == "EXIT STATUS"); next }
    inside && /^       [^ ]/ { on = ($1 == tag); $1 = "" }
    inside && on { printf "%s ", $0 }' "$rendered" | tr -s ' '
}
grep -q "The value was written\." <<<"$(status_text 1)" || fail "EXIT STATUS 1 says: $(status_text 1)"
grep -q "was not written" <<<"$(status_text 1)" && fail "EXIT STATUS 1 says: $(status_text 1)"
grep -q "The value was not written" <<<"$(status_text 0)" || fail "EXIT STATUS 0 says: $(status_text 0)"
for heading in NAME SYNOPSIS DESCRIPTION FILES EXAMPLES 'DIFFERENCES FROM THE REAL REGISTRY'; do
  grep -qx "$heading" "$rendered" || fail "no $heading section"
done
grep -q 'regedit /s' "$rendered" || fail "EXAMPLES do not show importing the hive"

# --- the Debian package ------------------------------------------------------
(cd "$build" && cpack -G DEB -B "$scratch/packages" >/dev/null)
deb="$scratch/packages/regput_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no package $deb: $(ls "$scratch/packages")"
actual="$(dpkg-deb -c "$deb" | awk '{ print $6 }' | files_of)"
expected="$(printf '%s\n' ./usr/bin/regput ./usr/share/doc/regput/README.md.gz \
  ./usr/share/doc/regput/changelog.gz ./usr/share/doc/regput/copyright \
  ./usr/share/man/man1/regput.1.gz)"
[ "$actual" = "$expected" ] || fail "package files: $actual"
maintainer="$(dpkg-deb -f "$deb" Maintainer)"
[ "$maintainer" = "The regput authors <maintainers@regput.invalid>" ] ||
  fail "Maintainer is $maintainer, not the project's default"

# Debian's own checker: no error and no warning (its notes are printed).
if command -v lintian >/dev/null; then
  lintian --pedantic -I "$deb" >"$scratch/lintian.txt" 2>"$scratch/lintian.err" || true
  cat "$scratch/lintian.txt"
  grep -E '^[EW]: ' "$scratch/lintian.txt" && fail "lintian reports errors or warnings"
  grep -E ' hardening-' "$scratch/lintian.txt" && fail "lintian finds hardening missing"
  grep -v 'running with root privileges' "$scratch/lintian.err" | grep . &&
    fail "lintian failed: $(cat "$scratch/lintian.err")"
elif [ "${CI:-}" = "true" ]; then
  fail "lintian is not installed"
else
  echo "*** lintian is not installed: the package was not checked ***" >&2
fi
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
[ -n "$(dpkg-deb -f "$deb" Description | sed -n 2p)" ] || fail "no long description"

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
check_tool "$root/usr/bin/regput"
# Built with Debian's hardening: relro and now, the stack protector, and
# fortified calls.
binary="$root/usr/bin/regput"
readelf -lW "$binary" | grep -q GNU_RELRO || fail "the binary has no relro segment"
readelf -dW "$binary" | grep -Eq '\(FLAGS\) +BIND_NOW' || fail "the binary is not bound now"
symbols="$(readelf --dyn-syms -W "$binary")"
grep -q ' __stack_chk_fail@' <<<"$symbols" || fail "the binary has no stack protector"
grep -Eq ' __[a-z]+_chk@' <<<"$symbols" || fail "the binary calls no fortified function"
zcat "$root/usr/share/man/man1/regput.1.gz" | cmp -s - "$page" ||
  fail "the packaged manual page is not the installed one"
zcat "$root/usr/share/doc/regput/README.md.gz" | cmp -s - "$source/README.md" ||
  fail "the packaged README is not the project's"
# Debian's policy: a document over 4 KB is compressed.
for doc in "$root"/usr/share/doc/regput/*; do
  case "$doc" in
    *.gz | */copyright) ;;
    *) [ "$(stat -c %s "$doc")" -le 4096 ] || fail "$doc is over 4 KB and not compressed" ;;
  esac
done
# The licence's terms, as the copyright file's MIT licence paragraph.
terms="$(sed -n '/^Copyright (c)/,$p' "$source/LICENSE" | tail -n +3)"
packaged="$(sed -n '/^License: MIT$/,$p' "$root/usr/share/doc/regput/copyright" | tail -n +2 |
  sed 's/^ \.$//; s/^ //' | sed -n '/^License: MIT$/,$p' | tail -n +2)"
[ "$packaged" = "$terms" ] || fail "the copyright file does not carry the licence's terms"
grep -qx "Copyright: 2026 The regput authors" "$root/usr/share/doc/regput/copyright" ||
  fail "the copyright file names no holder"
# The changelog's newest entry is this version, from CHANGELOG.md.
newest="$(zcat "$root/usr/share/doc/regput/changelog.gz" | head -n 1)"
[ "$newest" = "regput ($version) unstable; urgency=medium" ] || fail "the changelog begins: $newest"
grep -q "^## $version (" "$source/CHANGELOG.md" || fail "CHANGELOG.md has no entry for $version"

# Depends names the package of every library the binary loads, and no
# library is left to chance.
depends="$(dpkg-deb -f "$deb" Depends)"
[ -n "$depends" ] || fail "no Depends line"
needed="$(readelf -d "$root/usr/bin/regput" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
[ -n "$needed" ] || fail "readelf found no libraries"
for library in $needed; do
  path="$(ldconfig -p | awk -v lib="$library" '$1 == lib && !found { print $NF; found = 1 }')"
  owner=""
  # dpkg knows each file by the path its package gave, with /usr merged or
  # not.
  for candidate in "$path" "$(readlink -f "$path")" "${path#/usr}" "/usr$path"; do
    owner="$(dpkg -S "$candidate" 2>/dev/null | awk -F: 'NR == 1 { print $1 }')" || true
    [ -n "$owner" ] && break
  done
  case ", $depends," in
    *", $owner "* | *", $owner,"*) ;;
    *) fail "$library comes from ${owner:-no package}, which Depends ($depends) lacks" ;;
  esac
done

# --- a distribution's build, unpatched ---------------------------------------
# As debhelper builds it: Debian's flags exported (the preprocessor's inside
# the compiler's, as debhelper hands them to CMake), build type None, make
# install into DESTDIR, and the switches a packager sets: warnings not
# fatal, the shared C++ runtime, no licence beside the package's copyright
# file. The caller's flags reach every compile and link as given.
if command -v dpkg-buildflags >/dev/null; then
  dh_build="$scratch/dh-build"
  dh_root="$scratch/dh-root"
  dh_log="$scratch/dh-build.log"
  flags="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
  (
    eval "$flags"
    export CXXFLAGS="$CXXFLAGS $CPPFLAGS"
    cmake -S "$source" -B "$dh_build" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
      -DCMAKE_VERBOSE_MAKEFILE=ON -DBUILD_TESTING=OFF -DREGPUT_WARNINGS_AS_ERRORS=OFF \
      -DREGPUT_STATIC_RUNTIME=OFF -DREGPUT_INSTALL_LICENSE=OFF &&
      make -C "$dh_build" -j "$(nproc)" &&
      make -C "$dh_build" install DESTDIR="$dh_root"
  ) >"$dh_log" 2>&1 || fail "the build with Debian's flags failed: $(tail -n 20 "$dh_log")"
  cxxflags="$(eval "$flags"; echo "$CXXFLAGS $CPPFLAGS")"
  ldflags="$(eval "$flags"; echo "$LDFLAGS")"
  compiles="$(grep -E '^[^ ]*(c\+\+|g\+\+)[^ ]* .* -c ' "$dh_log" || true)"
  links="$(grep -E '^[^ ]*(c\+\+|g\+\+)[^ ]* .* -o regput( |$)' "$dh_log" || true)"
  [ -n "$compiles" ] && [ -n "$links" ] || fail "no compile or link line in the build's log"
  grep -vF -- "$cxxflags" <<<"$compiles" | grep . && fail "a compile without the caller's flags"
  grep -vF -- "$ldflags" <<<"$links" | grep . && fail "a link without the caller's flags"
  grep -E -- '-U_FORTIFY_SOURCE|-Werror( |$)' <<<"$compiles" &&
    fail "the build overrides the caller's fortification or makes warnings errors"
  grep -F -- '-static-libstdc++' <<<"$links" && fail "the C++ runtime is linked in when asked not to"
  # The hardening the caller's flags carry is not added a second time.
  for flag in -fstack-protector-strong -Wformat -Werror=format-security -Wdate-time \
      -Wl,-z,relro -Wl,-z,now; do
    [ "$(head -n 1 <<<"$compiles" | tr ' ' '\n' | grep -cxF -- "$flag")" -le 1 ] &&
      [ "$(head -n 1 <<<"$links" | tr ' ' '\n' | grep -cxF -- "$flag")" -le 1 ] ||
      fail "$flag twice on a compile or link line"
  done
  actual="$(cd "$dh_root" && find . -type f | sort)"
  expected="$(printf '%s\n' ./usr/bin/regput ./usr/share/doc/regput/README.md \
    ./usr/share/man/man1/regput.1)"
  [ "$actual" = "$expected" ] || fail "files installed into DESTDIR: $actual"
  if [ -f "$dh_root/usr/bin/regput" ]; then
    check_tool "$dh_root/usr/bin/regput"
    readelf -d "$dh_root/usr/bin/regput" | grep -q '\[libstdc++\.so' ||
      fail "the binary does not load the shared C++ runtime"
    readelf -dW "$dh_root/usr/bin/regput" | grep -Eq '\(FLAGS\) +BIND_NOW' ||
      fail "the binary is not bound now, as the caller's LDFLAGS ask"
  fi
elif [ "${CI:-}" = "true" ]; then
  fail "dpkg-buildflags is not installed"
else
  echo "*** dpkg-buildflags is not installed: no build with Debian's flags ***" >&2
fi

# Installed by dpkg and removed again, the system is as it was: only when
# asked (REGPUT_SYSTEM_INSTALL=1, which the test command sets in CI), and
# where that cannot disturb anything (as root, with no regput installed).
package_paths=(/usr/bin/regput /usr/share/doc/regput /usr/share/man/man1/regput.1.gz)
if [ "${REGPUT_SYSTEM_INSTALL:-}" != 1 ]; then
  # CI must have tried it: the test command asks for it there.
  [ "${CI:-}" != "true" ] || fail "dpkg -i and -r were not asked for in CI (REGPUT_SYSTEM_INSTALL=1)"
  echo "*** dpkg -i and -r were not tried: set REGPUT_SYSTEM_INSTALL=1 (as root) to try them ***" >&2
elif [ "$(id -u)" -eq 0 ] && ! dpkg-query -W regput >/dev/null 2>&1 &&
  ! ls -d "${package_paths[@]}" >/dev/null 2>&1; then
  before="$(dpkg-query -W -f='${Package} ${Status}\n' | sort)"
  dpkg -i "$deb" >/dev/null || fail "dpkg -i failed"
  check_tool /usr/bin/regput
  [ "$(man -w regput 2>/dev/null)" = /usr/share/man/man1/regput.1.gz ] ||
    fail "man does not find the installed page"
  dpkg -r regput >/dev/null || fail "dpkg -r failed"
  left="$(ls -d "${package_paths[@]}" 2>/dev/null || true)"
  [ -z "$left" ] || fail "dpkg -r left: $left"
  [ "$(dpkg-query -W -f='${Package} ${Status}\n' | sort)" = "$before" ] ||
    fail "the package database is not as it was after dpkg -r"
elif [ "${CI:-}" = "true" ]; then
  fail "dpkg -i and -r were not tried: not root, or regput is installed here"
else
  echo "*** dpkg -i and -r were not tried: not root, or regput is installed here ***" >&2
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "installed, rendered, packaged and unpacked: all checks passed"
