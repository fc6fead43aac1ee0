# Sourced by the demos (sh): `testd_start ARGS...` runs $testd in the
# background with ARGS on a free loopback port, which the server chooses
# and writes to $work/port, and sets $port. When the demo ends the server
# is stopped and $work removed. Needs $work and $testd.
testd_pid=
testd_cleanup() {
  if [ -n "$testd_pid" ]; then
    kill "$testd_pid" 2>/dev/null || true
    wait "$testd_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap testd_cleanup EXIT
trap 'exit 1' INT TERM HUP

testd_start() {
  "$testd" "$@" -p 0 -f "$work/port" -q >"$work/testd.out" 2>&1 &
  testd_pid=$!
  i=0
  while [ ! -s "$work/port" ]; do
    i=$((i + 1))
    if [ $i -gt 500 ] || ! kill -0 "$testd_pid" 2>/dev/null; then
      echo "$0: vxtestd did not start:" >&2
      cat "$work/testd.out" >&2
      exit 1
    fi
    sleep 0.01
  done
  port=$(cat "$work/port")
}
