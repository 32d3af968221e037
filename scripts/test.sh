#!/usr/bin/env bash
# Installs what is missing, builds everything (what scripts/demo.sh built
# is reused) and runs every test.  PELOX_JOBS sets the number of parallel
# build and test jobs (default: every CPU).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
cd build
ctest --output-on-failure -j"${PELOX_JOBS:-$(nproc)}"
