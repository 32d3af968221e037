#!/usr/bin/env bash
# Times the nine-test three-factor example as a whole process (start-up,
# reading the CSV file, the fit and its listing) beside /bin/true and
# `pelox --version`, each by hyperfine without a shell, medians of RUNS
# (default 30) after 3 warm-up runs.  Given the name of an R package for
# structural equation models, it then times RUNS fits of the same model by
# that package in the same run (bench/compare_r.R, data already in memory)
# and prints how many times faster the whole pelox process is.  Both sides
# run the BLAS on one thread.
# Usage:  bench/small_fit.sh [BUILD_DIR] [RUNS] [R_PACKAGE]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-30}
package=${3:-}
pelox="$build/pelox"
if [ ! -x "$pelox" ]; then
  echo "small_fit.sh: $pelox not found; build first (scripts/build.sh)" >&2
  exit 2
fi
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "small_fit.sh: RUNS must be a positive whole number, not '$runs'" >&2
  exit 2
fi
if ! command -v hyperfine >/dev/null; then
  echo "small_fit.sh: hyperfine is needed (Debian package hyperfine)" >&2
  exit 2
fi
export OPENBLAS_NUM_THREADS=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R examples/data/. "$work"

echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')," \
     "load average $(cut -d' ' -f1-3 /proc/loadavg)"
# The median of one command's runs, in milliseconds.
median_ms() {
  hyperfine -N --runs "$runs" --warmup 3 --export-json "$work/times.json" "$@" >/dev/null 2>&1
  python3 -c "import json,sys; print('%.3f' % (json.load(open(sys.argv[1]))['results'][0]['median'] * 1e3))" \
    "$work/times.json"
}
true_ms=$(median_ms /bin/true)
version_ms=$(median_ms "$pelox --version")
fit_ms=$(median_ms "$pelox --work $work examples/holzinger_three_factor.pelox")
printf '%-44s %10s\n' "whole process, median of $runs" "ms"
printf '%-44s %10s\n' "/bin/true" "$true_ms"
printf '%-44s %10s\n' "pelox --version" "$version_ms"
printf '%-44s %10s\n' "pelox, three-factor example" "$fit_ms"
[ -n "$package" ] || exit 0
if ! command -v Rscript >/dev/null; then
  echo "small_fit.sh: Rscript is needed for the comparison (Debian package r-base-core)" >&2
  exit 2
fi
r_s=$(Rscript bench/compare_r.R "$package" cfa fitMeasures "$work" "$runs" holzinger_swineford |
      awk '$1 == "holzinger_swineford" {print $2}')
r_ms=$(python3 -c "import sys; print('%.3f' % (float(sys.argv[1]) * 1e3))" "$r_s")
printf '%-44s %10s\n' "R package, one fit of data in memory" "$r_ms"
python3 -c "import sys; print('ratio: %.1fx' % (float(sys.argv[1]) / float(sys.argv[2])))" "$r_ms" "$fit_ms"
