#!/usr/bin/env bash
# Times pelox end to end on the scale benchmarks that bench/simulate.sh
# writes (four simulated factor models, three more designs at 120 and 240
# variables, one million rows, a WLS fit of skewed data and two FIML cases
# with 20% of the cells missing at random): each program RUNS times (default
# 5), reporting the median wall time, the median CPU time (user + system,
# steadier on a busy machine), the largest peak memory, the median number of
# page faults (minor faults: pages the kernel had to map for the process),
# the optimizer's iterations and function calls and the chi-square, to full
# precision from the report of one more run when jq is installed, else as
# the last run's listing prints it.  After the table, each design timed at
# both 120 and 240 variables (sim, low, cor, mix) gets the ratio of its
# median times, 240 over 120.  The data are generated first when DIR
# (default bench-data/) does not hold them.  The timed runs write no report
# (--json costs a little more).
# PELOX_OPTIONS, when set, is passed to pelox before its other arguments
# (for example "--option CPUCOUNT=2" for the threads of a two-core machine).
# CASES, when given, is a comma-separated list of the programs to time (for
# instance fiml1k,fiml5k); by default every one.
# Usage:  bench/run_scale.sh [BUILD_DIR] [RUNS] [DIR] [CASES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
dir=${3:-bench-data}
cases=${4:-sim30,sim60,sim120,sim240,low120,low240,cor120,cor240,mix120,mix240,million,wls30,fiml1k,fiml5k}
pelox="$build/pelox"
if [ ! -x "$pelox" ]; then
  echo "run_scale.sh: $pelox not found; build first (scripts/build.sh)" >&2
  exit 2
fi
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "run_scale.sh: RUNS must be a positive whole number, not '$runs'" >&2
  exit 2
fi
if [ ! -x /usr/bin/time ]; then
  echo "run_scale.sh: /usr/bin/time is needed for the peak memory (Debian package time)" >&2
  exit 2
fi
[ -f "$dir/million.csv" ] && [ -f "$dir/wls30.csv" ] && [ -f "$dir/sim240.csv" ] &&
  [ -f "$dir/fiml5k.csv" ] && [ -f "$dir/mix240.csv" ] || bench/simulate.sh "$dir" >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

median() {
  sort -n | awk '{v[NR] = $1} END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')," \
     "load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-10s %10s %10s %12s %12s %6s %6s %20s %5s\n' "program" "wall (s)" "CPU (s)" "peak (MiB)" \
  "page faults" "iter" "calls" "chi-square" "exit"
status=0
declare -A wall_of cpu_of
for name in ${cases//,/ }; do
  if ! [[ "$name" =~ ^[A-Za-z0-9_]+$ ]] || [ ! -f "$dir/$name.pelox" ]; then
    echo "run_scale.sh: no program $dir/$name.pelox (cases are those of bench/simulate.sh)" >&2
    exit 2
  fi
  walls=() cpus=() faults=() peak=0 rc=0
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    /usr/bin/time -f '%U %S %M %R' -o "$out/time" \
      "$pelox" ${PELOX_OPTIONS:-} --work "$dir" "$dir/$name.pelox" >"$out/$name.txt" 2>&1 || rc=$?
    end=$(date +%s%N)
    walls+=("$(awk -v ns=$((end - start)) 'BEGIN { print ns / 1e9 }')")
    read -r user sys kb minor < <(tail -1 "$out/time")
    cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')")
    faults+=("$minor")
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  # The optimizer's iterations and function calls, as its results table shows them.
  iterations=$(awk '$1 == "Iterations" && NF == 2 { print $2; exit }' "$out/$name.txt")
  calls=$(awk '$1 == "Function" && $2 == "calls" && NF == 3 { print $3; exit }' "$out/$name.txt")
  chisq=$(awk '$1 == "Chi-Square" && NF == 2 { print $2; exit }' "$out/$name.txt")
  if command -v jq >/dev/null &&
    "$pelox" ${PELOX_OPTIONS:-} --work "$dir" --json "$out/$name.json" "$dir/$name.pelox" >/dev/null 2>&1; then
    chisq=$(jq -r '[.steps[0].output.objects[] | select(.type == "table" and .name == "Fit")
                    | .rows[] | select(.[1] == 203) | .[3]][0] // empty' "$out/$name.json")
  fi
  wall_of[$name]=$(printf '%s\n' "${walls[@]}" | median)
  cpu_of[$name]=$(printf '%s\n' "${cpus[@]}" | median)
  printf '%-10s %10s %10s %12d %12.0f %6s %6s %20s %5d\n' "$name" "${wall_of[$name]}" \
    "${cpu_of[$name]}" $((peak / 1024)) "$(printf '%s\n' "${faults[@]}" | median)" \
    "${iterations:--}" "${calls:--}" "$chisq" "$rc"
  [ "$rc" -eq 0 ] || status=1
done
for design in sim low cor mix; do
  small=${design}120 large=${design}240
  [ -n "${wall_of[$small]:-}" ] && [ -n "${wall_of[$large]:-}" ] || continue
  awk -v d="$design" -v ws="${wall_of[$small]}" -v wl="${wall_of[$large]}" \
      -v cs="${cpu_of[$small]}" -v cl="${cpu_of[$large]}" \
      'BEGIN { printf "%s240 / %s120: wall %.1f, CPU %.1f\n", d, d, wl / ws, cl / cs }'
done
exit $status
