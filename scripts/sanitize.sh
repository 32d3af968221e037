#!/usr/bin/env bash
# Builds pelox with AddressSanitizer and UndefinedBehaviorSanitizer in
# ./build-asan, runs every test and both fuzzers (fixed seeds) under them,
# and fails on any sanitizer report, whichever process made it.  PELOX_JOBS
# sets the number of parallel jobs (default: every CPU).  With --build-only
# it only builds (CI builds beside the Release build, then runs the tests).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${PELOX_JOBS:-$(nproc)}"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELOX_SANITIZE=ON "${launcher[@]}" >/dev/null
cmake --build build-asan -j"$jobs"
[ "${1:-}" = "--build-only" ] && exit 0

# The end-to-end tests run pelox as a child process, which exits 1 for a
# step with a problem just as the sanitizers do by default.  AddressSanitizer
# (and its leak check at exit) therefore writes every report to a file of its
# own, and any such file fails the run; an undefined-behaviour finding ends
# the process at once with an exit status no pelox run has.
reports="$PWD/build-asan/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:exitcode=86"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=87"
# Graphviz, which lays out the path diagrams, keeps buffers it never frees.
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"

status=0
# The fuzzers run beside the tests: the program fuzzer alone keeps one CPU
# busy for minutes, which after the tests would leave the others idle.
fuzz="$PWD/build-asan/fuzz"
mkdir -p "$fuzz"
build-asan/tests/host/parse/parse_fuzz 600 1 5000 >"$fuzz/parse.log" 2>&1 &
parse_pid=$!
build-asan/tests/host/program/program_fuzz 2000 12345 >"$fuzz/program.log" 2>&1 &
program_pid=$!
# The layer check (label `slow`) builds nothing to sanitize; scripts/test.sh runs it.
# The unit grids (label `unitgrid`, and the grids of other tests that take
# PELOX_UNIT_GRID) check numbers in many units, which the Release suite does;
# here they run in their small form, each code path once.
# One ctest run takes them all, so that no test waits for the slowest of
# another run to end.
export PELOX_UNIT_GRID=small
(cd build-asan && ctest --output-on-failure -j"$jobs" -LE slow) || status=1
# fuzz_result NAME PID: the fuzzer's last line, or the end of its output.
fuzz_result() {
  if wait "$2"; then
    tail -n 1 "$fuzz/$1.log"
  else
    echo "the $1 fuzzer failed; the end of its output ($fuzz/$1.log):"
    tail -n 40 "$fuzz/$1.log"
    return 1
  fi
}
fuzz_result parse "$parse_pid" || status=1
fuzz_result program "$program_pid" || status=1

if compgen -G "$reports/*" >/dev/null; then
  echo "sanitizer reports:"
  for f in "$reports"/*; do
    echo "--- $f"
    cat "$f"
  done
  status=1
fi
exit "$status"
