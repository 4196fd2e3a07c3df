#!/usr/bin/env bash
# Installs what is missing (Debian packages), builds Vexlo and starts it in its working
# folder: the first argument, else $VEXLO_HOME, else $HOME/Vexlo. The folder and its "backup"
# sub-folder are created when missing, the user's alone (0700). Point the mail client's POP3
# server at 127.0.0.1, port 1070.
set -euo pipefail
cd "$(dirname "$0")"
source_dir=$PWD

source tools/packages.sh
install_missing_packages "${build_packages[@]}"

build=$source_dir/build-run
cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target vexlo -j "$(nproc)"

work=${1:-${VEXLO_HOME:-$HOME/Vexlo}}
# Folders that exist keep their mode.
(umask 077 && mkdir -p "$work/backup")
cd "$work"
echo "Vexlo runs in $work; look for its icon in the system tray."
started=$SECONDS
status=0
"$build/desktop/vexlo" || status=$?
# A second Vexlo on one folder ends at once without a word; its "backup" folder is then still
# locked by the first.
if ((status == 0 && SECONDS - started < 10)) && ! flock -n backup true 2>/dev/null; then
    echo "Vexlo already runs for $work: look for its icon in the system tray." >&2
fi
exit "$status"
