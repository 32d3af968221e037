// Preparing a run: checking the problem that the procedure described,
// resolving the technique and every setting that was not given, and giving
// the callbacks their buffers.
#include <cmath>
#include <limits>
#include <new>

#include "bridge/bridge_state.h"
#include "bridge/fp_guard.h"
#include "bridge/nlopt_setup.h"

namespace pelox::bridge {

namespace {

constexpr double kDefaultMaxIter = 200.0;
constexpr double kFuncPerIter = 10.0;  // default MAXFUNC = 10 MAXITER + 100
constexpr double kFuncExtra = 100.0;
constexpr double kDefaultGconv = 1e-8;
constexpr double kDefaultAbsGconv = 1e-5;
constexpr double kDefaultSingular = 1e-8;
constexpr double kDefaultLcEpsilon = 1e-8;
constexpr double kDefaultLcSingular = 1e-8;
// Lies below the largest int64_t, about 9.2e18, so that a capped double can be converted without
// overflow.
constexpr double kIterCap = 4.0e18;  // limits beyond this are no limits
const double kDefaultFconv = std::numeric_limits<double>::epsilon();

// Only a special value gives way to the default; an explicit zero is kept.
double or_default(double v, double d) { return is_special(v) ? d : v; }

// A count of successive iterations that is zero or negative becomes 1, so the criterion has to
// hold at least once.
Criterion criterion(double tol, int32_t successive, double dflt) {
    Criterion c;
    c.tol = or_default(tol, dflt);
    c.successive = successive > 0 ? successive : 1;
    return c;
}

// Asked after the replacements and the automatic choice have been made; TECH_AUTOMATIC is not in
// the list and must be resolved before.
bool available(int32_t t) {
    return t == TECH_NONE || t == TECH_LEVMAR || t == TECH_NRRIDG || t == TECH_NEWRAP ||
           t == TECH_QUANEW || t == TECH_CONGRA || t == TECH_TRUREG || t == TECH_DBLDOG ||
           t == TECH_NMSIMP || t == TECH_NMSIM2;
}

// Techniques of earlier releases that only NLOPTIONS TECH= can name run as
// their nearest relative; the active-set quadratic and linear-complementarity
// techniques give way to the automatic choice.
int32_t technique_to_run(int32_t asked) {
    // Anything not named here passes through unchanged, including techniques that available() then
    // refuses.
    switch (asked) {
        case TECH_OLDRAP:
            return TECH_NEWRAP;
        case TECH_QUANEW_ALT:
        case TECH_HYQUAN:
        case TECH_VMCWD:
            return TECH_QUANEW;
        case TECH_QUADAS:
        case TECH_LICOMP:
            return TECH_AUTOMATIC;
        default:
            return asked;
    }
}

// Stops at the first offending parameter and reports it counted from 1. Equal bounds are accepted.
// With no parameters the arrays may be null.
int32_t check_bounds(BridgeState& st) {
    const BRIDGEOPTIONS& o = st.options;
    if (!o.bounds_present) return BRIDGE_OK;
    if (o.n > 0 && (o.lower == nullptr || o.upper == nullptr))
        return set_error(st, BRIDGE_E_BAD_PROBLEM,
                         "bounds are announced but the bound arrays are missing");
    for (int i = 0; i < o.n; ++i) {
        // Once bounds are announced, both sides of every parameter need a number; a missing value
        // does not stand for an open side.
        if (is_special(o.lower[i]) || is_special(o.upper[i]))
            return set_error(st, BRIDGE_E_BAD_PROBLEM, "a bound of parameter %d is missing", i + 1);
        if (o.lower[i] > o.upper[i])
            return set_error(st, BRIDGE_E_BAD_PROBLEM,
                             "the lower bound %g of parameter %d exceeds its upper bound %g",
                             o.lower[i], i + 1, o.upper[i]);
    }
    return BRIDGE_OK;
}

// Options that were not given pass here and get their defaults in resolve_settings. Zero passes as
// well; only negative numbers are refused.
int32_t check_limits(BridgeState& st) {
    const BRIDGEOPTIONS& o = st.options;
    const struct {
        double v;
        const char* name;
    } nonneg[] = {{o.max_iter, "MAXITER"},  {o.max_func, "MAXFUNC"},
                  {o.max_time, "MAXTIME"},  {o.fconv, "FCONV"},
                  {o.gconv, "GCONV"},       {o.xconv, "XCONV"},
                  {o.instep, "INSTEP"},     {o.lsprecision, "LSPRECISION"},
                  {o.singular, "SINGULAR"}, {o.covsing, "COVSING"}};
    for (const auto& e : nonneg) {
        if (!is_special(e.v) && e.v < 0.0)
            return set_error(st, BRIDGE_E_BAD_OPTION, "%s= is %g; it must not be negative", e.name,
                             e.v);
    }
    if (o.g4_kind != 1 && o.g4_kind != 4)
        return set_error(st, BRIDGE_E_BAD_OPTION,
                         "the generalized-inverse kind is %d; it must be 1 or 4", o.g4_kind);
    return BRIDGE_OK;
}

// Expects the limits to have been checked already. Starting from a fresh Settings keeps values of
// an earlier run from surviving into this one.
void resolve_settings(BridgeState& st, int32_t tech) {
    const BRIDGEOPTIONS& o = st.options;
    Settings& s = st.settings;
    s = Settings{};
    s.technique = tech;
    s.update = o.update;
    s.line_search = o.line_search;
    s.n = o.n;
    // The default for function calls follows the iteration limit in effect: nothing given yields
    // 200 iterations and 10 * 200 + 100 = 2100 calls, while MAXITER=50 yields 600. The second cap
    // is needed too, since ten times a capped iteration limit would no longer fit an int64_t.
    const double max_iter = std::fmin(or_default(o.max_iter, kDefaultMaxIter), kIterCap);
    s.max_iter = static_cast<int64_t>(max_iter);
    s.max_func = static_cast<int64_t>(
        std::fmin(or_default(o.max_func, kFuncPerIter * max_iter + kFuncExtra), kIterCap));
    s.max_time = or_default(o.max_time, 0.0);
    s.miniter = o.miniter;
    // This threshold is compared with a function value, where zero is as good a number as another,
    // so a separate flag tells whether it was given.
    s.absconv_on = !is_special(o.absconv);
    s.absconv = s.absconv_on ? o.absconv : 0.0;
    s.absfconv = criterion(o.absfconv.tol, o.absfconv.successive, 0.0);
    s.absgconv = criterion(o.absgconv.tol, o.absgconv.successive, kDefaultAbsGconv);
    s.absxconv = criterion(o.absxconv.tol, o.absxconv.successive, 0.0);
    // For these three criteria the tolerance and the successive count come from different option
    // fields.
    s.fconv = criterion(o.fconv, o.fconv_n.successive, kDefaultFconv);
    s.gconv = criterion(o.gconv, o.gconv_n.successive, kDefaultGconv);
    s.xconv = criterion(o.xconv, o.xconv_n.successive, 0.0);
    s.fconv2 = criterion(o.fconv2.tol, o.fconv2.successive, 0.0);
    s.gconv2 = criterion(o.gconv2.tol, o.gconv2.successive, 0.0);
    s.fsize = or_default(o.fsize, 0.0);
    s.xsize = or_default(o.xsize, 0.0);
    s.instep = or_default(o.instep, 0.0);
    s.maxstep = or_default(o.maxstep, 0.0);
    s.maxstep_iterations = o.maxstep_iterations;
    s.lsprecision = or_default(o.lsprecision, 0.0);
    // Unlike the other settings, a zero here also takes the default.
    s.singular = !is_special(o.singular) && o.singular > 0.0 ? o.singular : kDefaultSingular;
    s.lceps = or_default(o.lcepsilon, kDefaultLcEpsilon);
    // Only the size counts: -0.01 and 0.01 give the same setting.
    s.lcdeact = is_special(o.lcdeact) ? 0.0 : std::fabs(o.lcdeact);
    s.lcsing = or_default(o.lcsingular, kDefaultLcSingular);
}

// Checks run from the problem's description through the technique to bounds, limits and library,
// and the first failure returns its error. The state counts as prepared only after the last step,
// so a refused run cannot pass for the one prepared before it.
int32_t prepare(BridgeState& st) {
    BRIDGEOPTIONS& o = st.options;
    st.prepared = false;
    st.technique_in_effect = TECH_AUTOMATIC;
    if (!o.problem_set)
        return set_error(st, BRIDGE_E_BAD_PROBLEM, "the problem was not described before prepare");
    if (o.n < 0) return set_error(st, BRIDGE_E_BAD_PROBLEM, "the number of parameters is %d", o.n);
    if (o.n > 0 && o.parameters == nullptr)
        return set_error(st, BRIDGE_E_BAD_PROBLEM, "the parameter vector is missing");
    // The equality rows are part of the total, not added to it: 2 among 5 is accepted, 6 among 5
    // is not.
    if (o.nlcon_present &&
        (o.nlcon_rows < 0 || o.nlcon_eq_rows < 0 || o.nlcon_eq_rows > o.nlcon_rows))
        return set_error(st, BRIDGE_E_BAD_PROBLEM, "%d nonlinear equality rows among %d rows",
                         o.nlcon_eq_rows, o.nlcon_rows);
    if (o.lincon_present &&
        (o.lincon_rows < 0 || o.lincon_eq_rows < 0 || o.lincon_eq_rows > o.lincon_rows))
        return set_error(st, BRIDGE_E_BAD_PROBLEM, "%d linear equality rows among %d rows",
                         o.lincon_eq_rows, o.lincon_rows);
    // The replacement comes first because it can itself answer with the automatic choice, which
    // the next step resolves.
    int32_t t = technique_to_run(o.technique);
    if (t == TECH_AUTOMATIC)
        t = bridge_automatic_technique(o.n, o.nlcon_present ? o.nlcon_rows : 0, false);
    // With nothing to optimize, this overrides whatever was asked for, so a technique that is not
    // available does not stop a run without parameters.
    if (o.n == 0) t = TECH_NONE;
    if (!available(t))
        return set_error(
            st, BRIDGE_E_TECH_UNAVAILABLE,
            "the optimization technique %s is not available; use LEVMAR, NRRIDG, NEWRAP, TRUREG, "
            "DBLDOG, QUANEW, CONGRA, NMSIMP or NONE",
            bridge_technique_name(t));
    // Of the available techniques only QUANEW takes nonlinear constraints. Constraints announced
    // with zero rows do not restrict the choice.
    if (o.nlcon_present && o.nlcon_rows > 0 && t != TECH_QUANEW)
        return set_error(st, BRIDGE_E_NLCON_UNAVAILABLE,
                         "nonlinear constraints are not available in this optimizer; %d constraint "
                         "rows were given",
                         o.nlcon_rows);
    if (int32_t rc = check_bounds(st); rc != BRIDGE_OK) return rc;
    if (int32_t rc = check_limits(st); rc != BRIDGE_OK) return rc;
    // The library is loaded here, by the first run that needs it, so that a
    // run it cannot carry out is refused before it starts.
    if (runs_through_nlopt(t, o)) {
        if (int32_t rc = require_nlopt(st, nlopt_library(), t); rc != BRIDGE_OK) return rc;
    }
    resolve_settings(st, t);

    st.n = o.n;
    // Sized and zeroed before the pointers below are taken, since assign may move the storage.
    // Resizing either vector later would leave the callbacks with stale pointers.
    st.gradient.assign(st.n, 0.0);
    st.hessian.assign(packed_size(st.n), 0.0);
    BRIDGEPROBLEM& p = st.problem;
    p.ctx.gradient = st.gradient.empty() ? nullptr : st.gradient.data();
    p.ctx.procstate = o.procstate;
    // Both values start out missing, so that zero or a result of the previous run is not taken for
    // a value of this one.
    p.ctx.value = p.ctx.value2 = missing_value();
    // The Hessian buffer exists for every technique, so that a Hessian
    // callback and the standard-error requests always have room.
    p.result.matrix = st.hessian.empty() ? nullptr : st.hessian.data();
    p.result.order = st.n;
    p.settings.xconv = st.settings.xconv.tol;
    p.settings.xsize = st.settings.xsize;
    // Clears what an earlier run left in the iteration state; the two fields set next must
    // therefore follow it.
    p.iter = BRIDGEITERSTATE{};
    p.iter.print_control = o.print_level;
    p.iter.mode = t;
    p.results.constraint_tol = st.settings.lceps;
    st.calls = 0;
    st.technique_in_effect = t;
    // Set last: when an allocation above throws, the state stays unprepared.
    st.prepared = true;
    return BRIDGE_OK;
}

}  // namespace

// An earlier error is cleared first, so that a message found afterwards belongs to this call.
// Running out of memory is turned into a return code here, with the parameter count that asked for
// the buffers, instead of reaching the caller as an exception.
int32_t bridge_prepare(BRIDGEIFACE* iface) {
    BridgeState* st = state_of(iface);
    if (st == nullptr) return BRIDGE_E_NO_STATE;
    clear_error(*st);
    try {
        return prepare(*st);
    } catch (const std::bad_alloc&) {
        st->prepared = false;
        return set_error(*st, BRIDGE_E_NO_MEMORY, "out of memory while preparing %d parameters",
                         st->options.n);
    }
}

}  // namespace pelox::bridge
