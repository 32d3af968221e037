#!/usr/bin/env bash
# Refreshes the generated lists of the user's manual (docs/manual/*.md, the
# regions between "<!-- generated: ... -->" and "<!-- end generated -->")
# from the grammar tables and docs/manual/descriptions.txt.  Run it after
# changing a statement or an option; the test manual_lists fails until then.
#   scripts/gen_manual.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target pelox_manual_lists -j"${PELOX_JOBS:-4}" >/dev/null
"$build/pelox_manual_lists" .
