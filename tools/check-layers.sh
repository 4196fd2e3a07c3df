#!/usr/bin/env bash
# Checks the architecture's rules on the sources: each layer includes only itself and the
# layers below it (platform < store < rating < proxy < desktop; the Qt support library sees only
# platform, and the clone utility only platform and that library, nothing of Vexlo), the logic
# never includes Qt, and only platform/ProcessExit ends the process.
# Prints every offending line and exits 1 when there is one.
set -uo pipefail
cd "$(dirname "$0")/.."

status=0
offend() {
    echo "$1"
    status=1
}

declare -A allowed=(
    [platform]="platform"
    [store]="platform store"
    [rating]="platform store rating"
    [proxy]="platform store rating proxy"
    [qtsupport]="platform qtsupport"
    [desktop]="platform store rating proxy qtsupport desktop"
    [cloneutil]="platform qtsupport cloneutil"
)

for layer in "${!allowed[@]}"; do
    [ -d "$layer" ] || continue
    while IFS= read -r line; do
        target=${line#*#include \"}
        target=${target%%/*}
        case " ${allowed[$layer]} " in
        *" $target "*) ;;
        *) offend "$line: $layer may not include $target" ;;
        esac
    done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z]+/' "$layer" --include='*.h' --include='*.cpp')
done

while IFS= read -r line; do
    offend "$line: the logic does not include Qt"
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]Q' platform store rating proxy --include='*.h' --include='*.cpp')

while IFS= read -r line; do
    offend "$line: end the process through endProcess (platform/ProcessExit.h)"
done < <(grep -rnE '(std::)?(_Exit|quick_exit|exit|abort)[[:space:]]*\(' platform store rating proxy qtsupport desktop cloneutil --include='*.h' --include='*.cpp' |
    grep -v '^platform/ProcessExit\.cpp:' | grep -vE '^[^:]+:[0-9]+:[[:space:]]*(//|/?\*)' | grep -vE '(->|\.)exit\(|QCoreApplication::exit|QApplication::exit')

exit $status
