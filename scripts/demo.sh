#!/usr/bin/env bash
# Installs what is missing, builds the pelox program and its modules
# (not the tests: scripts/test.sh builds those) and runs the example
# program.  The terminal shows one line per stage and then the example's
# listing; what the stages print goes to build/demo.log, whose end is shown
# when a stage fails.  PELOX_JOBS sets the number of parallel build jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
log=build/demo.log
: >"$log"
echo "Progress of the build: $log"

# Runs one stage with its output in the log; on failure shows the log's end
# and stops.
stage() {
  local title=$1 started=$SECONDS
  shift
  printf '%s ... ' "$title"
  echo "=== $title" >>"$log"
  if "$@" >>"$log" 2>&1; then
    echo "done ($((SECONDS - started)) s)"
    return 0
  fi
  echo "failed"
  echo "--- the end of $log:" >&2
  tail -n 25 "$log" >&2
  echo "--- the whole log: $log" >&2
  exit 1
}

# A password sudo asks for goes to the terminal, not the log.
stage "Debian packages: installing what is missing" scripts/install-deps.sh
stage "Configuring" scripts/build.sh --configure
stage "Building pelox and its modules (the first time: about 5 minutes on 8 CPUs)" \
  scripts/build.sh pelox qelpelox qelnlobr qelblas
echo "Running examples/first_step.pelox:"
echo
exec ./build/pelox --work examples/data examples/first_step.pelox
