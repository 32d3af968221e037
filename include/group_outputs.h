// What the phases hand the descriptive outputs: the kinds of table of a
// group's moments, and the requests for rows of the OUTSTAT= data set.
#pragma once

#include <cstdint>

#include "grouprec.h"

// A request for statistics rows of one kind (zero where a kind has no use
// for a field).  Kinds 1, 10, 12: count_a is the mean row's position in
// the moment matrix, value_a the sum of weights (kind 10: the number of
// PARTIAL variables), value_x N (kind 10: the divisor adjustment), vector1
// the standard deviations, vector2 the kurtosis and vector3 the skewness.
// Kind 2: count_a row and count_b column variables of the effect matrices
// (matrix2 estimates, matrix3 standard errors, row-major), names_a and
// names_b their fixed-width names; form 0 total, 1 direct, -1 indirect.
// Kind 3: the residual matrix (matrix1 when not null, else the matrix
// library's residual_matrix) with its mean row at count_a; form 0 raw, 1
// variance-standardized, 2 asymptotically standardized, 3 normalized.
// Kind 4: count_a observed and count_b latent names; means1, means2 their
// means; matrix1 packed observed, matrix3 packed latent covariances,
// matrix2 latent-by-observed covariances.  Kinds 5 to 9: factor results.
struct STATROWREQ {
    int32_t count_a;
    int32_t count_b;
    int32_t width_b;
    int32_t width_a;
    int32_t method;
    int32_t form;
    int32_t standardized;
    int32_t rotated;
    int32_t residual_matrix;
    int32_t moment_matrix;
    double value_a;
    double value_x;
    const double* vector1;
    const double* vector2;
    const double* vector3;
    const double* means1;
    const double* means2;
    const double* matrix1;
    const double* matrix2;
    const double* matrix3;
    const char* names_b;
    const char* names_a;
};

// The request for the rows of a group's moment matrix as it stands (kinds 1
// and 12): the p variables, the method, the matrix, the standard deviations,
// the sum of weights and N.
inline STATROWREQ group_moment_rows(const GROUPREC& g, int32_t method) {
    STATROWREQ rows{};
    rows.count_a = g.nvar;
    rows.method = method;
    rows.moment_matrix = g.moment_matrix;
    rows.vector1 = g.std_devs_g;
    rows.value_a = g.sum_weights_g;
    rows.value_x = g.data_nobs;
    return rows;
}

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

// Variants of the input moment tables (SUMMARY_MOMENTS; SUMMARY_MEANS
// knows the first two): the moments as analysed, the robust set, the
// ridged moments, the ridged robust set.
enum MomentTableVariant : int {
    MOMENTS_PLAIN = 0,
    MOMENTS_ROBUST = 1,
    MOMENTS_RIDGED = 2,
    MOMENTS_RIDGED_ROBUST = 3,
};
const char* moment_table_variant_name(int variant);

// Kinds of statistics rows.
enum StatisticsRowsKind : int {
    STATROWS_NONE = 0,  // no rows to write
    STATROWS_MOMENTS = 1,
    STATROWS_EFFECTS = 2,
    STATROWS_RESIDUALS = 3,
    STATROWS_PREDICTED = 4,
    STATROWS_SCORES = 5,
    STATROWS_ERRVAR = 6,
    STATROWS_LOADINGS = 7,
    STATROWS_ROTATION = 8,
    STATROWS_FACTORCOV = 9,
    STATROWS_ADJUSTED = 10,
    STATROWS_OBSERVED = 11,  // the marker rows, before any other row of the group
    STATROWS_ROBUST = 12,
};
