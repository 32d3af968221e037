// The LINCON constraints as rows over the independent parameters.
#include "languages/parmtable/linear_constraint_rows.h"

#include <algorithm>

#include "constraints.h"
#include "languages/parmtable/mixing_weight_rows.h"

namespace pelox::languages {

// Numbers the optimizer's linear-constraint rows and fills them one at a time. lincon_counts adds
// the mixing rows to c.equal, so linear_constraint_row tests its row against a single numbering
// that begins with them; rows below c.mixing go to mixing_weight_row, the rest are read from the
// LINCON record.
LinconCounts lincon_counts(const PROCSTATE* ps) {
    LinconCounts c;
    if (ps->lincon != nullptr) {
        c.equal = ps->lincon->n_equal;
        c.less = ps->lincon->n_less;
        c.greater = ps->lincon->n_greater;
    }
    c.mixing = mixing_weight_row_count(ps);
    c.equal += c.mixing;
    return c;
}

void linear_constraint_row(const PROCSTATE* ps, int32_t row, double* coef, double* rhs) {
    const int32_t n = ps->indep_parm_count;
    const LinconCounts c = lincon_counts(ps);
    if (row < c.mixing) {
        mixing_weight_row(ps, row, coef, rhs);
        return;
    }
    std::fill(coef, coef + n, 0.0);
    *rhs = 0.0;
    const LINCONREC* lc = ps->lincon;
    if (lc == nullptr) return;
    // The order array covers LINCON rows only, so the mixing rows come off first: with c.mixing =
    // 2, row 3 reads order[1].
    const int32_t e = lc->order[row - c.mixing];
    // A "<=" row is handed over as ">=" with both sides negated.
    const double sign = row >= c.equal && row < c.equal + c.less ? -1.0 : 1.0;
    const int32_t first = e > 0 ? lc->term_ends[e - 1] : 0;
    for (int32_t t = first; t < lc->term_ends[e]; ++t) {
        const int32_t k = lc->terms[t].index;
        if (k >= 0 && k < n) coef[k] = sign * lc->coefficients[t];
    }
    *rhs = sign * lc->rhs[e];
}

}  // namespace pelox::languages
