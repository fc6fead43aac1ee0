#!/bin/sh
# The main job: vxskillserver driven as the design framework drives it,
# against the local test server. Builds nothing; $1 is a build tree or an
# installed prefix.
set -eu

build=${1:?usage: demo-skill.sh BUILD_DIR|PREFIX}
build=$(cd "$build" && pwd)
. "$(dirname "$0")/demo-paths.sh"
demo_need demo-skill "$skill" "$testd"

work=$(mktemp -d "${TMPDIR:-/tmp}/vxdemo.XXXXXX")
. "$(dirname "$0")/testd-start.sh"

# A free loopback port, chosen by the server itself and written to a file.
"$testd" -p 0 -f "$work/port" -s "$examples/demo.vxs" -t "$work/transcript" -q >"$work/testd.out" 2>&1 &
testd_pid=$!
testd_wait

ws=$work/ws1
mkdir -p "$ws"
printf 'inverter.sch\nnand2.sch\n' >"$work/cells.txt"

echo "== vxtestd on 127.0.0.1:$port, workspace $ws"
echo "== each command line goes out alone; the answer is read to its done marker"
echo
cd "$work"
VXPORT=127.0.0.1:$port VXUSER=designer VXCLIENT=default HOME=$work \
  python3 "$examples/skilldriver.py" --server "$skill" <<EOF_SCRIPT || true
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
