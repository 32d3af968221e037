// The estimates data set: one row type per kind of result, one column per
// parameter, the number of the row in _RHS_.
#include "datasets/estimates_dataset.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/text/text_utils.h"
#include "grouprec.h"
#include "host/missing_values.h"
#include "languages/parmtable/mixing_weight_rows.h"
#include "packed_index.h"

namespace pelox::datasets {

namespace {

// A bound at least this large in magnitude is no bound.
constexpr double kInfiniteBound = DBL_MAX;

// Looks at the raw exponent bits: when all eleven are set the value is an infinity or a NaN of
// either sign, and everything else counts as a number. The copy through memcpy reads the bits
// without breaking the aliasing rules.
bool value_is_number(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & 0x7FF0000000000000ULL) != 0x7FF0000000000000ULL;
}

// Builds rows in the shared cells of the output sets, which keep their contents from one row to
// the next. A row method must therefore set or clear each cell it depends on before it appends.
// The row helpers below do not touch the name cell, so their rows carry whatever name the caller
// set last. Both in and append are references and must outlive the object.
struct Rows {
    const EstimatesInput& in;
    OUTPUTSETS* sets;
    const std::function<void()>& append;
    const char* method_name;

    // Skips value cell 0, so parameter j lives in cell j + 1.
    double* cols() { return sets->values + 1; }
    void fill(double v, int32_t from, int32_t to) {
        for (int32_t j = from; j < to; ++j) cols()[j] = v;
    }
    void all_missing() { fill(missing_value(), 0, in.parm_count); }
    void type(const char* t) { set_text_cell(sets->type, kOutTypeWidth, t); }
    void name(const char* t) { set_text_cell(sets->name, kOutNameWidth, t); }
    void name(const NAMEREF& r) { set_text_cell(sets->name, kOutNameWidth, r.name, r.length); }
    void rhs(double v) { sets->values[0] = v; }
    // A row of n values, the columns beyond n missing.
    void free_row(const char* t, const double* v) {
        type(t);
        rhs(missing_value());
        all_missing();
        // A null vector still gives a row, with every parameter column missing.
        if (v != nullptr)
            for (int32_t j = 0; j < in.free_count; ++j) cols()[j] = v[j];
        append();
    }
    // Puts the same value into all P parameter columns, not just the first n, so a count can be
    // read from whichever column is at hand.
    void constant_row(const char* t, double v) {
        type(t);
        rhs(missing_value());
        fill(v, 0, in.parm_count);
        append();
    }
    void parms_row(const char* t, double objective) {
        type(t);
        rhs(objective);
        for (int32_t j = 0; j < in.parm_count; ++j) cols()[j] = in.values[j];
        append();
    }

