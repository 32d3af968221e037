// Reading the linear constraint rows and dropping dependent equalities.
#include "bridge/linear_constraints.h"

#include <cmath>

#include "bridge/fp_environment.h"
#include "bridge/fp_guard.h"

namespace pelox::bridge {

// Collects the linear constraint rows of a run and flags the equalities that add nothing to the
// earlier ones. read_linear_rows has to come first, because it resets st.rows and fills it from
// the options and the row callback. mark_dependent_rows then runs the orthogonalisation of
// drop_dependent_equalities on the rows it is handed and copies the outcome to st.rows. A dropped
// row is only flagged in eq_status: the matrix and right-hand sides keep their size and row
// numbers.
int drop_dependent_equalities(const MatrixXd& a, const VectorXd& b, int meq, double tol,
                              std::vector<int32_t>* status, int* inconsistent) {
    status->assign(meq, 0);
    *inconsistent = -1;
    // Modified Gram-Schmidt with one reorthogonalisation over the augmented
    // rows [a | b]: the coefficient part decides dependence, the carried
    // right-hand side tells whether a dependent row agrees with the others.
    std::vector<VectorXd> basis;    // orthonormal coefficient parts
    std::vector<double> basis_rhs;  // right-hand sides carried along
    int dropped = 0;
    for (int r = 0; r < meq; ++r) {
        VectorXd v = a.row(r).transpose();
        double rhs = b[r];
        const double norm = v.norm();
        // Each projection taken from v is taken from rhs too, so the pair remains one equation.
        // The second pass removes what rounding left of the basis directions.
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t k = 0; k < basis.size(); ++k) {
                const double c = basis[k].dot(v);
                v -= c * basis[k];
                rhs -= c * basis_rhs[k];
            }
        }
        const double rest = v.norm();
        // The negated test also drops a row whose remainder is NaN.
        if (!(rest > tol * norm) || norm == 0.0) {
            (*status)[r] = -1;
            ++dropped;
            // With x + y = 2 kept, the row 2x + 2y = 5 leaves v near 0 and rhs = 5 - 4 = 1, far
            // above a tol of 1e-8 times 5, so it is inconsistent. A right-hand side of 4 would
            // leave 0, merely redundant.
            if (*inconsistent < 0 && std::fabs(rhs) > tol * std::fmax(1.0, std::fabs(b[r])))
                *inconsistent = r;
            continue;
        }
        basis.push_back(v / rest);
        basis_rhs.push_back(rhs / rest);
    }
    return dropped;
}

int32_t read_linear_rows(BRIDGEIFACE* iface, BridgeState& st) {
    LinearRows& rows = st.rows;
    const int n = st.n;
    rows = LinearRows{};
    const BRIDGEOPTIONS& o = st.options;
    if (!o.lincon_present || o.lincon_rows <= 0) return BRIDGE_OK;
    if (o.lincon_eq_rows < 0 || o.lincon_eq_rows > o.lincon_rows)
        return set_error(st, BRIDGE_E_BAD_PROBLEM, "%d linear equality rows among %d rows",
                         o.lincon_eq_rows, o.lincon_rows);
    if (st.callbacks.linear_constraint_row == nullptr)
        return set_error(st, BRIDGE_E_BAD_PROBLEM, "linear constraints without the row callback");
    rows.m = o.lincon_rows;
    rows.meq = o.lincon_eq_rows;
    rows.a.resize(rows.m, n);
    rows.b.resize(rows.m);
    std::vector<double> coef(n);
    for (int r = 0; r < rows.m; ++r) {
        double rhs = 0.0;
        // Cleared for each row, so that entries the callback leaves unset read as 0 instead of the
        // previous row's values.
        for (int j = 0; j < n; ++j) coef[j] = 0.0;
        if (in_procedure(st.callbacks.linear_constraint_row, iface, r, coef.data(), &rhs) != 0)
            return set_error(st, BRIDGE_E_BAD_PROBLEM, "linear constraint row %d could not be read",
                             r + 1);
        if (!all_numbers(coef.data(), n) || is_special(rhs))
            return set_error(st, BRIDGE_E_BAD_PROBLEM,
                             "linear constraint row %d has a missing coefficient", r + 1);
        for (int j = 0; j < n; ++j) rows.a(r, j) = coef[j];
        rows.b[r] = rhs;
    }
    rows.eq_status.assign(rows.meq, 0);
    return BRIDGE_OK;
}

int32_t mark_dependent_rows(BridgeState& st, LinearRows* rows) {
    int inconsistent = -1;
    rows->dropped = drop_dependent_equalities(rows->a, rows->b, rows->meq, st.settings.lcsing,
                                              &rows->eq_status, &inconsistent);
    // Copied before the contradiction is reported, so st.rows holds the flags on the error return
    // as well.
    st.rows.eq_status = rows->eq_status;
    st.rows.dropped = rows->dropped;
    if (inconsistent >= 0)
        return set_error(
            st, BRIDGE_E_BAD_PROBLEM,
            "linear equality row %d depends on the rows before it but contradicts them",
            inconsistent + 1);
    return BRIDGE_OK;
}

}  // namespace pelox::bridge
