#!/usr/bin/env bash
# Renders the main window and the shell's dialogs into docs/ (main-window.png, ...), and at
# doubled scale (main-window@2x.png, ...): builds the desktop tests and runs their screenshot
# case, under Xvfb when it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target desktop_tests -j "$(nproc)"
tests=$(cd "$build" && pwd)/tests/desktop/desktop_tests
mkdir -p docs
runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime
# Renders into the folder $1 at the scale factor $2.
render() {
    if command -v xvfb-run >/dev/null; then
        (cd "$runtime" && VEXLO_SCREENSHOT_DIR=$1 QT_SCALE_FACTOR=$2 QT_QPA_PLATFORM=xcb \
            xvfb-run -a -s '-screen 0 2560x2048x24' "$tests" --gtest_filter='Screenshot.*')
    else
        (cd "$runtime" && VEXLO_SCREENSHOT_DIR=$1 QT_SCALE_FACTOR=$2 QT_QPA_PLATFORM=offscreen \
            "$tests" --gtest_filter='Screenshot.*')
    fi
}
render "$PWD/docs" 1
doubled=$(mktemp -d)
trap 'rm -rf "$runtime" "$doubled"' EXIT
render "$doubled" 2
for picture in "$doubled"/*.png; do
    name=$(basename "$picture" .png)
    mv "$picture" "docs/$name@2x.png"
done
ls -l docs/*.png