    // The name is blanked first because the cell may still hold the name of an earlier request's
    // last row; both rows share the blank.
    void initial() {
        name("");
        parms_row("INITIAL", in.objective);
        free_row("INITGRAD", in.gradient);
    }
    void final_request();
    void bound_rows();
    void constraint_rows();
    void multiplier_rows();
    void nonlinear_rows();
    void matrix_rows(int mode);
};

// Expects lower and upper to be non-null, which final_request checks, and the method name in the
// name cell. On both ways out the name cell holds that name again, because constraint_rows writes
// its first rows without setting one.
void Rows::bound_rows() {
    const int32_t n = in.free_count;
    bool finite_upper = false, finite_lower = false;
    for (int32_t j = 0; j < n; ++j) {
        // The quiet comparisons are false for a NaN, so a NaN bound counts as no bound, just as
        // DBL_MAX does. Without a finite bound on a side, that side's row is left out altogether.
        if (std::isless(in.upper[j], kInfiniteBound)) finite_upper = true;
        if (std::isgreater(in.lower[j], -kInfiniteBound)) finite_lower = true;
    }
    auto bound_row = [&](const char* t, const double* b, bool upper) {
        type(t);
        rhs(missing_value());
        all_missing();
        for (int32_t j = 0; j < n; ++j) {
            const bool finite =
                upper ? std::isless(b[j], kInfiniteBound) : std::isgreater(b[j], -kInfiniteBound);
            cols()[j] = finite ? b[j] : missing_value();
        }
        append();
    };
    if (finite_upper) bound_row("UPPERBD", in.upper, true);
    if (finite_lower) bound_row("LOWERBD", in.lower, false);
    const BRIDGESOLUTION* sol = in.results != nullptr ? &in.results->solution : nullptr;
    // Without results the count is 0, and the NACTBC row is still written with that 0.
    const int32_t active = sol != nullptr ? sol->active_bound_count : 0;
    constant_row("NACTBC", active);
    if (sol != nullptr && sol->ld_active_bound_count > 0)
        constant_row("NLDACTBC", sol->ld_active_bound_count);
    if (sol == nullptr || sol->bound_status == nullptr || active <= 0) return;
    // One ACTBC row is written for each kind that occurs, with 1 at the parameters of that kind
    // and 0 at the other free ones. With n = 3 and statuses 1, 0, -1, the GE row reads 1 0 0, the
    // LE row reads 0 0 1, and there is no EQ row.
    const struct {
        int32_t status;
        const char* kind;
    } kinds[] = {{1, "GE"}, {-1, "LE"}, {2, "EQ"}};
    // Clearing once before the loop is enough: each row rewrites the first n columns, and those
    // beyond n stay missing.
    all_missing();
    for (const auto& k : kinds) {
        bool any = false;
        for (int32_t j = 0; j < n; ++j) any = any || sol->bound_status[j] == k.status;
        if (!any) continue;
        type("ACTBC");
        name(k.kind);
        rhs(missing_value());
        for (int32_t j = 0; j < n; ++j) cols()[j] = sol->bound_status[j] == k.status ? 1.0 : 0.0;
        append();
    }
    // Puts back the method name that the kinds have overwritten, for the rows that follow.
    name(method_name);
}

void Rows::constraint_rows() {
    const LINCONREC* lc = in.lincon;
    const int32_t n = in.free_count;
    const BRIDGESOLUTION* sol = in.results != nullptr ? &in.results->solution : nullptr;
    const int32_t m = sol != nullptr ? sol->active_count : 0;
    const int32_t ld = sol != nullptr ? sol->ld_active_count : 0;
    constant_row("NACTLC", m);
    if (ld > 0) constant_row("NLDACTLC", ld);
    // The optimizer numbers the rows as they are written: the mixing
    // weights' rows, then LINCON's.
    auto state_of = [&](int32_t number) {
        // The first m entries of the list are the active rows and the next ld entries the others.
        // With m = 2, ld = 1 and the list 0, 3, 4, row 3 gets ACTLC, row 4 gets LDACTLC and row 1
        // a blank name.
        const char* state = "";
        if (sol != nullptr && sol->active_list != nullptr) {
            for (int32_t k = 0; k < m + ld; ++k) {
                if (sol->active_list[k] == number) state = k < m ? "ACTLC" : "LDACTLC";
            }
        }
        return state;
    };
    for (int32_t r = 0; r < in.mixing_rows; ++r) {
        type("EQ");
        name(state_of(r));
        rhs(in.mixing_rhs[r]);
        all_missing();
        for (int32_t j = 0; j < n; ++j)
            cols()[j] = in.mixing_coefficients[static_cast<size_t>(r) * n + j];
        append();
    }
    for (int32_t r = 0; lc != nullptr && r < lc->count; ++r) {
        // The loop follows the order list, while relation, right-hand side and terms are stored
        // under e. The state lookup below needs the position r, shifted by the mixing rows, and
        // not e.
        const int32_t e = lc->order[r];
        const int relation = lc->relation[e];
        type(relation == 3 ? "EQ" : relation == 1 ? "LE" : "GE");
        name(state_of(r + in.mixing_rows));
        rhs(lc->rhs[e]);
        all_missing();
        // Free parameters that the constraint does not mention have coefficient 0; the columns
        // beyond n keep the missing value set just before.
        fill(0.0, 0, n);
        // The term ends are cumulative, so a constraint starts where the one stored before it
        // ends. With ends 2 and 5, constraint 1 owns terms 2 to 4.
        const int32_t first = e > 0 ? lc->term_ends[e - 1] : 0;
        for (int32_t t = first; t < lc->term_ends[e]; ++t) {
            const int32_t k = lc->terms[t].index;
            if (k >= 0 && k < n) cols()[k] = lc->coefficients[t];
        }
        append();
    }
}

// Needs non-null results, which the caller checks. The multipliers array holds the active bounds'
// values first and then one per entry of the active list, so constraint k is found at bounds + k.
void Rows::multiplier_rows() {
    const BRIDGESOLUTION& sol = in.results->solution;
    const int32_t n = in.free_count;
    if (sol.multipliers == nullptr) return;
    const int32_t bounds = sol.active_bound_count;
    if (sol.bound_multipliers && sol.parameter_order != nullptr && sol.bound_status != nullptr &&
        bounds > 0) {
        const struct {
            int32_t status;
            const char* kind;
        } kinds[] = {{1, "GE"}, {-1, "LE"}, {2, "EQ"}};
        for (const auto& k : kinds) {
            bool any = false;
            for (int32_t j = 0; j < n; ++j) any = any || sol.bound_status[j] == k.status;
            if (!any) continue;
            type("LAGM BC");
            name(k.kind);
            rhs(missing_value());
            all_missing();
            for (int32_t b = 0; b < bounds; ++b) {
                // The parameters at their bounds are the last entries of the parameter order. With
                // n = 5 and two active bounds, multipliers 0 and 1 belong to the parameters in
                // entries 3 and 4.
                const int32_t j = sol.parameter_order[n - bounds + b];
                if (j >= 0 && j < n && sol.bound_status[j] == k.status)
                    cols()[j] = sol.multipliers[b];
            }
            append();
        }
    }
    if (sol.active_list == nullptr) return;
    // Active constraints by range of their overall numbers, packed from the
    // first column: numbers (plus one), then their multipliers.
    auto packed_rows = [&](const char* t, int32_t from, int32_t to, const char* num,
                           const char* val) {
        // Counts first, so that a range without active constraints produces neither of its two
        // rows.
        int32_t count = 0;
        for (int32_t k = 0; k < sol.active_count; ++k) {
            const int32_t c = sol.active_list[k];
            if (c >= from && c < to) ++count;
        }
        if (count == 0) return;
        // Both passes apply the same filter in the same order, so a number and its multiplier land
        // in the same column. With the active list 1, 4 and the range 0 to 3 exclusive, the first
        // row holds 2 and the second holds multipliers[bounds].
        for (int pass = 0; pass < 2; ++pass) {
            type(t);
            name(pass == 0 ? num : val);
            rhs(missing_value());
            all_missing();
            int32_t col = 0;
            // The column limit keeps the packing inside the P parameter cells; entries that do not
            // fit are left out.
            for (int32_t k = 0; k < sol.active_count && col < in.parm_count; ++k) {
                const int32_t c = sol.active_list[k];
                if (c < from || c >= to) continue;
                cols()[col++] = pass == 0 ? c + 1.0 : sol.multipliers[bounds + k];
            }
            append();
        }
    };
    // Overall numbers run through linear equalities, other linear constraints, nonlinear
    // equalities and the remaining nonlinear ones. With 3 linear constraints, 1 of them an
    // equality, and 2 nonlinear, 1 an equality, the half-open ranges are 0-1, 1-3, 3-4 and 4-5.
    const int32_t lin = sol.lincon_count, lin_eq = sol.lincon_eq_count;
    packed_rows("LAGM LC", 0, lin_eq, "LEC_NUM", "LEC_VAL");
    packed_rows("LAGM LC", lin_eq, lin, "LIC_NUM", "LIC_VAL");
    packed_rows("LAGM NLC", lin, lin + sol.nlcon_eq_count, "NLEC_NUM", "NLEC_VAL");
    packed_rows("LAGM NLC", lin + sol.nlcon_eq_count, lin + sol.nlcon_count, "NLIC_NUM",
                "NLIC_VAL");
}

void Rows::nonlinear_rows() {
    const BRIDGESOLUTION& sol = in.results->solution;
    const int32_t m = sol.active_count, ld = sol.ld_active_count;
    name("");
    for (int32_t i = 0; i < sol.nlcon_count; ++i) {
        const double v = sol.nlc_values != nullptr ? sol.nlc_values[i] : missing_value();
        // Nonlinear constraints are numbered after the linear ones, and the active list uses these
        // overall numbers.
        const int32_t j = sol.lincon_count + i;
        const char* t = "NLC";
        if (sol.active_list != nullptr) {
            for (int32_t k = 0; k < m + ld; ++k) {
                if (sol.active_list[k] == j) t = k < m ? "NLCACT" : "NLCACTLD";
            }
        }
        type(t);
        all_missing();
        if (sol.nlc_constants != nullptr && sol.nlc_directions != nullptr) {
            const double b = sol.nlc_constants[i];
            // The direction decides the arithmetic for equalities too, although their name ignores
            // it. With constant 10 and value 3, a negative direction gives 7 and any other gives
            // 13. If either number is missing, the first column stays missing.
            const bool ge = sol.nlc_directions[i] < 0;
            name(i < sol.nlcon_eq_count ? "NLC_EQ" : ge ? "NLC_GE" : "NLC_LE");
            if (!is_missing(v) && !is_missing(b)) cols()[0] = ge ? b - v : v + b;
        } else {
            name(i < sol.nlcon_eq_count ? "NLC_EC" : "NLC_IC");
            // Without constants and directions the first column carries the constraint's overall
            // number, counted from 1.
            cols()[0] = j + 1.0;
        }
        rhs(v);
        append();
    }
}

void Rows::final_request() {
    const BRIDGERESULTS* res = in.results;
    if (in.method == METHOD_NONE) {
        name("");
        parms_row("PARMS", in.objective);
        free_row("GRAD", in.gradient);
        return;
    }
    const int32_t n = in.free_count;
    // The row needs both a nonzero termination code and a negative run state. Its _RHS_ keeps the
    // raw code while the name is the reduced one: 103 is written beside ABSGTOL.
    if (res != nullptr && res->termination != 0 && res->values.run_state < 0.0) {
        type("TERMINAT");
        name(termination_criterion_name(res->termination));
        rhs(res->termination);
        all_missing();
        append();
    }
    // This name carries through the rows below up to the first one that sets its own; rows after
    // that point must set it again.
    name(method_name);
    parms_row("PARMS", in.objective);
    free_row("GRAD", in.gradient);
    const bool no_se =
        in.method == METHOD_ULS || in.method == METHOD_DWLS || in.stderr_values == nullptr;
    // The STDERR row is written even when there are no standard errors to report; its cells are
    // then missing.
    type("STDERR");
    rhs(missing_value());
    all_missing();
    if (!no_se)
        for (int32_t j = 0; j < in.parm_count; ++j) cols()[j] = in.stderr_values[j];
    append();
    constant_row("_NOBS_", in.nobs);
    const bool gradient_flag = res != nullptr && res->flags.gradient_flag != 0;
    if (n > 0) {
        if (in.lower != nullptr && in.upper != nullptr) bound_rows();
        const bool linear = (in.lincon != nullptr && in.lincon->count > 0) || in.mixing_rows > 0;
        bool multipliers = false;
        if (linear) {
            constraint_rows();
            if (gradient_flag) {
                name(method_name);
                const BRIDGESOLUTION& sol = res->solution;
                // Each active bound and each active constraint takes away one dimension: with n =
                // 6, one bound and two constraints, three projected gradient values remain. At
                // zero or below there is no PROJGRAD row.
                const int32_t k = n - sol.active_bound_count - sol.active_count;
                if (k > 0 && sol.projected_gradient != nullptr) {
                    type("PROJGRAD");
                    rhs(missing_value());
                    all_missing();
                    for (int32_t j = 0; j < k; ++j) cols()[j] = sol.projected_gradient[j];
                    append();
                }
                multipliers = true;
            }
        } else {
            // With linear constraints the multipliers depend on the gradient flag; without them,
            // the presence of nonlinear constraints is what counts.
            multipliers = in.nlcon_count > 0;
        }
        if (multipliers && res != nullptr &&
            res->solution.active_bound_count + res->solution.active_count > 0)
            multiplier_rows();
        if (res != nullptr && res->solution.nlc_reported) nonlinear_rows();
    }
    if (gradient_flag) {
        // The constraint and multiplier rows leave their own names in the cell, so the method name
        // is set again.
        name(method_name);
        type("GRAD_LF");
        rhs(res->values.lagrange_value);
        all_missing();
        if (res->solution.lagrange_gradient != nullptr)
            for (int32_t j = 0; j < n; ++j) cols()[j] = res->solution.lagrange_gradient[j];
        append();
    }
}

void Rows::matrix_rows(int mode) {
    const int32_t n = in.free_count, P = in.parm_count;
    if (n <= 0 || in.matrix == nullptr) return;
    const bool cov = mode == EST_MODE_COV;
    // Storage kind 2 holds just the n diagonal values, indexed by row, so the zeros off the
    // diagonal have to be supplied here. The covariance request does not use this form.
    const bool diagonal = !cov && in.results != nullptr && in.results->matrix != nullptr &&
                          in.results->matrix->storage_kind == 2;
    // The covariance matrix runs over all P parameters; the information
    // matrix over the n that the optimizer moves, the rest missing.
    const int32_t rows = cov ? P : n;
    const int32_t order = cov ? P : n;
    for (int32_t i = 0; i < rows; ++i) {
        type(cov ? "COV" : "INFORMAT");
        name(in.names[i]);
        rhs(i + 1.0);
        all_missing();
        // Fills both halves of the symmetric matrix from one packed triangle by passing the larger
        // index first: row 1, column 3 reads the element for (3, 1).
        for (int32_t j = 0; j < order; ++j) {
            if (diagonal)
                cols()[j] = j == i ? in.matrix[i] : 0.0;
            else
                cols()[j] =
                    in.matrix[j <= i ? pelox::packed_index(i, j) : pelox::packed_index(j, i)];
        }
        append();
    }
    if (!cov) return;
    type("COVRANK");
    name("COV");
    // A negative rank stands for an unknown one and is written as missing.
    rhs(in.cov_rank >= 0 ? in.cov_rank : missing_value());
    all_missing();
    append();
}

}  // namespace

