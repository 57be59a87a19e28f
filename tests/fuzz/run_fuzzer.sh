#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs one fuzzer over its corpus for REGPUT_FUZZ_SECONDS (60 by default) and
# writes how many inputs it executed to FIGURES. New inputs go to a scratch
# folder; an input that fails is saved under artifacts/ beside FIGURES, and
# belongs in the corpus from then on.
set -eu
fuzzer=$1
corpus=$2
figures=$3
seconds=${REGPUT_FUZZ_SECONDS:-60}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
artifacts="$(dirname "$figures")/artifacts"
mkdir -p "$artifacts" "$scratch/new"
if ! "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -max_len=65536 \
    -artifact_prefix="$artifacts/" "$scratch/new" "$corpus" >"$scratch/log" 2>&1; then
  tail -n 60 "$scratch/log"
  echo "$(basename "$fuzzer") FAILED; the input is in $artifacts" >&2
  exit 1
fi
executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/log")
echo "fuzz_executions ${executed:-0}" >"$figures"
echo "$(basename "$fuzzer"): ${executed:-0} inputs in ${seconds} s, no failure"
