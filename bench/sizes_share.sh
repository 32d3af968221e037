#!/usr/bin/env bash
# The share of a fit's time that the parameters' sizes in the data's units
# take (estimate::parameter_data_units: the implied moments' derivatives at
# the start values and the exponents' least squares), for the 120- and
# 240-variable factor models of bench/simulate.sh by default.  Each program
# runs RUNS times (default 3) under perf's sampling profiler with DWARF call
# stacks; a sample counts for the sizes when that function is on its stack.
# Reports per program the median share and the samples of the median run
# (whole process, reading the data and printing included).
# Usage:  bench/sizes_share.sh [BUILD_DIR] [RUNS] [DIR] [CASES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
dir=${3:-bench-data}
cases=${4:-sim120,sim240}
pelox="$build/pelox"
if [ ! -x "$pelox" ]; then
  echo "sizes_share.sh: $pelox not found; build first (scripts/build.sh)" >&2
  exit 2
fi
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "sizes_share.sh: RUNS must be a positive whole number, not '$runs'" >&2
  exit 2
fi
if ! command -v perf >/dev/null; then
  echo "sizes_share.sh: perf is needed for the profile (Debian package linux-perf)" >&2
  exit 2
fi
[ -f "$dir/sim120.csv" ] && [ -f "$dir/sim240.csv" ] || bench/simulate.sh "$dir" >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

printf '%-10s %12s %16s\n' "program" "sizes (%)" "samples"
for name in ${cases//,/ }; do
  if ! [[ "$name" =~ ^[A-Za-z0-9_]+$ ]] || [ ! -f "$dir/$name.pelox" ]; then
    echo "sizes_share.sh: no program $dir/$name.pelox (cases are those of bench/simulate.sh)" >&2
    exit 2
  fi
  : >"$out/shares"
  for ((i = 0; i < runs; i++)); do
    perf record -q --call-graph dwarf -F 1000 -o "$out/perf.data" \
      "$pelox" --work "$dir" "$dir/$name.pelox" >/dev/null 2>&1
    # One sample is a header line, its stack, then a blank line.
    perf script -i "$out/perf.data" 2>/dev/null | awk '
      /^[^ \t]/ { if (open) count(); open = 1; inside = 0; next }
      NF == 0   { if (open) count(); open = 0; next }
      /parameter_data_units/ { inside = 1 }
      function count() { total++; sizes += inside; inside = 0 }
      END { if (open) count(); printf "%.2f %d/%d\n", total ? 100 * sizes / total : 0, sizes, total }' \
      >>"$out/shares"
  done
  sort -n "$out/shares" | awk -v n="$name" '{ v[NR] = $0 } END {
      split(v[int((NR + 1) / 2)], m, " "); printf "%-10s %12s %16s\n", n, m[1], m[2] }'
done
