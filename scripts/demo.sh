#!/usr/bin/env bash
# Installs what is missing, builds the pelox program and its modules
# (not the tests: scripts/test.sh builds those) and runs the example
# program.  PELOX_JOBS sets the number of parallel build jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh pelox qelpelox qelnlobr qelblas
./build/pelox --work examples/data examples/first_step.pelox
