#!/usr/bin/env bash
# Times one small run with the listing, the log and both reports written
# into files, in a data folder that holds nothing else and in the same
# folder beside 10,000 CSV files (the replications of a simulation study):
# the checks of the run's files against the libraries' data-set files must
# cost about the same in both (goal: within 10%).  Medians of RUNS (default
# 30) whole processes each, the two folders taken in turn.
# Usage:  bench/full_folder.sh [BUILD_DIR] [RUNS] [FILES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-30}
files=${3:-10000}
pelox="$(pwd)/$build/pelox"
if [ ! -x "$pelox" ]; then
  echo "full_folder.sh: $pelox not found; build first (scripts/build.sh)" >&2
  exit 2
fi
for n in "$runs" "$files"; do
  if ! [[ "$n" =~ ^[1-9][0-9]*$ ]]; then
    echo "full_folder.sh: RUNS and FILES must be positive whole numbers, not '$n'" >&2
    exit 2
  fi
done
export OPENBLAS_NUM_THREADS=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/empty" "$work/full"
for d in empty full; do
  cp examples/data/holzinger_swineford_1939.csv "$work/$d/hs.csv"
  printf 'proc pelox data=hs method=ml;\n path x1 ===> x4, x4 ===> x2;\nrun;\n' > "$work/$d/p.pelox"
done
python3 - "$work/full" "$files" <<'PY'
import sys
for i in range(int(sys.argv[2])):
    open(f"{sys.argv[1]}/rep{i:05d}.csv", "w").close()
PY
echo "machine: $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$pelox" "$work" "$runs" "$files" <<'PY'
import statistics, subprocess, sys, time
pelox, work, runs, files = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
def once(folder):
    d = f"{work}/{folder}"
    with open(f"{d}/out.txt", "w") as out, open(f"{d}/err.txt", "w") as err:
        start = time.perf_counter()
        rc = subprocess.call([pelox, "--work", ".", "--log", "run.log", "--json", "r.json",
                              "--html", "r.html", "p.pelox"], cwd=d, stdout=out, stderr=err)
        took = time.perf_counter() - start
    if rc != 0:
        sys.exit(f"full_folder.sh: the run in {folder} ended with exit status {rc}")
    return took
times = {"empty": [], "full": []}
for folder in times:
    once(folder)  # warm-up
for _ in range(runs):
    for folder in times:
        times[folder].append(once(folder))
empty = statistics.median(times["empty"]) * 1e3
full = statistics.median(times["full"]) * 1e3
print(f"{'whole process, median of %d' % runs:<44} {'ms':>10}")
print(f"{'folder with the data alone':<44} {empty:10.3f}")
print(f"{'the same beside %s CSV files' % files:<44} {full:10.3f}")
print(f"ratio: {full / empty:.3f}")
PY
