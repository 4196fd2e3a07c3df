#!/usr/bin/env bash
# Renders the main window and the shell's dialogs into docs/ (main-window.png, ...) at the
# normal and the doubled scale: builds the desktop tests and runs their screenshot case, under
# Xvfb when it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
# A build folder of its own, so that the picture build leaves the usual one as it is.
build=${BUILD_DIR:-build-docs}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target desktop_tests
tests=$(cd "$build" && pwd)/tests/desktop/desktop_tests
mkdir -p docs
export VEXLO_SCREENSHOT_DIR=$PWD/docs
runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime
# At the normal scale, then doubled as on a high-density screen ("...-2x.png").
for scale in 1 2; do
    suffix=$([ "$scale" = 1 ] || echo "-${scale}x")
    export QT_SCALE_FACTOR=$scale VEXLO_SCREENSHOT_SUFFIX=$suffix
    if command -v xvfb-run >/dev/null; then
        (cd "$runtime" && QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 2560x2048x24' \
            "$tests" --gtest_filter='Screenshot.*')
    else
        (cd "$runtime" && QT_QPA_PLATFORM=offscreen "$tests" \
            --gtest_filter='Screenshot.*')
    fi
done
ls -l docs/*.png
