#!/bin/sh
# A merge program (base theirs yours result) that keeps both changed lines,
# theirs first, around the base's first and last line.
{ head -n 1 "$1"; sed -n 2p "$2"; sed -n 2p "$3"; tail -n 1 "$1"; } > "$4"
