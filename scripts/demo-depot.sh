#!/bin/sh
# The main job's real session: two designers, each with a command server
# driven as the design framework drives it, on a fresh local depot
# (vxtestd -r). What is shown is the depot's real state. Builds nothing;
# $1 is a build tree or an installed prefix.
set -eu

build=${1:?usage: demo-depot.sh BUILD_DIR|PREFIX}
build=$(cd "$build" && pwd)
. "$(dirname "$0")/demo-paths.sh"
demo_need demo-depot "$skill" "$testd" "$host" "$plugin"

work=$(mktemp -d "${TMPDIR:-/tmp}/vxdepot.XXXXXX")
. "$here/testd-start.sh"

root=$work/depot
"$testd" -r "$root" -p 0 -f "$work/port" -q >"$work/testd.out" 2>&1 &
testd_pid=$!
testd_wait

ada=$work/ada
ben=$work/ben
mkdir -p "$ada/designlib/inverter/schematic" "$ada/designlib/inverter/layout" "$ben"
# The schematic is kept as text, so that edits merge; the layout is a
# binary cell view, which the depot's typemap makes exclusive.
cat >"$ada/designlib/inverter/schematic/sch.txt" <<'EOF_CELL'
cell inverter
  pin in input
  pin out output
  instance p1 pmos w=2u
  instance n1 nmos w=1u
end
EOF_CELL
printf 'LAYOUT\000\001\002\003 binary cell view\n' >"$ada/designlib/inverter/layout/layout.oa"
printf 'DEFINE designlib ./designlib\n' >"$ada/designlib/cds.lib"

# Runs one part of the session: each line "NAME: command" goes to that
# designer's command server.
session() {
  VXPORT=127.0.0.1:$port python3 "$examples/skilldriver.py" --server "$skill" \
    --designer "ada=$ada" --designer "ben=$ben" || true
}
# A designer's editor at work: the cell view gets a changed line.
change() {  # file, old text, new text
  chmod u+w "$1"
  sed "s/$2/$3/" "$1" >"$1.new" && mv "$1.new" "$1"
}
sch=designlib/inverter/schematic/sch.txt
lay=designlib/inverter/layout/layout.oa

echo "== vxtestd on 127.0.0.1:$port, depot $root"
echo "== designers ada ($ada) and ben ($ben), each with a vxskillserver"
echo
echo "#### ada adds the design library and submits it; ben syncs it"
session <<EOF_SCRIPT
ada: info
ada: add designlib/...
ada: submit -d "inverter library: schematic, layout and cds.lib"
ben: sync
ben: have
EOF_SCRIPT

echo
echo "#### both edit the schematic; ada submits first"
session <<EOF_SCRIPT
ada: edit $sch
ben: edit $sch
EOF_SCRIPT
change "$ada/$sch" "w=2u" "w=4u"
change "$ben/$sch" "w=1u" "w=2u"
session <<EOF_SCRIPT
ada: submit -d "wider pmos"
ben: submit -d "wider nmos"
ben: sync
ben: resolve -a auto
ben: diff $sch
ben: submit -d "wider nmos"
EOF_SCRIPT
echo "== $ben/$sch after the automatic merge:"
cat "$ben/$sch"

echo
echo "#### both change the same line: ben resolves at the prompt and keeps his version"
session <<EOF_SCRIPT
ada: sync
ada: edit $sch
ben: edit $sch
EOF_SCRIPT
change "$ada/$sch" "pin out output" "pin out output drive=2"
change "$ben/$sch" "pin out output" "pin out output drive=4"
session <<EOF_SCRIPT
ada: submit -d "output drive 2"
ben: sync
ben: resolve
= ay
ben: submit -d "output drive 4 after all"
ada: sync
ada: changes
EOF_SCRIPT

echo
echo "#### the history: filelog through the command server, and the archive through libgdmvx_sh"
# ada's workspace seen by the design-management side: its marker names the
# depot's archive root.
echo "$root/archive" >"$ada/CRCSROOT"
session <<EOF_SCRIPT >"$work/filelog.txt"
ada: filelog $sch
EOF_SCRIPT
"$host" "$plugin" history "$ada/$sch" >"$work/history.txt"
pr -m -t -w 190 "$work/filelog.txt" "$work/history.txt" | expand

echo
echo "#### the layout is binary and exclusive: while ada has it open, ben cannot open it"
session <<EOF_SCRIPT
ada: edit $lay
ben: edit $lay
ada: revert -a
ben: edit $lay
ben: revert $lay
EOF_SCRIPT

echo
echo "#### a tape-out: ada labels the library, the work goes on (ben renames the cell), and the label brings the tape-out back"
session <<EOF_SCRIPT
ada: labelsync -l tapeout1
ada: labels
ben: sync
ben: rename designlib/inverter/... designlib/inv/...
ben: submit -d "inverter is inv"
ben: filelog designlib/inv/schematic/sch.txt
ada: sync
ada: sync @tapeout1
ada: files @tapeout1
ada: sync
EOF_SCRIPT
