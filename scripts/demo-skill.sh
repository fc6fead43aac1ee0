#!/bin/sh
# The main job: vxskillserver driven as the design framework drives it,
# against the local test server. Builds nothing; $1 is a build tree.
set -eu

build=${1:?usage: demo-skill.sh BUILD_DIR}
build=$(cd "$build" && pwd)
top=$(cd "$(dirname "$0")/.." && pwd)
skill=$build/skillserver/vxskillserver
testd=$build/vxtestd/vxtestd
for p in "$skill" "$testd"; do
  [ -x "$p" ] || { echo "demo-skill: $p is not built" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vxdemo.XXXXXX")
testd_pid=
cleanup() {
  if [ -n "$testd_pid" ]; then
    kill "$testd_pid" 2>/dev/null || true
    wait "$testd_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# A free loopback port, chosen by the server itself and written to a file.
"$testd" -p 0 -f "$work/port" -s "$top/examples/demo.vxs" -t "$work/transcript" -q >"$work/testd.out" 2>&1 &
testd_pid=$!
i=0
while [ ! -s "$work/port" ]; do
  i=$((i + 1))
  if [ $i -gt 500 ] || ! kill -0 "$testd_pid" 2>/dev/null; then
    echo "demo-skill: vxtestd did not start:" >&2
    cat "$work/testd.out" >&2
    exit 1
  fi
  sleep 0.01
done
port=$(cat "$work/port")

ws=$work/ws1
mkdir -p "$ws"
printf 'inverter.sch\nnand2.sch\n' >"$work/cells.txt"

echo "== vxtestd on 127.0.0.1:$port, workspace $ws"
echo "== each command line goes out alone; the answer is read to its done marker"
echo
cd "$work"
VXPORT=127.0.0.1:$port VXUSER=designer VXCLIENT=default HOME=$work \
  python3 "$top/examples/skilldriver.py" --server "$skill" <<EOF_SCRIPT || true
-u ada -c ws1 -d $ws login
= secret
sync "inverter view.sch"
opened 'inverter view.sch'
lock inverter.sch
edit "no such cell.sch"
diff "inverter view.sch"
-o $work/opened.log -x $work/cells.txt opened
-i $work/missing.txt sync x
EOF_SCRIPT

echo
echo "== $ws/inverter view.sch, written by the sync:"
cat "$ws/inverter view.sch"
echo "== $work/opened.log, written with -o for the -x line:"
cat "$work/opened.log"
