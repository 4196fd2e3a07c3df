#!/usr/bin/env bash
# Renders the main window and the shell's dialogs into docs/ (main-window.png, ...) at the
# normal and at a doubled scale (main-window-2x.png, ...): builds the desktop tests and runs
# their screenshot case, under Xvfb when it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target desktop_tests -j "$(nproc)"
tests=$(cd "$build" && pwd)/tests/desktop/desktop_tests
mkdir -p docs
export VEXLO_SCREENSHOT_DIR=$PWD/docs
runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime
# Runs the screenshot case with the given environment settings (NAME=value ...).
shots() {
    if command -v xvfb-run >/dev/null; then
        (cd "$runtime" && env QT_QPA_PLATFORM=xcb "$@" xvfb-run -a -s '-screen 0 1280x1024x24' \
            "$tests" --gtest_filter='Screenshot.*')
    else
        (cd "$runtime" && env QT_QPA_PLATFORM=offscreen "$@" "$tests" --gtest_filter='Screenshot.*')
    fi
}
shots
# The same at a doubled scale, as on a high-density screen: the files end in "-2x".
shots QT_SCALE_FACTOR=2
ls -l docs/*.png
