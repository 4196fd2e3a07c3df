#!/usr/bin/env bash
# Installs what is missing (Debian packages), builds Vexlo and starts it in its working
# folder: the first argument, else $VEXLO_HOME, else $HOME/Vexlo. The folder and its "backup"
# sub-folder are created when missing. Point the mail client's POP3 server at 127.0.0.1,
# port 1070.
set -euo pipefail
cd "$(dirname "$0")"
source_dir=$PWD

source tools/packages.sh
install_missing_packages "${build_packages[@]}"

build=$source_dir/build-run
cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target vexlo -j "$(nproc)"

work=${1:-${VEXLO_HOME:-$HOME/Vexlo}}
mkdir -p "$work/backup"
cd "$work"
echo "Vexlo runs in $work; look for its icon in the system tray."
exec "$build/desktop/vexlo"
