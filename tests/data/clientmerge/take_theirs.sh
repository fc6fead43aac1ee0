#!/bin/sh
# An editor that resolves the conflict of resolve.vxs by keeping their line.
printf 'a\nT\nc\n' > "$1"
