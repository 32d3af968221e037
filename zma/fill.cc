// Matrices with prescribed contents: constants, diagonals and random
// deviates (zmaj), and a block of a matrix set to one value (zmareps).
#include <cmath>
#include <cstring>

#include "numeric/random_numbers.h"
#include "zma/zma_internal.h"

using pelox::core::host_get_clock_ticks;
using pelox::core::host_log_printf;
using pelox::core::min_int;

namespace pelox::zma {

namespace {

// Seeds of the random fills: whole numbers in 1 .. 2^31 − 2.  The modulus
// itself would make every draw 0, so it counts as out of range.
constexpr double kLargestSeed = 2147483646.0;
constexpr int64_t kSeedSpan = 2147483646;

// A value in range is used as the seed, with any fraction dropped, so the same value repeats the
// same sequence. A missing or outlying value takes a seed from the clock, and the numbers then
// differ between runs.
int fill_seed(double value) {
    if (!is_missing(value) && std::isgreaterequal(value, 1.0) &&
        std::islessequal(value, kLargestSeed)) {
        return static_cast<int>(value);
    }
    int64_t ticks = host_get_clock_ticks();
    // A negative count would leave a negative remainder and so a seed below 1.
    if (ticks < 0) ticks = -ticks;
    // The remainder runs from 0 to 2147483645, and adding 1 moves it to the permitted range.
    return static_cast<int>(ticks % kSeedSpan) + 1;
}

}  // namespace

// The meaning of value depends on operate: the constant for 'c', the diagonal over zeros for 'd',
// the elements around a unit diagonal for 'e', and the seed for 'n' and 'u'.
int zmaj(int m, int nrows, int ncols, char type, char operate, double value) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmaj   : %i %s %i %i %c %c %g.", m, zma_name(m), nrows, ncols, type, operate,
                   value);
    bool ok = true;
    if (!letter_in(operate, "cdenu")) {
        if (z.check) {
            host_log_printf("%1zzmaj: invalid operation: %c.", operate);
            zmaerr(kErrInvalid);
        }
        // The matrix is still allocated below; only the filling is skipped.
        ok = false;
    }
    if ((operate == 'd' || operate == 'e') && nrows != ncols && z.check) {
        host_log_printf("%1zzmaj: matrix must be square for 'd' and 'e'.");
        zmaerr(kErrInvalid);
    }
    if (operate == 'e' && type == 'd' && value != 0.0 && z.check) {
        host_log_printf("%1zzmaj: operate == 'e' not allowed with type == 'd'.");
        zmaerr(kErrInvalid);
    }
    int rc = 0;
    if (zmaallo(m, nrows, ncols, type) != 0) {
        rc = 1;
    } else if (ok) {
        double* p = z.table[m].ptr;
        // Counts stored elements, so a packed type is filled without touching anything beyond its
        // storage.
        const int n = zmanele(nrows, ncols, type);
        if (operate == 'n' || operate == 'u') {
            int seed = fill_seed(value);
            for (int k = 0; k < n; ++k) {
                // Each draw advances the seed, and the numbers go in storage order. In a 2 x 3
                // matrix the second draw lands at (0, 1) for type 'r' but at (1, 0) for type 'c'.
                p[k] = operate == 'n' ? pelox::numeric::draw_random_normal(&seed)
                                      : pelox::numeric::draw_random_uniform(&seed);
            }
        } else {
            // The whole storage is filled first and the diagonal set over it: 'e' with 0.5 writes
            // 0.5 everywhere and then 1 on the diagonal.
            const double bulk = operate == 'd' ? 0.0 : value;
            for (int k = 0; k < n; ++k) p[k] = bulk;
            if (operate != 'c') {
                // The diagonal of a non-square request stays inside the matrix.
                const double diag = operate == 'd' ? value : 1.0;
                const int d = min_int(nrows, ncols);
                for (int i = 0; i < d; ++i) {
                    // The address may be that of the shared static zero. A write there would
                    // change what other readers take for zero, and zmachek reports it as an error.
                    double* at = zma_get_element_address(m, i, i);
                    if (at != nullptr && at != &z.mem.staticzero) *at = diag;
                }
            }
        }
        z.table[m].current = 0;
    }
    zmaclea(0);
    zma_print_if(0, m, "zmaj result");
    zma_call_return(z, "zmaj   : rc=%d.", rc);
    return rc;
}

// With a type given, r2 and c2 are the dimensions of a new constant matrix and r1 and c1 are not
// used. With a blank type the four limits select a block of an existing matrix. The return value
// is 0 on every path, so a caller has to look at the matrix, as full_inverse does.
int zmareps(int m, double value, int r1, int r2, int c1, int c2, char type) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmareps: %i %s (%i - %i, %i - %i) (%c) = %g.", m, zma_name(m), r1, r2, c1,
                   c2, type, value);
    if (!zma_in_range(z, m)) {
        host_log_printf("%1zzmareps: matrix number %i out of range.", m);
        zmaerr(kErrInvalid);
    } else if (type != ' ') {
        if (zma_alloc_memory_or_disk(m, r2, c2, type) == 0) zmascop(m, value, 'c', m);
    } else {
        zmakey(m, kKeyFasten);
        int nrows = 0;
        int ncols = 0;
        zmagord(m, &nrows, &ncols);
        const int base = z.base;
        // The limits default as in zmaextr: below the base, a start means the first and an end
        // means the last row or column.
        if (r1 < base) r1 = base;
        if (c1 < base) c1 = base;
        if (r2 < base) r2 = base + nrows - 1;
        if (c2 < base) c2 = base + ncols - 1;
        const int R1 = r1 - base, R2 = r2 - base, C1 = c1 - base, C2 = c2 - base;
        // A block outside the matrix is never written, whatever the check switch says.
        if (!(0 <= C1 && C1 <= C2 && C2 < ncols && 0 <= R1 && R1 <= R2 && R2 < nrows)) {
            host_log_printf("%1zzmareps: %s: rows=%i %i, cols=%i %i.", "index out of range", R1, R2,
                            C1, C2);
            zma_dump_matrix_struct(m);
            zmaerr(kErrInvalid);
        } else {
            for (int j = C1; j <= C2; ++j) {
                for (int i = R1; i <= R2; ++i) zma_set_element(m, i, j, value);
            }
        }
    }
    zmaclea(0);
    zma_print_if(0, m, "zmareps result");
    zma_call_return(z, "zmareps: rc=%d.", 0);
    return 0;
}

}  // namespace pelox::zma
