// What the group data pass hands the descriptive outputs it asks for:
// tables of the group's moments and the OUTSTAT= and OUTWGT= data sets.
// Their builders declare their entries in their own folders
// (output/diagnostics/diagnostics_phase.h, datasets/datasets_phase.h).
#pragma once

#include <cstdint>

#include "grouprec.h"

// What the statistics data set receives for one kind of rows.
struct STATSROWS {
    int32_t nvar;
    int32_t method;
    int32_t moment_matrix;
    const double* scale;     // standard deviations
    const double* skewness;  // null for observed moments
    const double* kurtosis;
    double first;   // sum of weights, or q for partial/adjusted rows
    double second;  // N, or the df adjustment
};

// Kinds of descriptive table.
enum DataSummaryKind : int {
    SUMMARY_MOMENTS = 1,
    SUMMARY_SIMPLE = 2,
    SUMMARY_KURTOSIS = 3,
    SUMMARY_WEIGHTS = 4,
    SUMMARY_WEIGHT_DETERMINANT = 5,
    SUMMARY_MEANS = 7,
    SUMMARY_MISSING_PATTERNS = 17,
};
const char* data_summary_kind_name(int kind);

// Kinds of statistics rows.
enum StatisticsRowsKind : int {
    STATROWS_MOMENTS = 1,
    STATROWS_ADJUSTED = 10,
    STATROWS_OBSERVED = 11,  // the marker rows, before any other row of the group
    STATROWS_ROBUST = 12,
};
