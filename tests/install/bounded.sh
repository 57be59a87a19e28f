# SPDX-License-Identifier: MIT
# Sourced by the install tests: runs a command for at most two minutes. One
# that hangs fails the test at once: every later run of a hanging tool would
# wait as long again.
bounded() {
  local status=0
  timeout 120 "$@" || status=$?
  if [ "$status" -eq 124 ]; then
    echo "FAIL: still running after 120 s, the test ends here: $*" >&2
    exit 1
  fi
  return "$status"
}
