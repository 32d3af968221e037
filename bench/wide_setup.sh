#!/usr/bin/env bash
# Times the set-up of one model over many variables: a generated data set of
# N variables (default 1000) and 20 rows, VAR over all of them, one path and
# METHOD=NONE NOPRINT, so that the run is the statement processing, the
# default parameters (about N*N/2 covariances) and the parameter table.
# Usage:  bench/wide_setup.sh [BUILD_DIR] [N] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
n=${2:-1000}
runs=${3:-3}
pelox="$build/pelox"
if [ ! -x "$pelox" ]; then
  echo "wide_setup.sh: $pelox not found; build first (scripts/build.sh)" >&2
  exit 2
fi
if ! [[ "$n" =~ ^[1-9][0-9]*$ && "$n" -ge 2 && "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "wide_setup.sh: N must be a whole number of at least 2 and RUNS a positive whole number" >&2
  exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk -v n="$n" 'BEGIN {
  srand(1)
  for (j = 1; j <= n; j++) printf "%sx%d", (j > 1 ? "," : ""), j; print ""
  for (i = 0; i < 20; i++) { for (j = 1; j <= n; j++) printf "%s%d", (j > 1 ? "," : ""), int(rand() * 10); print "" }
}' > "$work/wide.csv"
printf 'proc pelox data=wide method=none noprint;\n  var x1-x%d;\n  path x1 ===> x2;\nrun;\n' "$n" > "$work/wide.pelox"
times=()
rc=0
for ((i = 0; i < runs; i++)); do
  start=$(date +%s%N)
  "$pelox" --work "$work" "$work/wide.pelox" >/dev/null 2>&1 || rc=$?
  end=$(date +%s%N)
  times+=($(( (end - start) / 1000 )))
done
median_ms=$(printf '%s\n' "${times[@]}" | sort -n | awk '{v[NR] = $1} END {
  m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f", m / 1000 }')
printf 'set-up of %d variables: median %s ms over %d runs, exit %d\n' "$n" "$median_ms" "$runs" "$rc"
exit $rc
