// The descriptive outputs that the group data pass asks for: tables of the
// group's moments and the OUTSTAT= and OUTWGT= data sets.  Their builders
// live with the output subsystems.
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
    double first;            // sum of weights, or q for partial/adjusted rows
    double second;           // N, or the df adjustment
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
    STATROWS_OBSERVED = 1,
    STATROWS_ADJUSTED = 10,
    STATROWS_PREPARE = 11,
    STATROWS_ROBUST = 12,
};

void print_data_summary_table(int kind, int mode, double value, GROUPREC* group);
void write_statistics_rows(GROUPREC* group, const STATSROWS* rows, int kind);
void write_weight_dataset(GROUPREC* group, int method);
