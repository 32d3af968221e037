// Trap-guarded BLAS level-1 wrappers with inline short cases.
#include "numeric/blas_wrappers.h"

#include <cmath>
#include <cstdint>

#include "numeric/fp_guard.h"
#include "numeric/inline_dot.h"

extern "C" {
// Fortran linkage takes every argument by address, lengths and strides included, which is why the
// wrappers pass the addresses of their own by-value parameters.
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
double dasum_(const int* n, const double* x, const int* incx);
void daxpy_(const int* n, const double* a, const double* x, const int* incx, double* y,
            const int* incy);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
            const double* beta, double* c, const int* ldc);
void openblas_set_num_threads(int n);
}

namespace pelox {

// The function-local static runs its initializer once, and threads arriving meanwhile wait for it,
// so no caller gets past here before the thread count is set. Each wrapper calls this ahead of its
// BLAS routine; later calls only test the static's guard.
void numeric_init() {
    static const bool once = [] {
        openblas_set_num_threads(1);
        return true;
    }();
    (void)once;
}

namespace {

// Products of fewer multiplications than this are formed inline: the BLAS
// would first set up its work space (and map memory) for them.
constexpr double kInlineProductWork = 1 << 18;

double guarded_ddot(int n, const double* x, int incx, const double* y, int incy) {
    numeric_init();
    return run_trap_guarded([&] { return ddot_(&n, x, &incx, y, &incy); });
}

void guarded_daxpy(int n, double a, const double* x, int incx, double* y) {
    numeric_init();
    const int one = 1;
    // daxpy_ returns nothing, so the lambda supplies a dummy 0, which is discarded.
    run_trap_guarded([&] {
        daxpy_(&n, &a, x, &incx, y, &one);
        return 0;
    });
}

}  // namespace

// Lengths 1 and 2 are computed directly, outside the trap guard; from 3 up the sum goes through
// ddot_.
double compute_dot(const double* x, const double* y, int n) {
    if (n < 1) return 0.0;
    if (n == 1) return x[0] * y[0];
    if (n == 2) return x[0] * y[0] + x[1] * y[1];
    return guarded_ddot(n, x, 1, y, 1);
}

// Has no short cases: even a single element goes through the guarded library call.
double compute_dot_direct(const double* x, const double* y, int n) {
    if (n < 1) return 0.0;
    return guarded_ddot(n, x, 1, y, 1);
}

double compute_dot_stride_x(const double* x, int incx, const double* y, int n) {
    if (n < 1) return 0.0;
    return guarded_ddot(n, x, incx, y, 1);
}

// By the BLAS convention a negative stride walks its vector from the far end: with n = 3, incx =
// -1 and incy = 1, x[2] pairs with y[0].
double compute_dot_strided(const double* x, int incx, const double* y, int incy, int n) {
    if (n < 1) return 0.0;
    return guarded_ddot(n, x, incx, y, incy);
}

double compute_abs_sum(const double* x, int incx, int n) {
    if (n < 1) return 0.0;
    numeric_init();
    return run_trap_guarded([&] { return dasum_(&n, x, &incx); });
}

double compute_max_abs(const double* x, int n) {
    if (n < 1) return 0.0;
    // The BLAS search compares with signalling instructions and traps on a
    // quiet NaN; this scan keeps its answer and compares quietly.
    double m = std::fabs(x[0]);
    for (int i = 1; i < n; ++i) {
        const double v = std::fabs(x[i]);
        // isgreater is false when either side is NaN, so {1, NaN, 3} gives 3, while a leading NaN
        // is never replaced.
        if (std::isgreater(v, m)) m = v;
    }
    return m;
}

void add_scaled_vector(double* y, const double* x, int n, double a) {
    add_scaled_vector_stride_x(y, x, 1, n, a);
}

void add_scaled_vector_stride_x(double* y, const double* x, int incx, int n, double a) {
    // Returning on a zero factor keeps an infinity or NaN in x from turning y into NaN through
    // 0·x.
    if (n < 1 || a == 0.0) return;
    if (n == 1) {
        y[0] = a * x[0] + y[0];
        return;
    }
    if (n == 2) {
        y[0] = a * x[0] + y[0];
        y[1] = a * x[incx] + y[1];
        return;
    }
    guarded_daxpy(n, a, x, incx, y);
}

void add_scaled_vector_into(double* z, const double* y, const double* x, int n, double a) {
    if (n < 1) return;
    if (z == y) {
        add_scaled_vector(z, x, n, a);
        return;
    }
    if (a == 0.0) {
        for (int i = 0; i < n; ++i) z[i] = y[i];
        return;
    }
    // z may equal x here, since each element is read before the same index is written.
    for (int i = 0; i < n; ++i) z[i] = a * x[i] + y[i];
}

void add_vectors_into(double* z, const double* y, const double* x, int n) {
    if (n < 1) return;
    if (z == y) {
        if (n == 1) {
            z[0] = x[0] + y[0];
        } else if (n == 2) {
            z[0] = x[0] + y[0];
            z[1] = y[1] + x[1];
        } else {
            // In place, the addition is a daxpy_ with factor 1.
            guarded_daxpy(n, 1.0, x, 1, z);
        }
        return;
    }
    for (int i = 0; i < n; ++i) z[i] = y[i] + x[i];
}

void multiply_by_transpose(int m, int n, int k, const double* a, const double* b, double* c) {
    if (m < 1 || n < 1) return;
    // The double product cannot overflow as an int one could. 64 x 64 x 64 equals the limit and
    // goes to dgemm_; k = 63 stays inline, as does k = 0, so dgemm_ never sees a zero leading
    // dimension.
    if (static_cast<double>(m) * n * k < kInlineProductWork) {
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j)
                c[static_cast<int64_t>(i) * n + j] = dot_unrolled(
                    a + static_cast<int64_t>(i) * k, b + static_cast<int64_t>(j) * k, k);
        return;
    }
    numeric_init();
    // Row-major C (m x n) is the column-major C' = B A', with A and B read
    // as the column-major k x m and k x n matrices they are.
    const char trans = 'T', plain = 'N';
    const double one = 1.0, zero = 0.0;
    run_trap_guarded([&] {
        // B comes first and n precedes m because the result is C'. With m = 2 and n = 3, row-major
        // C(1, 2) lies at 1·3 + 2 = 5, where column-major C'(2, 1) lies too.
        dgemm_(&trans, &plain, &n, &m, &k, &one, b, &k, a, &k, &zero, c, &n);
        return 0;
    });
}

}  // namespace pelox
