// The linear constraint rows of a run: read through the row callback, checked,
// and the equality rows that depend on earlier ones dropped.
#pragma once

#include "bridge/bridge_state.h"

namespace pelox::bridge {

// Reads the rows (options.lincon_rows, the first lincon_eq_rows equalities)
// into st.rows, every equality row kept.  Returns BRIDGE_OK, or an error
// code with the text in the results (a missing coefficient or a failing
// callback).
int32_t read_linear_rows(BRIDGEIFACE* iface, BridgeState& st);

// Marks the equality rows of `rows`, the rows of st.rows as the run takes
// them (in the data's units), that depend on the kept rows before them, in
// `rows` and in st.rows.  Returns BRIDGE_OK, or BRIDGE_E_BAD_PROBLEM with
// the text in the results for a dependent row that contradicts the others.
int32_t mark_dependent_rows(BridgeState& st, LinearRows* rows);

// Marks in `status` (meq entries) every equality row of a (first meq rows)
// that lies in the span of the kept rows before it: -1 dropped, 0 kept.  A row
// is dependent when the part of it orthogonal to the kept rows is at most
// tol times its norm.  Returns the number dropped.  `inconsistent` receives
// the first dropped row whose right-hand side disagrees with the kept rows by
// more than tol (scaled), or -1.
int drop_dependent_equalities(const MatrixXd& a, const VectorXd& b, int meq, double tol,
                              std::vector<int32_t>* status, int* inconsistent);

}  // namespace pelox::bridge
