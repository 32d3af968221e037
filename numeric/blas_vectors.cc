// Trap-guarded BLAS level-1 wrappers with inline short cases.
#include "numeric/blas_vectors.h"

#include <cmath>

#include "numeric/blas_library.h"
#include "numeric/inline_dot.h"

namespace pelox::numeric {

namespace {

// Below this length the library call and, at the first call, the
// library's start (it asks the processor what it is, a trap to the
// hypervisor per question on a virtual machine) cost more than the
// arithmetic: shorter vectors are summed inline, under the same trap guard
// as a library call (a fault is raised once, after the sum).
constexpr int kInlineVectorLength = 64;

double guarded_ddot(int n, const double* x, int incx, const double* y, int incy) {
    return run_blas([&] { return blas_routines().ddot(&n, x, &incx, y, &incy); });
}

void guarded_daxpy(int n, double a, const double* x, int incx, double* y) {
    const int one = 1;
    run_blas([&] { blas_routines().daxpy(&n, &a, x, &incx, y, &one); });
}

}  // namespace

double compute_dot(const double* x, const double* y, int n) {
    if (n < 1) return 0.0;
    if (n == 1) return x[0] * y[0];
    if (n == 2) return x[0] * y[0] + x[1] * y[1];
    if (n < kInlineVectorLength) return run_trap_guarded([&] { return dot_unrolled(x, y, n); });
    return guarded_ddot(n, x, 1, y, 1);
}

double compute_dot_strided(const double* x, int incx, const double* y, int incy, int n) {
    if (n < 1) return 0.0;
    if (n < kInlineVectorLength && incx > 0 && incy > 0) {
        return run_trap_guarded([&] {
            double s = 0.0;
            for (int i = 0; i < n; ++i) s += x[i * incx] * y[i * incy];
            return s;
        });
    }
    return guarded_ddot(n, x, incx, y, incy);
}

double compute_abs_sum(const double* x, int incx, int n) {
    if (n < 1) return 0.0;
    return run_blas([&] { return blas_routines().dasum(&n, x, &incx); });
}

double compute_max_abs(const double* x, int n) {
    if (n < 1) return 0.0;
    // The BLAS search compares with signalling instructions and traps on a
    // quiet NaN; this scan keeps its answer and compares quietly.
    double m = std::fabs(x[0]);
    for (int i = 1; i < n; ++i) {
        const double v = std::fabs(x[i]);
        if (std::isgreater(v, m)) m = v;
    }
    return m;
}

void add_scaled_vector(double* y, const double* x, int n, double a) {
    add_scaled_vector_stride_x(y, x, 1, n, a);
}

void add_scaled_vector_stride_x(double* y, const double* x, int incx, int n, double a) {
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
    if (n < kInlineVectorLength && incx > 0) {
        run_trap_guarded([&] {
            for (int i = 0; i < n; ++i) y[i] = a * x[i * incx] + y[i];
            return 0;
        });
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
        } else if (n < kInlineVectorLength) {
            run_trap_guarded([&] {
                for (int i = 0; i < n; ++i) z[i] = x[i] + z[i];
                return 0;
            });
        } else {
            guarded_daxpy(n, 1.0, x, 1, z);
        }
        return;
    }
    for (int i = 0; i < n; ++i) z[i] = y[i] + x[i];
}

}  // namespace pelox::numeric
