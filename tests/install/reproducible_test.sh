#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Two builds of one tree must give the same bytes: the tree is copied twice,
# to folders at different depths, the second copy's files dated a day earlier,
# and each is configured, built and packed at its own time, under another
# time zone, with nothing set by the caller (no SOURCE_DATE_EPOCH). regput,
# regput.exe, the .deb and the zip are compared byte for byte; packed again
# under another umask, the packages must hold the same modes.
#   reproducible_test.sh <source dir> <version>
# Exits 77 (skipped) without MinGW-w64, except in CI.
set -euo pipefail
source_dir="$1"
version="$2"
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
windows=true
command -v i686-w64-mingw32-g++ >/dev/null || windows=false
if ! $windows && [ "${CI:-}" = "true" ]; then
  echo "MinGW-w64 is missing; CI needs it." >&2
  exit 1
fi

# The tree as git sees it (tracked and new files, not what is ignored), with
# its history, which gives the packages their time.
copy_tree() {
  mkdir -p "$1"
  (cd "$source_dir" && git ls-files -z -co --exclude-standard | tar --null -T - -cf -) |
    tar -xf - -C "$1"
  cp -a "$source_dir/.git" "$1/.git"
}

# Builds and packs the copy at $1 with time zone $2 and umask $3.
build_copy() {
  local tree="$1"
  (
    cd "$tree"
    umask "$3"
    export TZ="$2"
    unset SOURCE_DATE_EPOCH
    cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build build-release -j "$(nproc)" >/dev/null
    (cd build-release && cpack -G DEB -B "$tree/packages" >/dev/null)
    if $windows; then
      cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
        -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_TESTING=OFF >/dev/null
      cmake --build build-win32 -j "$(nproc)" >/dev/null
      (cd build-win32 && cpack -G ZIP -B "$tree/packages" >/dev/null)
    fi
  ) || fail "building $tree failed"
}

first="$scratch/a"
second="$scratch/b/at/another/depth"
copy_tree "$first"
copy_tree "$second"
find "$second" -path "$second/.git" -prune -o -exec touch -h -d '-1 day' {} +
build_copy "$first" UTC0 022
sleep 2
build_copy "$second" EST5EDT 022

arch="$(dpkg --print-architecture)"
outputs=(build-release/regput "packages/regput_${version}_${arch}.deb")
$windows && outputs+=(build-win32/regput.exe "packages/regput-${version}-win32.zip")
for output in "${outputs[@]}"; do
  if [ ! -f "$first/$output" ] || [ ! -f "$second/$output" ]; then
    fail "$output was not built"
  elif ! cmp -s "$first/$output" "$second/$output"; then
    fail "$output differs between the two builds: $(cmp "$first/$output" "$second/$output" || true)"
  fi
done

# A umask that hides files from others changes no mode inside a package (the
# archive's own member headers take it, and hold no file of the system).
listing() {
  dpkg-deb -c "$1"/packages/*.deb | awk '{ print $1, $2, $6 }'
  $windows && unzip -Z "$1"/packages/*.zip | awk 'NR > 1 { print $1, $NF }'
  return 0
}
expected_listing="$(listing "$first")"
rm -rf "$second/packages"
(
  cd "$second" && umask 077
  (cd build-release && cpack -G DEB -B "$second/packages" >/dev/null)
  if $windows; then (cd build-win32 && cpack -G ZIP -B "$second/packages" >/dev/null); fi
) || fail "packing under umask 077 failed"
[ "$(listing "$second")" = "$expected_listing" ] ||
  fail "under umask 077 the packages hold other modes: $(diff <(echo "$expected_listing") <(listing "$second") || true)"

# A SOURCE_DATE_EPOCH the caller sets is every member's time, in the ar
# archive, both tar archives and the zip (2023-11-14 22:13:20 UTC, long
# before any commit of the project, so that the commit's time cannot pass).
epoch=1700000000
member_times() {
  TZ=UTC ar tv "$1"/packages-epoch/*.deb | awk '{ print "ar", $4, $5, $6, $7 }'
  dpkg-deb --ctrl-tarfile "$1"/packages-epoch/*.deb | TZ=UTC tar -tv --full-time |
    awk '{ print "tar", $4, $5 }'
  dpkg-deb --fsys-tarfile "$1"/packages-epoch/*.deb | TZ=UTC tar -tv --full-time |
    awk '{ print "tar", $4, $5 }'
  $windows && unzip -Z -T "$1"/packages-epoch/*.zip | awk '/^[-dl]/ { print "zip", $7 }'
  return 0
}
(
  cd "$first"
  export SOURCE_DATE_EPOCH="$epoch" TZ=EST5EDT
  (cd build-release && cpack -G DEB -B "$first/packages-epoch" >/dev/null)
  if $windows; then (cd build-win32 && cpack -G ZIP -B "$first/packages-epoch" >/dev/null); fi
) || fail "packing with SOURCE_DATE_EPOCH=$epoch failed"
times="$(member_times "$first" | sort -u)"
expected_times="ar Nov 14 22:13 2023
tar 2023-11-14 22:13:20"
$windows && expected_times+="
zip 20231114.221320"
[ "$times" = "$expected_times" ] ||
  fail "with SOURCE_DATE_EPOCH=$epoch the members' times are: $(echo $times)"

if [ "$failures" -ne 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "built twice, byte for byte the same: ${outputs[*]}"
$windows || { echo "*** regput.exe and the zip were not compared: no MinGW-w64 ***" >&2; exit 77; }