const char* estimates_mode_name(int mode) {
    switch (mode) {
        case EST_MODE_INITIAL:
            return "INITIAL";
        case EST_MODE_FINAL:
            return "FINAL";
        case EST_MODE_COV:
            return "COV";
        case EST_MODE_INFORMATION:
            return "INFORMATION";
        default:
            return "unknown";
    }
}

// The robust bits take precedence over the method, and the lower two over the third: bits 0x05
// give MLROB. A method not listed gives an empty name.
const char* estimates_method_name(int method, uint8_t robust_bits) {
    if (robust_bits & 0x03) return "MLROB";
    if (robust_bits & 0x04) return "ML2SROB";
    switch (method) {
        case METHOD_ULS:
            return "ULS";
        case METHOD_GLS:
            return "GLS";
        case METHOD_ML:
            return "ML";
        case METHOD_DWLS:
            return "DWLS";
        case METHOD_FIML:
            return "FIML";
        case METHOD_WLS:
            return "WLS";
        default:
            return "";
    }
}

const char* termination_criterion_name(int32_t code) {
    if (code < 0) return "PROBLEMS";
    // Codes 101 to 110 share the names of 1 to 10. The range test after the reduction keeps the
    // table index valid, so 0, 100 and 111 all give an empty name.
    if (code > 100) code -= 100;
    static const char* const kNames[] = {"",     "ABSTOL", "ABSFTOL", "ABSGTOL", "ABSXTOL", "FTOL",
                                         "GTOL", "XTOL",   "FTOL2",   "GTOL2",   "N_ACTIVE"};
    return code >= 1 && code <= 10 ? kNames[code] : "";
}

