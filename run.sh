#!/usr/bin/env bash
# Installs what is missing (Debian packages), builds Vexlo and starts it in its working
# folder: the first argument, else $VEXLO_HOME, else $HOME/Vexlo. The folder and its "backup"
# sub-folder are created when missing. Point the mail client's POP3 server at 127.0.0.1,
# port 1070.
set -euo pipefail
cd "$(dirname "$0")"
source_dir=$PWD

packages=(cmake g++ ninja-build qt6-base-dev libgtest-dev libgmock-dev libbenchmark-dev fonts-dejavu-core)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

build=$source_dir/build-run
cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target vexlo -j "$(nproc)"

work=${1:-${VEXLO_HOME:-$HOME/Vexlo}}
mkdir -p "$work/backup"
cd "$work"
echo "Vexlo runs in $work; look for its icon in the system tray."
exec "$build/desktop/vexlo"
