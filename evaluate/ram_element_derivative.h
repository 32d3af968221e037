// First derivative of a RAM form's implied moments with respect to one
// element of its blocks, whether or not the element is a parameter: the
// single-element mode that the modification indices use for the fixed
// elements they test.
#pragma once

#include <cstdint>

namespace pelox::evaluate {

// The evaluated form: T = (I - B)^-1 (u x u) and T Gamma (u x m), columns
// contiguous, and the implied moments in the MOMENTDERIV.moments layout
// (means null without a mean structure).
struct RamElementFrame {
    int32_t u = 0;
    int32_t m = 0;
    const double* t = nullptr;
    const double* t_gamma = nullptr;
    const double* moments = nullptr;
    const double* means = nullptr;
};

// Element kinds, the regions of the modification indices: 0 path dependent
// <- dependent (row, column form positions among the u), 1 dependent <-
// independent, 2 error covariance of two dependents, 3 covariance of two
// independents, 4 covariance of independent `row` with dependent `column`'s
// error, 5 intercept of dependent `row`, 6 mean of independent `row`, 7 path
// independent `row` <- dependent `column`, 8 path independent <- independent.
// Kinds 7 and 8 have no block in the form: at c = 0 the independent
// variable gains c times its cause, and so do all variables it reaches.
enum RamElementKind : int32_t {
    RAMEL_PATH_DD = 0,
    RAMEL_PATH_DI = 1,
    RAMEL_COV_ERR = 2,
    RAMEL_COV_EXO = 3,
    RAMEL_COV_EXO_ERR = 4,
    RAMEL_INTERCEPT = 5,
    RAMEL_MEAN = 6,
    RAMEL_PATH_ID = 7,
    RAMEL_PATH_II = 8,
    RAMEL_KIND_COUNT = 9,
};
const char* ram_element_kind_name(int32_t kind);

// Adds scale x d(moments)/d(element) into d_moments (the moments layout
// without the corner: u(u+1)/2 + m u + m(m+1)/2 doubles) and, when d_means
// is given and the frame has means, into d_means (u + m doubles).
void add_ram_element_derivative(const RamElementFrame& f, int32_t kind, int32_t row, int32_t column,
                                double scale, double* d_moments, double* d_means);

}  // namespace pelox::evaluate
