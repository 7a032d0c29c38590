#!/usr/bin/env bash
# `scripts/run --simulator` brings the window up under a real X server (xvfb-run) with the
# simulator's port, within the time bound, and leaves no simulator running behind it.
#   run_simulator_test.sh SOURCE_DIR BUILD_DIR BUILD_TYPE BOUND_SECONDS
set -euo pipefail
source=$1 build=$2 build_type=$3 bound=$4
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
# Keep the build folder's own build type when scripts/run re-runs the setup.
status=0
LUMACUT_BUILD_DIR=$build LUMACUT_CMAKE_ARGS=-DCMAKE_BUILD_TYPE=$build_type QT_QPA_PLATFORM=xcb \
  timeout "$bound" xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$source/scripts/run" --simulator --startup-probe >"$out" 2>"$err" || status=$?
announce=$(grep '^lumacut-grbl-sim (pid ' "$err" || true)
echo "${announce:-no simulator line}"
[ "$status" -ne 124 ] || { cat "$err"; fail "no window within $bound s"; }
[ "$status" -eq 0 ] || { cat "$out" "$err"; fail "scripts/run --simulator exited with $status"; }
[ -n "$announce" ] || { cat "$err"; fail "scripts/run did not report the simulator"; }
grep -qx shown "$out" || { cat "$out" "$err"; fail "the window did not report its first paint"; }

pid=$(sed -E 's/^lumacut-grbl-sim \(pid ([0-9]+)\).*/\1/' <<<"$announce")
device=$(sed -E 's/.* serves ([^;]+);.*/\1/' <<<"$announce")
[[ $device == /dev/* ]] || fail "the simulator's device is not a device path: $device"
if [ -r "/proc/$pid/cmdline" ] && tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q lumacut-grbl-sim; then
  fail "the simulator (pid $pid) still runs after the window closed"
fi
echo "window shown with $device; simulator stopped"
