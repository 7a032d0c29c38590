#!/usr/bin/env bash
# The committed sample jobs are exactly what their generator writes, and both convert into G-code
# that stays on the 150 x 210 mm bed.
#   samples_test.sh MAKE_SAMPLES CONVERT SAMPLES_DIR WORK_DIR
set -euo pipefail
make_samples=$1 convert=$2 samples=$3 work=$4
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
"$make_samples" "$work"
for name in lumacut.plt lumacut.bmp; do
  cmp -s "$samples/$name" "$work/$name" ||
    fail "samples/$name differs from what samples/make_samples.cpp writes" \
      "(rewrite it with: lumacut-make-samples samples)"
  "$convert" "$samples/$name" >"$work/$name.gcode"
  awk -v name="$name" '
    $1 == "G1" { burns++ }
    $1 == "G0" || $1 == "G1" {
      x = substr($2, 2) + 0; y = substr($3, 2) + 0
      if (x < 0 || x > 150 || y < 0 || y > 210) { print name ": off the bed: " $0; bad = 1 }
    }
    END {
      if (burns == 0) { print name ": no burning moves"; bad = 1 }
      if (bad) exit 1
      print name ": " NR " lines, " burns " burning moves"
    }' "$work/$name.gcode" || fail "samples/$name does not make a usable job"
done
