#!/usr/bin/env bash
# Installs what is missing, builds pelox and runs the example program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
./build/pelox --work examples/data examples/first_step.pelox
