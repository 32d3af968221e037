// The constraints held with equality at the solution, as rows.
#include "evaluate/held_constraints.h"

#include <cmath>

#include "core/data/missing.h"
#include "evaluate/nonlinear_constraints.h"
#include "languages/parmtable/linear_constraint_rows.h"

namespace pelox::evaluate {

namespace {

// The optimizer's codes of a parameter at a bound (procstate.h).
constexpr int32_t kHeldAtLower = 1;
constexpr int32_t kHeldAtUpper = -1;
constexpr int32_t kHeldBetweenEqual = 2;

}  // namespace

bool held_at_bound(const PROCSTATE* ps, int32_t k) {
    if (ps == nullptr || ps->active_bound_codes == nullptr || k < 0 || k >= ps->indep_parm_count)
        return false;
    const int32_t code = ps->active_bound_codes[k];
    return code == kHeldAtLower || code == kHeldAtUpper || code == kHeldBetweenEqual;
}

bool reaches_nothing(const PROCSTATE* ps, int32_t k) {
    return ps != nullptr && ps->unreached_parms != nullptr && k >= 0 && k < ps->indep_parm_count &&
           ps->unreached_parms[k] == 1;
}

bool held_constraint_rows(const PROCSTATE* ps, ConstraintRows* rows) {
    *rows = ConstraintRows{};
    const int32_t n = ps->indep_parm_count;
    if (n <= 0) return true;
    const pelox::languages::LinconCounts c = pelox::languages::lincon_counts(ps);
    std::vector<double> a(static_cast<size_t>(n));
    for (int32_t r = 0; r < c.rows(); ++r) {
        // An inequality row counts when it is on its boundary (status 1).
        const bool equality = r < c.equal;
        if (!equality && (ps->lincon_status == nullptr || ps->lincon_status[r] != 1)) continue;
        double b = 0.0;
        pelox::languages::linear_constraint_row(ps, r, a.data(), &b);
        rows->a.insert(rows->a.end(), a.begin(), a.end());
        ++rows->count;
    }
    // A nonlinear row held with equality restricts the parameters, to first
    // order, along its gradient at the solution.
    // Their status codes follow those of the linear rows: 2 an equality
    // that holds, 1 an inequality on its boundary.
    const int32_t m = ps->nlincon_row_count;
    if (m <= 0 || ps->lincon_status == nullptr || ps->nlincon == nullptr) return true;
    const int32_t* status = ps->lincon_status + c.rows();
    std::vector<uint8_t> held(static_cast<size_t>(m));
    bool any = false;
    for (int32_t i = 0; i < m; ++i) {
        held[i] = status[i] == 2 || status[i] == 1;
        any = any || held[i];
    }
    if (!any) return true;
    std::vector<double> jac(static_cast<size_t>(m) * n);
    if (!pelox::evaluate::nonlinear_constraint_jacobian(ps, jac.data())) return false;
    for (int32_t i = 0; i < m; ++i) {
        if (!held[i]) continue;
        const double* row = jac.data() + static_cast<size_t>(i) * n;
        bool nonzero = false;
        for (int32_t j = 0; j < n; ++j) {
            if (is_missing(row[j]) || !std::isfinite(row[j])) return false;
            nonzero = nonzero || row[j] != 0.0;
        }
        // A row whose gradient vanishes here restricts no direction.
        if (!nonzero) continue;
        rows->a.insert(rows->a.end(), row, row + n);
        ++rows->count;
    }
    return true;
}

}  // namespace pelox::evaluate
