# SPDX-License-Identifier: MIT
# Sourced by the install tests. bounded runs a run of the tool (or a query
# of what it stored) for at most 30 s, far above the milliseconds it takes,
# and 60 s under wine, which may start its server first: one that hangs
# fails the test at once, as every later run of a hanging tool would wait
# as long again.
bounded() {
  local status=0 limit=30
  [ "$(basename "$1")" != wine ] || limit=60
  timeout "$limit" "$@" || status=$?
  if [ "$status" -eq 124 ]; then
    echo "FAIL: still running after $limit s, the test ends here: $*" >&2
    exit 1
  fi
  return "$status"
}

# Ends the Wine server of $WINEPREFIX, and then whatever Wine process of the
# prefix outlived it: one still starting when the server went is not yet a
# client the server could end.
end_wine_prefix() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  local attempt pid comm left
  for attempt in $(seq 50); do
    left=""
    while read -r pid comm; do
      case "$comm" in wine* | *.exe) ;; *) continue ;; esac
      if { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
        left+=" $pid"
      fi
    done < <(ps -e -o pid=,comm=)
    [ -n "$left" ] || return 0
    [ "$attempt" -gt 1 ] || echo "(Wine processes of $WINEPREFIX outlived its server: killed:$left)" >&2
    kill -9 $left 2>/dev/null || true
    sleep 0.1
  done
}
