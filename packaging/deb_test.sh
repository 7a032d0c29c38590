#!/usr/bin/env bash
# Builds the .deb from the build folder, installs it into a fresh dpkg root and checks that the
# programs, the desktop entry, the icons and the metainfo are in place and work from there.
#   deb_test.sh BUILD_DIR WORK_DIR APP_ID
set -euo pipefail
build=$1 work=$2 id=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack could not build the package"; }
debs=("$work"/lumacut_*.deb)
[ -f "${debs[0]}" ] || fail "no lumacut_*.deb in $work"
deb=${debs[0]}
echo "built $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=$(sed -e 's/ *([^)]*)//g' -e 's/, */\n/g' <<<"$depends")
for need in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 \
  qt6-qpa-plugins qt6-image-formats-plugins; do
  grep -qxF "$need" <<<"$names" || fail "Depends does not name $need"
done

# A fresh root with an empty package database: only this package's own files land there.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
dpkg --root="$root" --log=/dev/null --force-depends -i "$deb" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; fail "dpkg could not install the package into $root"; }
dpkg --root="$root" -s lumacut | grep -q '^Status: install ok installed' ||
  fail "dpkg does not list lumacut as installed in $root"

for file in usr/bin/lumacut usr/bin/lumacut-convert usr/bin/lumacut-grbl-sim; do
  [ -x "$root/$file" ] || fail "$file is missing or not executable"
done
share=$root/usr/share
for file in "applications/$id.desktop" "metainfo/$id.metainfo.xml" \
  "icons/hicolor/scalable/apps/$id.svg" doc/lumacut/examples/lumacut.plt \
  doc/lumacut/examples/lumacut.bmp; do
  [ -s "$share/$file" ] || fail "usr/share/$file is missing"
done
for size in 16 48 256; do
  png=$share/icons/hicolor/${size}x$size/apps/$id.png
  [ -s "$png" ] || fail "the ${size} px icon is missing"
  # Width and height are the two big-endian words after the PNG signature and the IHDR header.
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
    awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "$png is ${w}x$h, not ${size}x$size"
done
appstreamcli validate-tree --no-net "$root" || fail "the installed tree does not validate"

# The installed programs run from there, on the system's libraries.
"$root/usr/bin/lumacut-grbl-sim" --help >/dev/null || fail "lumacut-grbl-sim --help failed"
"$root/usr/bin/lumacut-convert" "$share/doc/lumacut/examples/lumacut.plt" | grep -q '^G1 X' ||
  fail "lumacut-convert wrote no G-code for the sample plot"
shown=$(QT_QPA_PLATFORM=offscreen timeout 30 "$root/usr/bin/lumacut" --startup-probe) || true
[ "$shown" = shown ] || fail "the installed window did not come up (printed: $shown)"

# Against this system's package database: every dependency is installed here, so dpkg would
# accept the package (a dry run changes nothing; it needs root for the database lock).
if [ "$(id -u)" -eq 0 ]; then
  dpkg --dry-run -i "$deb" >"$work/dry-run.log" 2>&1 ||
    { cat "$work/dry-run.log"; fail "dpkg would not install the package on this system"; }
fi
echo "the package installs and its files are in place"
