// Building the optimizer's tables from the run's settings, history and results.
#include "bridge/tables.h"

#include <cstdio>
#include <string>

#include "bridge/fp_guard.h"
#include "bridge/output_table.h"

namespace pelox::bridge {

namespace {

// Turns the run's settings, iteration history and results, held in BridgeState, into output
// tables. Three entry points serve the start of a run, its end and the linear dependences, and
// call the table builders in display order. A builder asks wanted whether its slot is requested,
// opens the table, declares the columns, fills cells by column index in the order of declaration,
// ends a row with add_row and closes with finish. Tables of label and value go through pairs,
// which does all of this from a list of strings. Numbers in text cells are formatted here, while
// numeric columns receive the raw values.
constexpr int kNameWidth = 32;
constexpr int kLabelWidth = 48;
constexpr int kTextWidth = 200;

// A null name in r.tables marks a slot as not requested. This test must come before open, which
// uses the manager and the table's name without looking at them again.
bool wanted(const BridgeState& st, int slot) {
    const BRIDGEOUTREQ& r = st.outreq;
    return r.manager != nullptr && r.all_off == 0 && r.no_output == 0 &&
           st.options.print_level > 0 && r.tables[slot] != nullptr;
}

// Puts the template words in front of the table's name, separated by dots: words A and B with
// table T give A.B.T, and with both lengths zero the result is just T.
std::string template_for(const BridgeState& st, const char* table) {
    const BRIDGEOUTREQ& r = st.outreq;
    std::string t;
    auto word = [&](const char* w, int len) {
        // An empty word adds nothing, not even its dot. The test also keeps a negative length from
        // becoming a huge size_t in the append below.
        if (len <= 0) return;
        if (len > kBridgeTemplateWord) len = kBridgeTemplateWord;
        t.append(w, static_cast<size_t>(len));
        t += '.';
    };
    word(r.template1, r.template1_length);
    word(r.template2, r.template2_length);
    return t + table;
}

// Call only after wanted has returned true for the slot. The one name serves both as the table's
// name and as the last part of its template path.
std::unique_ptr<OutputTable> open(const BridgeState& st, int slot, const char* label) {
    const char* name = st.outreq.tables[slot];
    return std::make_unique<OutputTable>(st.outreq.manager, name, label, template_for(st, name));
}

// The format must consume exactly one double. The result is cut at 63 characters, ample for the
// %.6g and %.10g formats used here.
std::string fmt(const char* f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// label / value rows.
void pairs(BridgeState& st, int slot, const char* label,
           const std::vector<std::pair<std::string, std::string>>& rows) {
    // The gate sits here so that callers can pass their rows without testing first; the rows are
    // then built even when they are discarded.
    if (!wanted(st, slot)) return;
    auto t = open(st, slot, label);
    t->text_column("Label1", "", kLabelWidth);
    t->text_column("cValue1", "", kLabelWidth);
    for (const auto& r : rows) {
        t->set_text(0, r.first);
        t->set_text(1, r.second);
        t->add_row();
    }
    t->finish();
}

// The special value is tested for before formatting, so an option left special reads as a default
// and not as a number.
std::string value_text(double v) {
    return is_special(v) ? std::string("(default)") : fmt("%.6g", v);
}

// Writes row r as text, the nonzero terms on the left and the right-hand side after the relation.
// Coefficients 1, -2, 0 with b = 3 in an inequality row give "X1 - 2 * X2 >= 3" when the
// parameters have no names.
std::string row_text(const BridgeState& st, int r) {
    std::string s;
    for (int j = 0; j < st.n; ++j) {
        const double c = st.rows.a(r, j);
        if (c == 0.0) continue;
        // The sign is written apart from the magnitude. An empty s marks the first term, which
        // takes a bare minus or nothing instead of a spaced operator.
        s += (c < 0.0 ? (s.empty() ? "-" : " - ") : (s.empty() ? "" : " + "));
        const double m = std::fabs(c);
        if (m != 1.0) s += fmt("%.6g", m) + " * ";
        s += parameter_name(st, j);
    }
    // The equality rows come first in st.rows, so an index below meq is enough to tell the
    // relation.
    s += r < st.rows.meq ? " = " : " >= ";
    return s + fmt("%.6g", st.rows.b[r]);
}

// Codes other than 1, -1 and 2 give an empty string, never null, so the caller can build a
// std::string from the result directly.
const char* bound_text(int32_t code) {
    switch (code) {
        case 1:
            return "Lower bound";
        case -1:
            return "Upper bound";
        case 2:
            return "Equal bounds";
        default:
            return "";
    }
}

// The update of the techniques that have one, by the names UPDATE= takes.
const char* update_in_effect(const Settings& s) {
    const int32_t u = s.update;
    switch (s.technique) {
        case TECH_QUANEW:
        case TECH_DBLDOG:
            // The order of the tests matters. Codes 6 and 7 name BFGS and DFP for TECH_QUANEW
            // only; under TECH_DBLDOG code 7 falls through to DDFP and code 6 to the final DBFGS,
            // which also covers the remaining codes.
            return u == 2                                 ? "DDFP"
                   : u == 6 && s.technique == TECH_QUANEW ? "BFGS"
                   : u == 7 && s.technique == TECH_QUANEW ? "DFP"
                   : u == 7                               ? "DDFP"
                                                          : "DBFGS";
        case TECH_CONGRA:
            return u == 12 ? "FR" : u == 13 ? "PR" : u == 14 ? "CD" : "PB";
        default:
            // Null tells the problem description to leave out the Update row.
            return nullptr;
    }
}

// ProblemDescription: the technique and the size of the problem.
void problem_description_table(BridgeState& st) {
    const BRIDGEOPTIONS& o = st.options;
    // The bound arrays are read only when bounds_present is set; otherwise both counts stay 0.
    int lower = 0, upper = 0;
    if (o.bounds_present) {
        for (int i = 0; i < st.n; ++i) {
            // A bound at or beyond kHuge in size counts as no bound. A parameter held by two equal
            // finite bounds adds one to both counts.
            lower += o.lower[i] > -kHuge ? 1 : 0;
            upper += o.upper[i] < kHuge ? 1 : 0;
        }
    }
    std::vector<std::pair<std::string, std::string>> rows = {
        {"Optimization technique", bridge_technique_name(st.settings.technique)}};
    // Added before the counts so that the update stands directly below the technique.
    if (const char* upd = update_in_effect(st.settings); upd != nullptr)
        rows.push_back({"Update", upd});
    rows.insert(rows.end(), {{"Parameters estimated", std::to_string(st.n)},
                             {"Lower bounds", std::to_string(lower)},
                             {"Upper bounds", std::to_string(upper)},
                             {"Linear constraints", std::to_string(st.rows.m)},
                             {"Linear equality constraints", std::to_string(st.rows.meq)},
                             {"Moments", std::to_string(o.moment_count)}});
    pairs(st, TABLE_PROBLEM_DESCRIPTION, "Optimization", rows);
}

// InputOptions: the settings in effect.
void input_options_table(BridgeState& st) {
    const BRIDGEOPTIONS& o = st.options;
    const Settings& s = st.settings;
    // Most values come from the settings in force. INSTEP, LSPRECISION and COVSING are read from
    // the options as given, so value_text can show them as "(default)". For MAXTIME, MAXSTEP and
    // LCDEACT a value of zero or less stands for no setting.
    pairs(st, TABLE_INPUT_OPTIONS, "Input Options",
          {{"TECHNIQUE", bridge_technique_name(s.technique)},
           {"MAXITER", std::to_string(s.max_iter)},
           {"MAXFUNC", std::to_string(s.max_func)},
           {"MAXTIME", s.max_time > 0.0 ? fmt("%.6g", s.max_time) : std::string("none")},
           {"MINITER", std::to_string(s.miniter)},
           {"ABSCONV", s.absconv_on ? fmt("%.6g", s.absconv) : std::string("none")},
           {"ABSFCONV", fmt("%.6g", s.absfconv.tol)},
           {"ABSGCONV", fmt("%.6g", s.absgconv.tol)},
           {"ABSXCONV", fmt("%.6g", s.absxconv.tol)},
           {"FCONV", fmt("%.6g", s.fconv.tol)},
           {"FCONV2", fmt("%.6g", s.fconv2.tol)},
           {"GCONV", fmt("%.6g", s.gconv.tol)},
           {"GCONV2", fmt("%.6g", s.gconv2.tol)},
           {"XCONV", fmt("%.6g", s.xconv.tol)},
           {"FSIZE", fmt("%.6g", s.fsize)},
           {"XSIZE", fmt("%.6g", s.xsize)},
           {"INSTEP", value_text(o.instep)},
           {"MAXSTEP", s.maxstep > 0.0 ? fmt("%.6g", s.maxstep) : std::string("none")},
           {"LSPRECISION", value_text(o.lsprecision)},
           {"SINGULAR", fmt("%.6g", s.singular)},
           {"LCEPSILON", fmt("%.6g", s.lceps)},
           {"LCSINGULAR", fmt("%.6g", s.lcsing)},
           {"LCDEACT", s.lcdeact > 0.0 ? fmt("%.6g", s.lcdeact) : std::string("(default)")},
           {"COVSING", value_text(o.covsing)},
           {"G4", std::to_string(o.g4_threshold)}});
}

// The linear rows, numbered from 1: all of them (LinCon), or only the
// equality rows dropped as dependent (LinConDel).
void constraint_rows_table(BridgeState& st, int slot, const char* label, bool dropped_only) {
    if (!wanted(st, slot)) return;
    auto t = open(st, slot, label);
    t->int_column("Number", "");
    t->text_column("Constraint", "Linear Constraint", kTextWidth);
    // Dropped rows are looked for among the equalities only, which are the first meq rows;
    // eq_status is not read beyond them.
    const int rows = dropped_only ? st.rows.meq : st.rows.m;
    for (int r = 0; r < rows; ++r) {
        // A negative eq_status marks a dropped row. Skipped rows do not shift the numbering: if
        // only the second of three equalities is dropped, the table has one row, with Number 2,
        // the same number the other tables give it.
        if (dropped_only && st.rows.eq_status[r] >= 0) continue;
        t->set_int(0, r + 1);
        t->set_text(1, row_text(st, r));
        t->add_row();
    }
    t->finish();
}

// The heading of the step parameter column: what the technique's
// parameter is.
const char* step_parameter_label(int32_t technique) {
    switch (technique) {
        case TECH_LEVMAR:
            return "Lambda";
        case TECH_NRRIDG:
            return "Ridge";
        case TECH_TRUREG:
        case TECH_DBLDOG:
            return "Trust Region Radius";
        default:
            return "Step Size";
    }
}

// IterHist: a row per iteration.
void iteration_history_table(BridgeState& st) {
    // The first record is the start point, so a history of one record has no iteration to show and
    // no table is opened.
    if (!wanted(st, TABLE_ITER_HIST) || st.history.size() <= 1) return;
    const int32_t tech = st.settings.technique;
    auto t = open(st, TABLE_ITER_HIST, "Iteration History");
    t->int_column("Iter", "Iteration");
    t->int_column("FuncCalls", "Function Calls");
    t->int_column("ActiveCon", "Active Constraints");
    t->double_column("ObjFunc", "Objective Function");
    t->double_column("ObjFuncChange", "Objective Function Change");
    t->double_column("MaxAbsGrad", "Max Abs Gradient Element");
    t->double_column("StepParm", step_parameter_label(tech));
    // Column 7 is filled from h.ratio in either case; only the heading depends on the technique.
    t->double_column("Ratio", history_shows_slope(tech) ? "Slope of Search Direction"
                                                        : "Ratio Actual/Predicted Change");
    // Starts at 1 because record 0 is shown by the Optimization Start table.
    for (size_t k = 1; k < st.history.size(); ++k) {
        const IterRecord& h = st.history[k];
        t->set_int(0, h.iter);
        t->set_int(1, static_cast<int32_t>(h.func_calls));
        t->set_int(2, h.active);
        t->set_double(3, h.f);
        t->set_double(4, h.f_change);
        t->set_double(5, h.max_grad);
        t->set_double(6, h.step_param);
        t->set_double(7, h.ratio);
        t->add_row();
    }
    t->finish();
}

// IterStop: the counts and the objective at the end.
void optimization_results_table(BridgeState& st) {
    if (!wanted(st, TABLE_ITER_STOP)) return;
    const BRIDGERESULTS& r = st.results;
    // The active count adds bounds and constraints, the latter including nonlinear ones. A special
    // objective or gradient is printed as a dot.
    pairs(st, TABLE_ITER_STOP, "Optimization Results",
          {{"Iterations", std::to_string(r.iterations)},
           {"Function calls", std::to_string(r.function_calls)},
           {"Active constraints",
            std::to_string(r.solution.active_bound_count + r.solution.active_count)},
           {"Objective function",
            is_special(r.objective) ? std::string(".") : fmt("%.10g", r.objective)},
           {"Max abs gradient element",
            is_special(r.max_abs_gradient) ? std::string(".") : fmt("%.10g", r.max_abs_gradient)}});
}

// The sentence of the convergence status: the criterion met, an
// evaluation without optimization, or the failure.
std::string convergence_reason(const BRIDGERESULTS& r) {
    // A negative status is a failure whatever the termination code says. With a nonnegative
    // status, a positive termination names the criterion met, and zero or less means that nothing
    // was optimized.
    if (r.status >= 0 && r.termination > 0) {
        // Codes above kTermAtStartOffset mark a criterion met at the start values. The name is
        // looked up with the offset still in the code.
        const bool at_start = r.termination > kTermAtStartOffset;
        return std::string(bridge_termination_name(r.termination)) +
               " convergence criterion satisfied" + (at_start ? " at the start values." : ".");
    }
    if (r.status >= 0)
        return "The objective was evaluated at the start values; no optimization was requested.";
    return std::string("The optimization did not converge: ") + bridge_run_status_name(r.status) +
           ".";
}

// ConvergenceStatus: 0 and the criterion met, or 1 and the failure.
void convergence_status_table(BridgeState& st) {
    if (!wanted(st, TABLE_CONVERGENCE_STATUS)) return;
    const BRIDGERESULTS& r = st.results;
    auto t = open(st, TABLE_CONVERGENCE_STATUS, "Convergence Status");
    t->int_column("Status", "");
    t->text_column("Reason", "", kTextWidth);
    // The same sign test as in convergence_reason, so that the number and the sentence agree.
    t->set_int(0, r.status >= 0 ? 0 : 1);
    t->set_text(1, convergence_reason(r));
    t->add_row();
    t->finish();
}

// LinConSol: each linear row's residual at the solution, and whether it is
// active (or a dropped equality).
void rows_at_solution_table(BridgeState& st) {
    const Solution& sol = st.solution;
    // sol.x is used below only once the solution is marked valid.
    if (st.rows.m <= 0 || !sol.valid || !wanted(st, TABLE_LIN_CON_SOL)) return;
    auto t = open(st, TABLE_LIN_CON_SOL, "Linear Constraints Evaluated at Solution");
    t->int_column("Number", "");
    t->text_column("Constraint", "Linear Constraint", kTextWidth);
    t->double_column("Residual", "Residual");
    t->text_column("Status", "", 8);
    for (int k = 0; k < st.rows.m; ++k) {
        // Left side minus right side, so a satisfied inequality has a residual of zero or more.
        // For X1 - 2 * X2 >= 3 at (8, 1) it is 6 - 3 = 3.
        const double res = st.rows.a.row(k).dot(sol.x) - st.rows.b[k];
        bool active = false;
        for (int w : sol.rows) active = active || w == k;
        t->set_int(0, k + 1);
        t->set_text(1, row_text(st, k));
        t->set_double(2, res);
        // An equality missing from the solution's working rows is reported as dropped; an
        // inequality missing from them is merely inactive and gets a blank.
        t->set_text(3, active ? "Active" : (k < st.rows.meq ? "Dropped" : ""));
        t->add_row();
    }
    t->finish();
}

// Lagrange: the multiplier of each active bound, then of each active row.
void lagrange_multipliers_table(BridgeState& st) {
    const BRIDGESOLUTION& s = st.results.solution;
    if (s.multipliers == nullptr || !wanted(st, TABLE_LAGRANGE)) return;
    auto t = open(st, TABLE_LAGRANGE, "First Order Lagrange Multipliers");
    t->text_column("Constraint", "Active Constraint", kTextWidth);
    t->double_column("Multiplier", "Lagrange Multiplier");
    // k runs on through both loops, because the multipliers are stored with the active bounds
    // first and the active constraints after them. With two active bounds, the first constraint
    // takes multipliers[2].
    int k = 0;
    // The parameters at a bound fill the last active_bound_count places of parameter_order. With n
    // = 5 and two active bounds, i takes 3 and 4.
    for (int i = st.n - s.active_bound_count; i < st.n; ++i, ++k) {
        const int v = s.parameter_order[i];
        t->set_text(0, std::string(bound_text(s.bound_status[v])) + " " + parameter_name(st, v));
        t->set_double(1, s.multipliers[k]);
        t->add_row();
    }
    for (int j = 0; j < s.active_count; ++j, ++k) {
        const int row = s.active_list[j];
        // Indices from st.rows.m on refer to nonlinear constraints, which are numbered from 1
        // again: with m = 3, index 4 is nonlinear constraint 2.
        t->set_text(0, row < st.rows.m
                           ? "Linear constraint " + std::to_string(row + 1)
                           : "Nonlinear constraint " + std::to_string(row - st.rows.m + 1));
        t->set_double(1, s.multipliers[k]);
        t->add_row();
    }
    t->finish();
}

// ProjGrad: the gradient in the free directions of the working set.
void projected_gradient_table(BridgeState& st) {
    const BRIDGESOLUTION& s = st.results.solution;
    if (s.projected_gradient == nullptr || !wanted(st, TABLE_PROJ_GRAD)) return;
    // Each active bound or constraint takes away one free dimension: 5 parameters with 2 active
    // bounds and 1 active constraint leave 2 rows. At a point with none left the table has
    // headings only.
    const int k = st.n - s.active_bound_count - s.active_count;
    auto t = open(st, TABLE_PROJ_GRAD, "Projected Gradient");
    t->int_column("FreeDimension", "Free Dimension");
    t->double_column("ProjGrad", "Projected Gradient");
    for (int i = 0; i < k; ++i) {
        t->set_int(0, i + 1);
        t->set_double(1, s.projected_gradient[i]);
        t->add_row();
    }
    t->finish();
}

}  // namespace

// Decides the heading of the history's last column, so it must match what a technique's records
// keep in ratio.
bool history_shows_slope(int32_t technique) {
    return technique == TECH_NEWRAP || technique == TECH_QUANEW || technique == TECH_CONGRA;
}

// The index i counts from 0, but the fallback name counts from 1, so an unnamed parameter 0 is X1.
// A given name is copied by its length, cut at kNameWidth characters.
std::string parameter_name(const BridgeState& st, int i) {
    const BRIDGEPARMNAME* names = st.options.names;
    if (names != nullptr && names[i].length > 0) {
        const int len = names[i].length > kNameWidth ? kNameWidth : names[i].length;
        return std::string(names[i].name, static_cast<size_t>(len));
    }
    return "X" + std::to_string(i + 1);
}

// Needs the settings and linear rows in place, and the start point as the first history record if
// the start table is to appear. The settings and constraint listings appear from print level 4.
void emit_start_tables(BridgeState& st) {
    problem_description_table(st);
    if (st.options.print_level >= 4) {
        input_options_table(st);
        if (st.rows.m > 0) constraint_rows_table(st, TABLE_LIN_CON, "Linear Constraints", false);
    }
    // The history is checked for a record before front() is called, which is undefined on an empty
    // vector.
    if (wanted(st, TABLE_ITER_START) && !st.history.empty()) {
        const IterRecord& h = st.history.front();
        pairs(st, TABLE_ITER_START, "Optimization Start",
              {{"Active constraints", std::to_string(h.active)},
               {"Objective function", fmt("%.10g", h.f)},
               {"Max abs gradient element", fmt("%.10g", h.max_grad)}});
    }
}

// Call once the history, results and solution are filled in. Print levels 1 to 3 stop after the
// first three tables; the constraint, multiplier and gradient details need level 4.
void emit_end_tables(BridgeState& st) {
    iteration_history_table(st);
    optimization_results_table(st);
    convergence_status_table(st);
    if (st.options.print_level < 4) return;
    if (st.rows.dropped > 0)
        constraint_rows_table(st, TABLE_LIN_CON_DEL,
                              "Linearly Dependent Equality Constraints Dropped", true);
    rows_at_solution_table(st);
    lagrange_multipliers_table(st);
    projected_gradient_table(st);
}

// Writes one row per dependent parameter, at any print level that allows tables. Unlike row_text,
// it writes out a coefficient of 1: coefficients 2 and -1 on unnamed parameters 0 and 2 give "2 *
// X1 - 1 * X3".
void emit_lindep_table(BridgeState& st) {
    if (st.lindep.empty() || !wanted(st, TABLE_LIN_DEP)) return;
    auto t = open(st, TABLE_LIN_DEP, "Linear Dependences among the Parameters");
    t->text_column("Parameter", "Parameter", kNameWidth);
    t->text_column("Combination", "Linear Combination of Independent Parameters", kTextWidth);
    for (const LinearDependence& d : st.lindep) {
        std::string s;
        for (size_t k = 0; k < d.vars.size(); ++k) {
            const double c = d.coefs[k];
            s += (c < 0.0 ? (s.empty() ? "-" : " - ") : (s.empty() ? "" : " + "));
            s += fmt("%.6g", std::fabs(c)) + " * " + parameter_name(st, d.vars[k]);
        }
        t->set_text(0, parameter_name(st, d.param));
        // With no terms in the combination s stays empty, and the parameter is shown as equal to
        // 0.
        t->set_text(1, s.empty() ? std::string("0") : s);
        t->add_row();
    }
    t->finish();
}

}  // namespace pelox::bridge
