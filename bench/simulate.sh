#!/usr/bin/env bash
# Writes the data and programs of the scale benchmarks into DIR (default
# bench-data/, which is not committed): three factor models of simulated
# normal data, one million rows of the Holzinger-Swineford design, one
# factor model of skewed data fitted by WLS (ADF), and two of data with
# cells missing at random fitted by FIML.
# Every number comes from awk's generator under a fixed seed, so the files
# are the same on every run of the same awk.
#   sim30:   30 variables, 5 factors of 6 indicators,   1,000 rows (70 parameters)
#   sim60:   60 variables, 6 factors of 10 indicators,  1,000 rows (135 parameters)
#   sim120: 120 variables, 10 factors of 12 indicators, 2,000 rows (285 parameters)
#   sim240: 240 variables, 20 factors of 12 indicators, 4,000 rows (670 parameters)
#   million: 9 variables, 3 factors of 3 indicators, 1,000,000 rows (21 parameters)
#   wls30:   30 variables, 5 factors of 6 indicators,   3,000 rows (70 parameters),
#            errors exponential (skewness 2, excess kurtosis 6), METHOD=WLS
#   fiml1k:  30 variables, 5 factors of 6 indicators,   1,000 rows, 20% of the
#            cells missing completely at random, METHOD=FIML (100 parameters)
#   fiml5k:  the same design with 5,000 rows
# The sim models draw their standardized loadings uniformly from 0.5 to 0.9
# and correlate the factors 0.3.  Three more designs, each at 120 and at 240
# variables (the 240-variable model has twice the factors of the same size),
# vary the seed, the loadings and the factor correlations, for the iteration
# counts of large models on data other than sim240's:
#   low120/low240:  loadings 0.3 to 0.9, factor correlations 0.2, factors of
#                   20 indicators (6 and 12), 3,000 rows (255 and 546 parameters)
#   cor120/cor240:  loadings 0.3 to 0.8, factor correlations 0.5, factors of
#                   15 indicators (8 and 16), 4,000 rows (268 and 600 parameters)
#   mix120/mix240:  loadings 0.4 to 0.7, factor correlations 0.4, factors of
#                   10 indicators (12 and 24), 4,000 rows (306 and 756 parameters)
# Each model fixes the first loading of each factor at 1; the other loadings,
# the factor variances and covariances and the error variances are free
# (under FIML the 30 intercepts as well).
# Usage:  bench/simulate.sh [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-bench-data}
mkdir -p "$dir"

# simulate NAME VARIABLES FACTORS ROWS SEED [METHOD [ERRORS [MISSING]]]
# ERRORS: normal (default), or skewed for standardized exponential errors.
# MISSING (default 0): the probability that a cell is left empty, each cell
# drawn on its own after the row's values; at 0 nothing is drawn, so the
# complete data sets keep their numbers.  LOADING_LOW and LOADING_WIDTH
# (default 0.5 and 0.4: loadings uniform from 0.5 to 0.9) and
# FACTOR_CORRELATION (default 0.3), when set in the environment of a call,
# change the design.
simulate() {
  local name=$1 nvar=$2 nfac=$3 rows=$4 seed=$5 method=${6:-ml} errors=${7:-normal} missing=${8:-0}
  awk -v nvar="$nvar" -v nfac="$nfac" -v rows="$rows" -v seed="$seed" -v errors="$errors" \
      -v missing="$missing" -v low="${LOADING_LOW:-0.5}" -v width="${LOADING_WIDTH:-0.4}" \
      -v corr="${FACTOR_CORRELATION:-0.3}" '
    function normal(   u, v) {
      # Box-Muller; 1 - rand() keeps the logarithm away from zero
      u = 1 - rand(); v = rand()
      return sqrt(-2 * log(u)) * cos(6.283185307179586 * v)
    }
    function error_term() {
      # an exponential variate less its mean: variance 1, skewness 2
      if (errors == "skewed") return -log(1 - rand()) - 1
      return normal()
    }
    BEGIN {
      srand(seed)
      per = nvar / nfac
      for (j = 1; j <= nvar; j++) {
        loading[j] = low + width * rand()
        noise[j] = sqrt(1 - loading[j] * loading[j])
        factor[j] = int((j - 1) / per) + 1
        printf "%sx%d", (j > 1 ? "," : ""), j
      }
      print ""
      for (i = 0; i < rows; i++) {
        # factors correlated through one common part
        g = normal()
        for (k = 1; k <= nfac; k++) f[k] = sqrt(corr) * g + sqrt(1 - corr) * normal()
        for (j = 1; j <= nvar; j++) x[j] = loading[j] * f[factor[j]] + noise[j] * error_term()
        for (j = 1; j <= nvar; j++) {
          if (missing > 0 && rand() < missing) printf "%s", (j > 1 ? "," : "")
          else printf "%s%.6g", (j > 1 ? "," : ""), x[j]
        }
        print ""
      }
    }' > "$dir/$name.csv"
  {
    printf 'proc pelox data=%s method=%s;\n  var x1-x%d;\n  path\n' "$name" "$method" "$nvar"
    local per=$((nvar / nfac)) k first last
    for ((k = 1; k <= nfac; k++)); do
      first=$(((k - 1) * per + 1)); last=$((k * per))
      printf '    f%d ===> x%d-x%d = 1.0 l%d-l%d%s\n' "$k" "$first" "$last" \
        $((first + 1)) "$last" "$([ "$k" -lt "$nfac" ] && echo , || echo ';')"
    done
    printf 'run;\n'
  } > "$dir/$name.pelox"
}

simulate sim30 30 5 1000 30
simulate sim60 60 6 1000 60
simulate sim120 120 10 2000 120
simulate sim240 240 20 4000 240
simulate million 9 3 1000000 9
simulate wls30 30 5 3000 31 wls skewed
simulate fiml1k 30 5 1000 31 fiml normal 0.2
simulate fiml5k 30 5 5000 32 fiml normal 0.2
LOADING_LOW=0.3 LOADING_WIDTH=0.6 FACTOR_CORRELATION=0.2 simulate low120 120 6 3000 12
LOADING_LOW=0.3 LOADING_WIDTH=0.6 FACTOR_CORRELATION=0.2 simulate low240 240 12 3000 13
LOADING_LOW=0.3 LOADING_WIDTH=0.5 FACTOR_CORRELATION=0.5 simulate cor120 120 8 4000 6
LOADING_LOW=0.3 LOADING_WIDTH=0.5 FACTOR_CORRELATION=0.5 simulate cor240 240 16 4000 7
LOADING_LOW=0.4 LOADING_WIDTH=0.3 FACTOR_CORRELATION=0.4 simulate mix120 120 12 4000 16
LOADING_LOW=0.4 LOADING_WIDTH=0.3 FACTOR_CORRELATION=0.4 simulate mix240 240 24 4000 17
echo "bench data written to $dir"
