#!/usr/bin/env bash
# Configures pelox in ./build (Release) and builds the given targets, or
# every target (the tests among them) when none is given; with --configure
# alone it only configures.  PELOX_JOBS sets the number of parallel jobs
# (default: every CPU).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${PELOX_JOBS:-$(nproc)}"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
[ "${1:-}" = "--configure" ] && exit 0
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
cmake --build build -j"$jobs" "${targets[@]}"
