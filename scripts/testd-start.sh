# Sourced by the demos (sh) from their own folder, right after $work is made: when
# the demo ends, the vxtestd whose pid is in $testd_pid is stopped and
# $work removed. `testd_wait` waits for that server to write its port to
# $work/port (it chooses a free one) and sets $port.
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

testd_wait() {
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
