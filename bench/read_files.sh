#!/usr/bin/env bash
# Times the reading of large data-set files end to end, two builds of pelox
# side by side in the same run (hyperfine, without a shell, RUNS runs each
# after 3 warm-up runs, the builds alternating), and reports each build's
# peak memory (/usr/bin/time -v, the largest of three runs):
#   million   the three-factor fit of one million rows (82 MB CSV, from
#             bench/simulate.sh), on every CPU;
#   million2  the same on two threads (--option CPUCOUNT=2);
#   wide      a header of 200,000 columns over 8 rows, of which the step
#             uses three (the shape of a wide export); a build that takes
#             this in time growing with the square of the columns needs
#             minutes for it, so each build runs it once (up to 10 minutes),
#             its time and peak memory from /usr/bin/time;
#   sidecar   a sidecar describing 40,000 variables beside a file of three
#             (the run ends with the error that the file lacks them).
# Usage:  bench/read_files.sh OLD_BUILD_DIR NEW_BUILD_DIR [RUNS] [DIR]
# (DIR: where the million rows are, default bench-data/, written when absent.)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: bench/read_files.sh OLD_BUILD_DIR NEW_BUILD_DIR [RUNS] [DIR]" >&2
  exit 2
fi
old="$1/pelox"
new="$2/pelox"
runs=${3:-15}
dir=${4:-bench-data}
for p in "$old" "$new"; do
  if [ ! -x "$p" ]; then
    echo "read_files.sh: $p not found; build first (scripts/build.sh)" >&2
    exit 2
  fi
done
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "read_files.sh: RUNS must be a positive whole number, not '$runs'" >&2
  exit 2
fi
for tool in hyperfine /usr/bin/time; do
  if ! command -v "$tool" >/dev/null; then
    echo "read_files.sh: $tool is needed (Debian packages hyperfine and time)" >&2
    exit 2
  fi
done
[ -f "$dir/million.csv" ] || bench/simulate.sh "$dir" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dir=$(cd "$dir" && pwd)

awk 'BEGIN { n = 200000
  for (i = 0; i < n; i++) printf "v%d,", i; print "x1,x4,x2"
  for (r = 0; r < 8; r++) { for (i = 0; i < n; i++) printf "1,"; print r "," (r*7)%5 "," (r*r*3)%7 } }' \
  > "$work/wide.csv"
printf 'proc pelox data=wide method=ml;\n  path x1 ===> x4, x4 ===> x2;\nrun;\n' > "$work/wide.pelox"
{ echo 'x1,x4,x2'; for r in 1 2 3 4 5 6 7 8; do echo "$r,$(( (r*7)%5 )),$(( (r*r*3)%7 ))"; done; } \
  > "$work/small.csv"
awk 'BEGIN { printf "{\"variables\": ["
  for (i = 0; i < 40000; i++) printf "%s{\"name\": \"v%d\", \"type\": \"numeric\"}", (i ? "," : ""), i
  print "]}" }' > "$work/small.meta.json"
printf 'proc pelox data=small method=ml;\n  path x1 ===> x4, x4 ===> x2;\nrun;\n' > "$work/small.pelox"

echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')," \
     "load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "million.csv: $(stat -c %s "$dir/million.csv") bytes; wide.csv: $(stat -c %s "$work/wide.csv") bytes"
# name, pelox options, library, program
cases=("million||$dir|$dir/million.pelox"
       "million2|--option CPUCOUNT=2|$dir|$dir/million.pelox"
       "wide||$work|$work/wide.pelox"
       "sidecar||$work|$work/small.pelox")
for c in "${cases[@]}"; do
  IFS='|' read -r name options library program <<<"$c"
  echo
  echo "== $name"
  if [ "$name" = wide ]; then
    for build in old new; do
      p=$old
      [ "$build" = new ] && p=$new
      status=0
      /usr/bin/time -v -o "$work/time" timeout 600 $p --work "$library" "$program" >/dev/null 2>&1 ||
        status=$?
      awk -F': ' -v b="$build" -v st="$status" '
        /Elapsed \(wall clock\)/ { n = split($2, t, ":"); wall = 0; for (i = 1; i <= n; i++) wall = wall * 60 + t[i] }
        /Maximum resident set size/ { kb = $2 }
        END { printf "  %s: %.2f s, peak memory %d KB (%.1f MiB), exit %d%s\n", b, wall, kb, kb / 1024, st,
              st == 124 ? " (stopped at 10 minutes)" : "" }' "$work/time"
    done
    continue
  fi
  # The sidecar case ends with an error by design: its exit status is 1.
  hyperfine -N -i --runs "$runs" --warmup 3 \
    -n old "$old $options --work $library $program" \
    -n new "$new $options --work $library $program" 2>&1 | grep -v '^ *$'
  for build in old new; do
    p=$old
    [ "$build" = new ] && p=$new
    peak=0
    for ((i = 0; i < 3; i++)); do
      /usr/bin/time -v -o "$work/time" $p $options --work "$library" "$program" >/dev/null 2>&1 || true
      kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time")
      [ "$kb" -gt "$peak" ] && peak=$kb
    done
    awk -v b="$build" -v kb="$peak" 'BEGIN { printf "  peak memory, %s: %d KB (%.1f MiB)\n", b, kb, kb / 1024 }'
  done
done