void lay_out_estimates_rows(const EstimatesInput& in, int mode, OUTPUTSETS* sets,
                            const std::function<void()>& append) {
    // Rows borrows its arguments for the duration of this call. A mode outside the four requests
    // appends nothing.
    Rows rows{in, sets, append, estimates_method_name(in.method, in.robust)};
    switch (mode) {
        case EST_MODE_INITIAL:
            rows.initial();
            break;
        case EST_MODE_FINAL:
            rows.final_request();
            break;
        case EST_MODE_COV:
        case EST_MODE_INFORMATION:
            rows.matrix_rows(mode);
            break;
        default:
            break;
    }
}

void write_estimates_dataset(PROCSTATE* ps, const double* matrix, OUTDATASET* set, int method,
                             int mode) {
    const BRIDGERESULTS* results = ps->bridge.results;
    OUTPUTSETS* sets = step_output_sets(ps);
    // A set that has already failed gets no further rows.
    if (sets == nullptr || set == nullptr || set->failed) return;
    EstimatesInput in{};
    in.parm_count = ps->parm_count;
    in.free_count = ps->indep_parm_count;
    in.names = ps->parm_names;
    in.values = ps->parm_values;
    in.gradient = ps->gradient_buffer;
    // A null pointer here makes the STDERR row come out all missing instead of showing values from
    // a failed computation.
    in.stderr_values = opt_on(ps->options, procopt::kSeFailed) ? nullptr : ps->parm_stderr;
    in.objective = ps->objective_value;
    // The optimizer's objective replaces the step's own for the final request, and then just when
    // it is finite; otherwise the step's value stands.
    if (mode == EST_MODE_FINAL && results != nullptr && value_is_number(results->objective))
        in.objective = results->objective;
    double nobs = 0.0;
    for (int32_t g = 0; g < ps->group_count; ++g) nobs += ps->groups[g].nobs;
    in.nobs = nobs;
    in.method = method;
    in.robust = robust_bits(ps->options);
    in.lower = ps->lower_bounds;
    in.upper = ps->upper_bounds;
    in.lincon = ps->lincon;
    in.mixing_rows = pelox::languages::mixing_weight_row_count(ps);
    const int32_t n = ps->indep_parm_count;
    // The input record points into these two vectors, so they must stay alive and unresized until
    // the layout call below returns. Row r of the coefficients starts at r * n.
    std::vector<double> mixing_coefficients(static_cast<size_t>(in.mixing_rows) * n),
        mixing_rhs(static_cast<size_t>(in.mixing_rows));
    for (int32_t r = 0; r < in.mixing_rows; ++r)
        pelox::languages::mixing_weight_row(
            ps, r, mixing_coefficients.data() + static_cast<size_t>(r) * n, &mixing_rhs[r]);
    in.mixing_coefficients = mixing_coefficients.data();
    in.mixing_rhs = mixing_rhs.data();
    in.nlcon_count = ps->nlincon_row_count;
    in.results = results;
    in.matrix = matrix;
    // The procedure forms the covariance matrix of the estimates itself, so
    // its rank is the number of parameters the optimizer moves.
    in.cov_rank = ps->indep_parm_count;
    lay_out_estimates_rows(in, mode, sets, [set]() { append_output_row(set); });
}

}  // namespace pelox::datasets
