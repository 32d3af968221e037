#!/usr/bin/env bash
# Times the pelox program end to end on every example program: each is run
# RUNS times (default 5) and the median wall time is printed with the exit
# status of the runs.  Usage:  bench/run_examples.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
pelox="$build/pelox"
if [ ! -x "$pelox" ]; then
  echo "run_examples.sh: $pelox not found; build first (scripts/build.sh)" >&2
  exit 2
fi
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "run_examples.sh: RUNS must be a positive whole number, not '$runs'" >&2
  exit 2
fi

# The examples write output data sets into their work folder: they run in a
# copy of examples/data, so that the checkout is left as it was.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R examples/data/. "$work"

echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')," \
     "load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-40s %12s %6s\n' "example" "median (ms)" "exit"
status=0
for program in examples/*.pelox; do
  times=()
  rc=0
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$pelox" --work "$work" "$program" >/dev/null 2>&1 || rc=$?
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000 )))
  done
  median_ms=$(printf '%s\n' "${times[@]}" | sort -n | awk '{v[NR] = $1} END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f", m / 1000 }')
  printf '%-40s %12s %6d\n' "$(basename "$program")" "$median_ms" "$rc"
  [ "$rc" -eq 0 ] || status=1
done
exit $status
