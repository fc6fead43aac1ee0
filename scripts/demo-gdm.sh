#!/usr/bin/env bash
# The main job's demonstration: builds a small design workspace whose
# archives are real RCS files under a "CRCSROOT" marker, then asks the
# plug-in, through the gdmhost stand-in, what it answers about it.
#   scripts/demo-gdm.sh <build-dir>|<installed-prefix>
set -euo pipefail
build="${1:?usage: demo-gdm.sh <build-dir>|<installed-prefix>}"
build="$(cd "$build" && pwd)"
. "$(dirname "$0")/demo-paths.sh"
demo_need demo-gdm "$host" "$plugin" "$config"
for tool in ci co rcs; do
  command -v "$tool" >/dev/null || { echo "demo: the RCS tool '$tool' is missing (apt-get install rcs)" >&2; exit 1; }
done

tmp="$(mktemp -d "${TMPDIR:-/tmp}/vxdemo.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
work="$tmp/work"
archive="$tmp/archive"
mkdir -p "$work/lib/cell/schematic" "$work/lib/pad" "$archive/lib/cell/schematic" "$archive/lib/pad"
echo "../archive" > "$work/CRCSROOT"

# Check in a few revisions with fixed dates: two on the trunk of the
# schematic, one on a branch, one locked, and a log holding an "@".
checkin() {  # folder name date log [lock-from] [ci-options...]
  local dir="$1" name="$2" date="$3" log="$4" from="${5-}"
  shift 5 || shift $#
  if [ -e "$dir/$name,v" ]; then (cd "$dir" && co -q -l$from "$name"); fi
  echo "$log" >> "$dir/$name"
  if [ -e "$dir/$name,v" ]; then
    (cd "$dir" && ci -q -f "-d$date" "-m$log" "$@" "$name")
  else
    (cd "$dir" && ci -q -i "-t-demo" "-d$date" "-m$log" "$@" "$name")
  fi
}
sch="$archive/lib/cell/schematic"
checkin "$sch" sch.oa "2005-01-02 09:00:00" "first drawing"
checkin "$sch" sch.oa "2005-02-03 10:30:00" "moved the pins; mail sent to lead@example.com" ""
checkin "$sch" sch.oa "2005-03-04 11:45:00" "try a wider bus on a branch" 1.1 -r1.1.1
rcs -q -l1.2 "$sch/sch.oa,v"
checkin "$archive/lib/pad" pad.oa "2006-07-08 12:00:00" "pad ring" ""
touch "$work/lib/cell/schematic/sch.oa" "$work/lib/pad/pad.oa"

run() {  # label, then gdmhost arguments
  echo
  echo "### $1"
  shift
  "$host" "$@"
}

echo "Workspace: $work (archives in $archive, named by $work/CRCSROOT)"
run "Status of a single file" "$plugin" status "$work/lib/pad/pad.oa"
run "Directory expansion of lib (one level)" "$plugin" status "$work/lib"
run "Directory expansion of lib with RECURSE" -recurse "$plugin" status "$work/lib"
run "Version history of the schematic (with sizes measured by co)" -size "$plugin" history "$work/lib/cell/schematic/sch.oa"
run "Version 1.2 only" -s3 1.2 "$plugin" history "$work/lib/cell/schematic/sch.oa"
run "History of a folder is refused" "$plugin" history "$work/lib"
run "Check-out status inside a check-in operation, and after it" "$plugin" \
  begin gdmCi + costatus "$work/lib/pad/pad.oa" + done gdmCi + costatus "$work/lib/pad/pad.oa"
echo
echo "### Integration descriptor (vxgdmconfig)"
"$config"
