// The optimizer module's own state behind one interface record: the records
// it hands out, the buffers they point to, the settings resolved by prepare
// and what the last run left for the compute requests and the tables.
#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <string>
#include <vector>

#include "bridge/bridge.h"

namespace pelox::bridge {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// A convergence criterion after defaults: off when tol <= 0.
struct Criterion {
    double tol = 0.0;
    int successive = 1;
};

// Settings in effect for one run, resolved from BRIDGEOPTIONS by prepare.
struct Settings {
    int32_t technique = 0;
    int32_t update = 0;   // UPDATE code; 0: the technique's default
    int line_search = 0;  // LINESEARCH method 1-8; 0: the technique's default
    int n = 0;
    int64_t max_iter = 0;
    int64_t max_func = 0;
    double max_time = 0.0;  // seconds; 0: no limit
    int miniter = 0;
    double absconv = 0.0;  // ABSTOL is off when absconv_on is false
    bool absconv_on = false;
    Criterion absfconv, absgconv, absxconv, fconv, gconv, xconv, fconv2, gconv2;
    double fsize = 0.0;
    double xsize = 0.0;
    double instep = 0.0;   // 0: technique default
    double maxstep = 0.0;  // 0: no limit
    int maxstep_iterations = 0;
    double lsprecision = 0.0;
    double singular = 0.0;
    double lceps = 0.0;    // constraint tolerance base
    double lcdeact = 0.0;  // 0: default rule
    double lcsing = 0.0;   // dependence tolerance of constraint rows
};

// One line of the iteration history.
struct IterRecord {
    int iter = 0;
    int64_t func_calls = 0;
    int active = 0;
    double f = 0.0;
    double f_change = 0.0;
    double max_grad = 0.0;
    double step_param = 0.0;  // LEVMAR: Marquardt parameter; NRRIDG: ridge; NEWRAP: step length
    double ratio = 0.0;       // actual over predicted reduction (LEVMAR, NRRIDG), slope (NEWRAP)
};

// The linear constraint rows as the callback gave them.
struct LinearRows {
    int m = 0;                       // all rows
    int meq = 0;                     // equality rows (the first meq)
    MatrixXd a;                      // m x n
    VectorXd b;                      // m
    std::vector<int32_t> eq_status;  // meq entries: 0 kept, -1 dropped as dependent
    int dropped = 0;
};

// What a run leaves for the compute requests, the results and the tables.
struct Solution {
    bool valid = false;
    std::vector<int32_t> bound_state;  // n: 1 lower, -1 upper, 2 equal, 0 free
    std::vector<int> rows;             // active rows, kept equalities first
    std::vector<int> ld_rows;          // dependent rows (dropped equalities, dependent actives)
    VectorXd x, g;
    double f = 0.0;
};

// A parameter whose column of the information matrix is a combination of the
// columns of independent parameters: column(param) = sum coef_k column(var_k).
// A parameter that depends on the others: theta_param = sum coefs[k]
// theta_vars[k], the terms in order of their size in the data's units (the
// largest first), the negligible ones left out.
struct LinearDependence {
    int param = 0;
    std::vector<int> vars;
    std::vector<double> coefs;
};

struct BridgeState {
    // Records handed out through the interface.
    BRIDGECALLBACKS callbacks{};
    BRIDGEOPTIONS options{};
    BRIDGEPROBLEM problem{};
    BRIDGEOUTCTX outctx{};
    BRIDGEOUTREQ outreq{};
    BRIDGERESULTS results{};
    BRIDGEMATRIXINFO matrix_info{};
    BRIDGEFUNCS funcs{};
    int32_t technique_in_effect = 0;

    bool prepared = false;
    Settings settings;
    int n = 0;

    // Buffers behind the problem record.
    std::vector<double> gradient;      // ctx.gradient
    std::vector<double> hessian;       // result.matrix, packed
    std::vector<int32_t> bound_codes;  // results.bound_codes
    std::vector<int32_t> eq_status;    // results.eq_status

    // Buffers behind the results record.
    std::vector<int32_t> sol_bound_status, sol_order, sol_active_list;
    std::vector<double> sol_projgrad, sol_multipliers, sol_lagrange_gradient;

    // Nonlinear rows: the buffers behind ctx.nlc_values and ctx.nlc_jacobian
    // (row-major, rows x n), and each row's multiplier at the solution
    // (0 where the row is inactive).
    std::vector<double> nlc_values, nlc_jacobian, nlc_multipliers;
    int32_t nlc_active_inequalities = 0;
    // The multipliers of all active constraints (bounds, linear rows, then
    // nonlinear rows), the count of active rows among them, and the Lagrange
    // gradient g - J'λ.
    std::vector<double> nlc_active_multipliers, nlc_lagrange_gradient;
    int32_t nlc_active_rows = 0;
    // The linear rows and the nonlinear rows active at the solution, for
    // the covariance projected on their null space.
    std::vector<int> nlc_active_linear, nlc_active_nonlinear;
    std::vector<int32_t> nlc_bound_state;  // n: 1 lower, -1 upper, 2 equal, 0 free

    LinearRows rows;
    // The size of each linear row, then of each nonlinear row, in the data's
    // units (BRIDGEPROBRESULTS::row_sizes), as the last run took them.
    std::vector<double> row_sizes;
    Solution solution;
    // The information over the free parameters that the last covariance
    // request swept in full (every pivot), and the least ratio of a pivot
    // to its diagonal there; empty when it did not.
    MatrixXd swept_information;
    double swept_least_ratio = 0.0;
    // The inverse of the last Hessian request's Hessian (packed, in the
    // procedure's parameters), where it was formed with the intercepts at
    // the data's centre; empty otherwise.
    std::vector<double> centred_hessian_inverse;
    std::vector<IterRecord> history;
    std::vector<LinearDependence> lindep;
    int64_t calls = 0;  // callback calls of the module (limits, tables)
};

// The state behind an interface record, or null.
inline BridgeState* state_of(BRIDGEIFACE* iface) {
    return iface != nullptr ? static_cast<BridgeState*>(iface->impl) : nullptr;
}

// Records an error with its text in the results; returns code.
int32_t set_error(BridgeState& st, int32_t code, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
void set_note(BridgeState& st, int32_t code, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
void clear_error(BridgeState& st);

// Option defaults of a new state (before NLOPTIONS and the procedure).
void set_option_defaults(BRIDGEOPTIONS& o);

// The function table entries.
int32_t bridge_shutdown(BRIDGEIFACE* iface);
int32_t bridge_run(BRIDGEIFACE* iface);
int32_t bridge_apply_nloptions(BRIDGEIFACE* iface, BRIDGEOPTIONS* options, STMTNODE* node);
int32_t bridge_prepare(BRIDGEIFACE* iface);
int32_t bridge_compute(BRIDGEIFACE* iface);

}  // namespace pelox::bridge
