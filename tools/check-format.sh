#!/usr/bin/env bash
# Checks that every C++ source is laid out as the repository's .clang-format says, with
# clang-format 14 (another version lays some constructs out differently). Prints the
# differences and exits 1 when a file differs; exits 77 (skipped) without clang-format 14.
set -uo pipefail
cd "$(dirname "$0")/.."

format=""
for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null &&
        "$candidate" --version | grep -qE 'version 14\.'; then
        format=$candidate
        break
    fi
done
if [ -z "$format" ]; then
    echo "clang-format 14 is not installed: the format check is skipped (./test.sh installs it)"
    exit 77
fi

mapfile -d '' sources < <(find platform store rating proxy desktop cloneutil tests bench fuzz \
    -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
"$format" --dry-run --Werror --style=file "${sources[@]}"
