// zmaredu: a matrix reduced to one value per column, per row or in all, by
// one of 13 statistics; the result is a type-r row, column or single element.
#include <cmath>

#include "zma/zma_internal.h"

using pelox::core::host_log_printf;

namespace pelox::zma {

namespace {

// The sum is +, the mean ., the product *, the sum of squares s and the sum of logarithms n. The
// largest and smallest values are > and <, their absolute counterparts ) and (, and their
// positions b and l. m gives 1 when nothing is missing and 0 otherwise; x is a sum of squares that
// turns missing at the first missing value.
constexpr const char* kStats = "><+.s*blmn)(x";

// The running state of one reduction.
struct Accumulator {
    char stat;
    double value = 0.0;
    double best = 0.0;  // the best value so far, for b and l
    // Once set it stays set, and result then returns missing whatever value holds.
    bool missing_met = false;
    bool started = false;

    // The first element seeds value and then goes through the same update as later ones, so the
    // seed must be neutral: 1 for a product, or the element itself for a comparison. position
    // counts from 0 and matters only to b and l.
    void fold(double x, int position) {
        const bool mx = is_missing(x);
        if (!started) {
            started = true;
            switch (stat) {
                case '*':
                case 'm':
                    value = 1.0;
                    break;
                case '<':
                case '>':
                    value = x;
                    break;
                case '(':
                case ')':
                    value = std::fabs(x);
                    break;
                case 'b':
                case 'l':
                    value = 0.0;
                    best = x;
                    break;
                default:
                    value = 0.0;
                    break;
            }
        }
        switch (stat) {
            case '+':
            case '.':
                value += x;
                break;
            case '*':
                value *= x;
                break;
            case 's':
                value += x * x;
                break;
            case 'x':
                // The first missing value is kept: 3, missing, 4 leaves value at 9, then missing,
                // and the 4 is not added.
                if (is_missing(value)) break;
                value = mx ? x : value + x * x;
                break;
            case 'n':
                value += std::log(x);
                break;
            case 'm':
                value *= mx ? 0.0 : 1.0;
                break;
            default:
                // The comparing statistics are not defined over missing values.
                if (mx || missing_met) {
                    missing_met = true;
                    break;
                }
                switch (stat) {
                    case '<':
                        if (x < value) value = x;
                        break;
                    case '>':
                        if (x > value) value = x;
                        break;
                    case '(':
                        if (std::fabs(x) < value) value = std::fabs(x);
                        break;
                    case ')':
                        if (std::fabs(x) > value) value = std::fabs(x);
                        break;
                    case 'b':
                        // The strict comparison keeps the first of equal values, so 2, 7, 7 gives
                        // position 1.
                        if (x > best) {
                            best = x;
                            value = position;
                        }
                        break;
                    case 'l':
                        if (x < best) {
                            best = x;
                            value = position;
                        }
                        break;
                    default:
                        break;
                }
                break;
        }
    }
    // count includes missing elements and is used only by the mean.
    double result(double count) const {
        if (missing_met) return missing_value();
        return stat == '.' ? value / count : value;
    }
};

}  // namespace

int zmaredu(int out, int in, char stat, char how) {
    ZMAPROC& z = zst();
    zma_call_entry(z, "zmaredu: %i %s = %i %s (%c %c).", out, zma_name(out), in, zma_name(in), stat,
                   how);
    if (!zma_in_range(z, in) || !zma_in_range(z, out)) {
        host_log_printf("%1zzmaredu: matrix number %i out of range.",
                        zma_in_range(z, in) ? out : in);
        zmaerr(kErrInvalid);
        zma_call_return(z, "zmaredu: rc=%d.", 0);
        return 0;
    }
    zma_print_if(1, in, "zmaredu input");
    zmakeyl(kKeyMark, {in, out});
    // With out equal to in, writing directly would destroy elements still to be read, so the
    // result waits in the temporary matrix until zmaclea moves it.
    const int wo = out == in ? kTempMatrix : out;
    int nrows = 0;
    int ncols = 0;
    const char type = zmagord(in, &nrows, &ncols);
    // how names the dimension that is collapsed: a 3 by 4 input gives 3 by 1 for c, 1 by 4 for r
    // and 1 by 1 for s.
    const int orows = how == 'c' ? nrows : 1;
    const int ocols = how == 'r' ? ncols : 1;
    zma_alloc_memory_or_disk(wo, orows, ocols, 'r');
    zmakey(in, kKeyFasten);
    bool valid = true;
    if (!letter_in(how, "crs")) {
        if (z.check) {
            host_log_printf("%1zzmaredu: %c is an invalid reduction type.", how);
            zmaerr(kErrInvalid);
        }
        how = 's';  // a single element is all that was allocated
    }
    if (!letter_in(stat, kStats)) {
        if (z.check) {
            host_log_printf("%1zzmaredu: %c is an invalid statistic.", stat);
            zmaerr(kErrInvalid);
        }
        valid = false;
    }
    // Positions are row numbers that restart in each column, so one position for the whole matrix
    // would not identify an element.
    if ((stat == 'b' || stat == 'l') && how == 's' && z.check) {
        host_log_printf("%1zzmaredu: %s", "'b' or 'l' statistics are invalid with 's' reduction.");
        zmaerr(kErrInvalid);
    }
    const ZMAMAT& a = z.table[in];
    // Only the full storage types r and c can be indexed directly; other types, and a matrix
    // without an array in memory, go through zma_get_element.
    const double* p = (a.type == 'r' || a.type == 'c') ? a.ptr : nullptr;
    auto element = [&](int i, int j) {
        if (p != nullptr) {
            // In a 3 by 4 matrix, element (1,2) is at 1*4+2 = 6 by rows and 2*3+1 = 7 by columns.
            // The cast comes before the multiplication because 50000 by 50000 already exceeds an
            // int.
            return a.type == 'r' ? p[static_cast<int64_t>(i) * ncols + j]
                                 : p[static_cast<int64_t>(j) * nrows + i];
        }
        return zma_get_element(&z, in, i, j);
    };
    if (z.table[wo].type == 'r' && valid && type != kTypeNone) {
        if (how == 'c') {
            for (int w = 0; w < nrows; ++w) {
                Accumulator acc{stat};
                for (int j = 0; j < ncols; ++j) acc.fold(element(w, j), j);
                zma_set_stored_element(wo, w, acc.result(ncols));
            }
        } else {
            // For r the accumulator starts afresh at each column; for s the same one runs on
            // through all columns and is stored once after the loop.
            Accumulator acc{stat};
            for (int w = 0; w < ncols; ++w) {
                if (how == 'r') acc = Accumulator{stat};
                for (int i = 0; i < nrows; ++i) acc.fold(element(i, w), i);
                if (how == 'r') zma_set_stored_element(wo, w, acc.result(nrows));
            }
            if (how == 's' && ncols > 0) {
                zma_set_stored_element(wo, 0, acc.result(static_cast<double>(nrows) * ncols));
            }
        }
    } else if (z.table[wo].type == 'r' && !valid) {
        // An invalid statistic leaves every result element at 0.
        for (int k = 0; k < orows * ocols; ++k) zma_set_stored_element(wo, k, 0.0);
    }
    zmaclea(out);
    zma_print_if(0, out, "zmaredu result");
    zma_call_return(z, "zmaredu: rc=%d.", 0);
    return 0;
}

}  // namespace pelox::zma
