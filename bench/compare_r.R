# Times one fit of each scale benchmark (bench/simulate.sh) and of the
# Holzinger-Swineford three-factor model by an R package for structural
# equation models, for a side-by-side look at bench/run_scale.sh: the data
# are read first, so the times are those of the fit of data in memory.  The
# package is named on the command line; it must provide a function that
# fits a confirmatory factor model written as "f1 =~ x1 + x2 + ..." (the
# first loading fixed at 1), by normal-theory ML (likelihood = "wishart")
# or by WLS with the ADF weight (estimator = "WLS"), and a function that
# returns fit measures.  Run
# R with one BLAS thread (for instance OPENBLAS_NUM_THREADS=1) so that the
# figures compare with pelox's single BLAS thread.  The FIML cases (cells
# left empty) are fitted by full-information ML, the others by ML with the
# Wishart likelihood, as pelox fits them.
#
# Usage:  Rscript bench/compare_r.R PACKAGE [FIT_FUNCTION] [MEASURES_FUNCTION] [DIR] [RUNS] [CASES]
#         (defaults: cfa, fitMeasures, bench-data, 5, every case; CASES is a
#         comma-separated list of case names such as fiml1k,fiml5k)
args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 1) {
  stop("name the R package that fits the models: Rscript bench/compare_r.R PACKAGE ...")
}
pkg <- args[1]
fit_name <- if (length(args) >= 2) args[2] else "cfa"
measures_name <- if (length(args) >= 3) args[3] else "fitMeasures"
dir <- if (length(args) >= 4) args[4] else "bench-data"
runs <- if (length(args) >= 5) as.integer(args[5]) else 5L
only <- if (length(args) >= 6) strsplit(args[6], ",", fixed = TRUE)[[1]] else NULL
if (!requireNamespace(pkg, quietly = TRUE)) stop("package ", pkg, " is not installed")
fit_model <- getExportedValue(pkg, fit_name)
fit_measures <- getExportedValue(pkg, measures_name)

# "f1 =~ x1 + ... + x6" for factors of `per` consecutive indicators.
factor_model <- function(nvar, nfac) {
  per <- nvar / nfac
  lines <- vapply(seq_len(nfac), function(k) {
    first <- (k - 1) * per + 1
    paste0("f", k, " =~ ", paste0("x", first:(first + per - 1), collapse = " + "))
  }, "")
  paste(lines, collapse = "\n")
}

# One fit of a case by its method: "ml" (Wishart likelihood), "wls", or
# "fiml" (full-information ML with the intercepts free).
fit_case <- function(case, data) {
  if (case$method == "fiml") {
    fit_model(case$model, data = data, missing = "ml")
  } else if (case$method == "wls") {
    fit_model(case$model, data = data, estimator = "WLS")
  } else {
    fit_model(case$model, data = data, likelihood = "wishart")
  }
}

cases <- list(
  list(name = "holzinger_swineford", file = "examples/data/holzinger_swineford_1939.csv",
       model = factor_model(9, 3), method = "ml"),
  list(name = "sim30", file = file.path(dir, "sim30.csv"), model = factor_model(30, 5),
       method = "ml"),
  list(name = "sim60", file = file.path(dir, "sim60.csv"), model = factor_model(60, 6),
       method = "ml"),
  list(name = "sim120", file = file.path(dir, "sim120.csv"), model = factor_model(120, 10),
       method = "ml"),
  list(name = "sim240", file = file.path(dir, "sim240.csv"), model = factor_model(240, 20),
       method = "ml"),
  list(name = "million", file = file.path(dir, "million.csv"), model = factor_model(9, 3),
       method = "ml"),
  list(name = "wls30", file = file.path(dir, "wls30.csv"), model = factor_model(30, 5),
       method = "wls"),
  list(name = "fiml1k", file = file.path(dir, "fiml1k.csv"), model = factor_model(30, 5),
       method = "fiml"),
  list(name = "fiml5k", file = file.path(dir, "fiml5k.csv"), model = factor_model(30, 5),
       method = "fiml")
)

cat(sprintf("%-20s %12s %20s\n", "data", "fit (s)", "chi-square"))
for (case in cases) {
  if (!is.null(only) && !(case$name %in% only)) next
  if (!file.exists(case$file)) {
    cat(sprintf("%-20s %12s\n", case$name, "no data (run bench/simulate.sh)"))
    next
  }
  data <- read.csv(case$file)
  times <- numeric(runs)
  fit <- NULL
  # A fit the package cannot make (memory, for one) is reported, and the
  # other cases still run.
  failure <- tryCatch({
    for (i in seq_len(runs)) {
      # Sys.time() resolves microseconds; system.time() only milliseconds,
      # too coarse for the small fits.
      start <- Sys.time()
      fit <- fit_case(case, data)
      times[i] <- as.numeric(difftime(Sys.time(), start, units = "secs"))
    }
    NULL
  }, error = function(e) conditionMessage(e))
  if (!is.null(failure)) {
    cat(sprintf("%-20s %12s %s\n", case$name, "failed:", failure))
    next
  }
  chisq <- fit_measures(fit, "chisq")
  cat(sprintf("%-20s %12.4f %20.10f\n", case$name, median(times), chisq))
}
