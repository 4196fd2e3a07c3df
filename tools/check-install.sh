#!/usr/bin/env bash
# Installs the build in the first argument into a scratch prefix and checks what a packager and
# a desktop rely on: the programs, the launcher, the desktop entry naming the launcher, the icon;
# then runs the launcher (with a stand-in program) in a fresh home to see it prepare the
# working folder, the user's alone whatever the umask, and start the program there.
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() {
    echo "install check: $1" >&2
    exit 1
}
for file in bin/vexlo bin/vxutility bin/vexlo-start share/applications/vexlo.desktop \
    share/icons/hicolor/scalable/apps/vexlo.svg; do
    [ -e "$prefix/$file" ] || fail "missing $file"
done
[ -x "$prefix/bin/vexlo-start" ] || fail "the launcher is not executable"
grep -qx "Exec=$prefix/bin/vexlo-start" "$prefix/share/applications/vexlo.desktop" ||
    fail "the desktop entry does not start the installed launcher"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$prefix/share/applications/vexlo.desktop" || fail "invalid desktop entry"
fi

# The launcher beside a stand-in that reports where it was started.
mkdir -p "$scratch/bin" "$scratch/home"
cp "$prefix/bin/vexlo-start" "$scratch/bin/"
printf '#!/bin/sh\npwd\n' >"$scratch/bin/vexlo"
chmod +x "$scratch/bin/vexlo"
umask 022
started=$(HOME=$scratch/home VEXLO_HOME= "$scratch/bin/vexlo-start")
[ "$started" = "$scratch/home/Vexlo" ] || fail "started in '$started', not in ~/Vexlo"
[ -d "$scratch/home/Vexlo/backup" ] || fail "no backup sub-folder made"
for folder in "$scratch/home/Vexlo" "$scratch/home/Vexlo/backup"; do
    [ "$(stat -c %a "$folder")" = 700 ] || fail "$folder was made $(stat -c %a "$folder"), not 700"
done
# A folder the user made keeps its mode; only the missing sub-folder is made.
mkdir -m 755 "$scratch/other"
started=$(HOME=$scratch/home VEXLO_HOME=$scratch/other "$scratch/bin/vexlo-start")
[ "$started" = "$scratch/other" ] || fail "VEXLO_HOME was not used"
[ "$(stat -c %a "$scratch/other")" = 755 ] || fail "the existing folder's mode was changed"
[ "$(stat -c %a "$scratch/other/backup")" = 700 ] || fail "the backup sub-folder is not 700"
printf '#!/bin/sh
umask
' >"$scratch/bin/vexlo"
[ "$(HOME=$scratch/home VEXLO_HOME= "$scratch/bin/vexlo-start")" = 0022 ] ||
    fail "the program does not start with the user's umask"
echo "install check: passed"
