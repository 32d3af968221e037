// The records that the procedure module and the optimizer module share: the
// interface record, its callback and function tables, options, problem,
// output requests and results.  They cross a module boundary: plain C layout.
#pragma once

#include <cstdint>

#include "host/missing_values.h"
#include "stmtnode.h"

extern "C" {

struct OUTOBJ;
struct BRIDGEIFACE;

// ---- callbacks (procedure functions that the optimizer calls) ---------------
// Every callback takes the interface first and returns 0 on success.  The
// objective callbacks write the function value into problem->ctx.value (and
// value2), the gradient into problem->ctx.gradient (n doubles) and the packed
// Hessian into problem->result.matrix (n(n+1)/2 doubles).  A function value
// that cannot be formed at the current point is reported as a missing value
// (or a nonzero return): the optimizer then takes a shorter step.
using BridgeCallbackFn = int32_t (*)(BRIDGEIFACE* iface);
// Row r of the linear constraints: coefficients (n doubles) and right-hand
// side.  Rows are equality rows first; every row reads coef'x >= rhs, or
// coef'x = rhs for an equality row.
using BridgeLinconRowFn = int32_t (*)(BRIDGEIFACE* iface, int32_t row, double* coef, double* rhs);

struct BRIDGECALLBACKS {
    BridgeLinconRowFn linear_constraint_row;  // 0
    BridgeCallbackFn objective;               // 1: value
    BridgeCallbackFn objective_gradient;      // 2: value and gradient
    BridgeCallbackFn objective_hessian;       // 3: value, gradient and Hessian
    BridgeCallbackFn unused4;                 // 4
    BridgeCallbackFn objective_hessian2;      // 5: as slot 3
    // 6: the procedure's verdict on the point a run reached and took as
    // converged, asked once before the run's tables: 0 the point stands;
    // otherwise the run status (one of the failures below) the run ends with,
    // a constraint that does not hold there, say.  Null: every such point stands.
    BridgeCallbackFn solution_check;
    BridgeCallbackFn constraint_values;    // 7: nonlinear constraint values
    BridgeCallbackFn constraint_jacobian;  // 8: their Jacobian
    // 9: value, gradient and the exact Hessian, where slots 3 and 5 give an
    // approximation (the expected information); null where the procedure
    // has no exact second derivatives.  The optimizer uses it while it
    // iterates; its compute requests keep to slots 3 and 5.
    BridgeCallbackFn objective_exact_hessian;
};

// ---- the optimizer's function table ---------------------------------------
struct BRIDGEOPTIONS;

struct BRIDGEFUNCS {
    int32_t (*shutdown)(BRIDGEIFACE* iface);                                                 // 0
    int32_t (*run)(BRIDGEIFACE* iface);                                                      // 1
    void* reserved2;                                                                         // 2
    int32_t (*apply_nloptions)(BRIDGEIFACE* iface, BRIDGEOPTIONS* options, STMTNODE* node);  // 3
    int32_t (*prepare)(BRIDGEIFACE* iface);                                                  // 4
    void* reserved5;
    void* reserved6;
    void* reserved7;
    void* reserved8;
    void* reserved9;
    int32_t (*compute)(BRIDGEIFACE* iface);  // 10
};

// ---- options --------------------------------------------------------------
// One parameter name: its length, then up to 32 characters, not terminated.
struct BRIDGEPARMNAME {
    uint16_t length;
    char name[32];
};
static_assert(sizeof(BRIDGEPARMNAME) == 34);

// A convergence criterion of the NLOPTIONS statement: its tolerance and the
// number of successive iterations that must meet it (0 means 1).  A missing
// tolerance means "not given": the technique's default applies.
struct BRIDGECRITERION {
    double tol;
    int32_t successive;
    int32_t filler;
};

// Owned by the optimizer; the entry sets the defaults.  Doubles that hold a
// missing value are "not given" and resolved by prepare.
struct BRIDGEOPTIONS {
    int32_t print_level;       // 0 no tables, 1 summary, 2 default, 3 history, 4 all
    int32_t derivative_check;  // 3: check the analytic gradient against differences
    uint8_t bounds_present;
    uint8_t lincon_present;
    uint8_t nlcon_present;
    uint8_t problem_set;        // 1 once the procedure has described the problem
    int32_t reserved_run_word;  // cleared by the procedure before every run
    int32_t technique;          // TECHNIQUE code; 0 automatic
    int32_t update;             // UPDATE code (quasi-Newton and conjugate gradients)
    int32_t line_search;        // LINESEARCH method 1-8; 0 default
    int32_t n;                  // parameters the optimizer moves
    int32_t lincon_rows;
    int32_t lincon_eq_rows;
    int32_t nlcon_rows;
    int32_t nlcon_eq_rows;
    int32_t objective_kind;  // 1: a general objective through the callbacks
    int32_t moment_count;    // number of moments of all groups together
    double max_iter;
    double max_iter2;  // second MAXITER value (kept for later techniques)
    double max_func;
    double max_time;  // seconds
    double fconv;
    double gconv;
    double xconv;
    double instep;       // LEVMAR: initial Marquardt parameter; NEWRAP, NRRIDG: first step bound
    double lsprecision;  // NEWRAP: sufficient-decrease fraction of the line search
    double singular;     // singularity criterion of factorizations
    double* parameters;  // the procedure's parameter vector, moved in place
    double* lower;       // n lower bounds, or null
    double* upper;       // n upper bounds, or null
    void* procstate;     // back pointer for the callbacks
    double covsing;
    double vsingular;
    double asingular;
    double msingular;
    int32_t g4_threshold;   // generalized-inverse kind 4 below this many parameters
    int32_t g4_kind;        // 1: sweep-based g2 inverse, 4: Moore-Penrose inverse
    BRIDGEPARMNAME* names;  // n names, or null
    // Settings of the NLOPTIONS statement only.
    double absconv;  // ABSCONV: stop when f <= absconv
    BRIDGECRITERION absfconv;
    BRIDGECRITERION absgconv;
    BRIDGECRITERION absxconv;
    BRIDGECRITERION fconv_n;  // successive-iteration counts of FCONV, GCONV, XCONV
    BRIDGECRITERION gconv_n;
    BRIDGECRITERION xconv_n;
    BRIDGECRITERION fconv2;
    BRIDGECRITERION gconv2;
    double maxstep;              // largest step length; missing: none
    int32_t maxstep_iterations;  // MAXSTEP applies to this many first iterations (0: all)
    int32_t miniter;
    double dampstep;  // DAMPSTEP factor; missing: off
    double infstep;
    double fsize;
    double xsize;
    double restart;
    double inhessian;   // INHESSIAN value; missing: not given
    int32_t hescal;     // HESCAL 0-3
    int32_t version;    // VERSION 1-3
    double lcepsilon;   // constraint tolerance base
    double lcdeact;     // multiplier threshold for dropping a constraint
    double lcsingular;  // dependence tolerance of constraint rows
    double covfuzz;
    int32_t random_seed;
    uint8_t diahes;               // DIAHES
    uint8_t nomiss;               // NOMISS
    uint8_t print_history_parms;  // PHISTPARMS
    uint8_t socket_given;         // SOCKET= (ignored with a note)
    uint8_t inhessian_given;
    uint8_t dampstep_given;
    // 1 where the objective's least value is 0 (a discrepancy, whose perfect
    // fit is 0): a stop where it is 0 is a global minimum, whatever the
    // curvature differenced there says.
    uint8_t value_least_zero;
    uint8_t filler[1];
    // The size of each parameter in the units of the data (n values, NaN
    // where unknown), or null for none: the optimizer moves each parameter
    // divided by its size (rounded to a power of two), and a convergence
    // test met where the gradient in these units is still large is no
    // convergence.
    const double* data_units;
    // One flag per parameter (or null for none; taken only with data_units): 1 for a
    // parameter that moves only the implied means (an intercept, the mean
    // of an independent variable).  The optimizer sees each such parameter
    // at the data's centre, an affine combination of it and the parameters
    // whose mean terms it can take over (an intercept plus a slope times a
    // covariate's mean), so that a change of the data's origin does not
    // couple them.
    const uint8_t* data_intercepts;
    // Per parameter (n values, or null for none known): 1 where the
    // parameter moves some implied covariance (a variance, a covariance, a
    // loading, a path), whose own value, beyond the data's scale, is the
    // unit in which its gradient is judged; 0 where it places only the means
    // (an intercept, a mean), whose value a shift of the origin sets.
    const uint8_t* scale_parameters;
    // The size of the objective's value in the units of the data (0 or 1:
    // a scale-free objective), that of its finest part where its parts grow
    // apart with the units (ULS with means): the optimizer sees the
    // objective divided by it (rounded to a power of two), so that every
    // stop test resolves that part too.
    double data_unit_value;
    // The size of the whole value there (0: data_unit_value), in which the
    // gradient in the data's units is judged.
    double data_unit_whole;
    // What the objective was taken less of to be free of the data's units
    // (FIML's units' part of -2 ln L / N, 0 otherwise): the values the
    // optimizer reports add it back.
    double data_unit_offset;
};

// ---- problem record -----------------------------------------------------
// The callback context: what the objective callbacks fill and read.
struct BRIDGECTX {
    double* gradient;  // n doubles
    void* procstate;   // back pointer (the value in the options record)
    double value;      // function-value places: the callbacks store f in both
    double value2;
};

struct BRIDGEPROBRESULTS {
    double constraint_tol;  // base of the constraint tolerance (LCEPSILON)
    int32_t dropped_eq;     // linear equality rows dropped as dependent
    int32_t filler;
    int32_t* bound_codes;  // n: 1 at lower, -1 at upper, 2 equal bounds, 0 free
    int32_t* eq_status;    // per equality row; negative: dropped
    double* nlc_values;    // filled by callback 7
    double* nlc_jacobian;  // filled by callback 8
    int32_t active_count;  // parameters whose bound code is 1, -1 or 2, and nonlinear equality rows
    int32_t nlc_active_inequalities;  // nonlinear inequality rows on their boundary
    // The size in the data's units of each linear row's terms, then of each
    // nonlinear row's (a power of two; null when there are no rows): the
    // optimizer holds a row a'x >= b to within constraint_tol times its size
    // in the data's units, and a check of the row at the solution measures
    // its violation in the same way, against constraint_tol (size + |b|).
    const double* row_sizes;
};

struct BRIDGESETTINGS {
    double xconv;  // parameter-change criterion
    double xsize;  // typical parameter size
};

struct BRIDGEITERSTATE {
    int32_t function_calls;  // advanced by the objective callbacks
    int32_t hessian_calls;
    int32_t tol_exponent;  // decimal exponent applied to constraint_tol
    int32_t gradient_calls;
    double iteration;      // current iteration number
    double print_control;  // the print level in effect
    int32_t mode;          // the technique in effect (8: LEVMAR)
    int32_t filler;
};

struct BRIDGECOVREQ {
    double singularity;    // relative singularity tolerance of the information matrix
    double scale;          // covariance = scale x generalized inverse of the information
    double* stderr_out;    // n standard errors, or null
    uint8_t reserved;      // cleared by the procedure
    uint8_t hessian_flag;  // set when the information matrix is singular or indefinite
    uint8_t filler[6];
    // Where the information was formed in the procedure's parameters and
    // taken to the intercepts at the data's centre after: the largest
    // coupling of an intercept (the origin's distance from the centre, in
    // the parameters' sizes) and that intercept's index; 0 and -1 otherwise.
    double origin_distance;
    int32_t far_intercept;
    int32_t filler2;
};

struct BRIDGEMATRIX {
    double* matrix;  // packed lower triangle, n(n+1)/2; also the Hessian buffer
    int32_t order;
    int32_t filler;
};

struct BRIDGEPROBLEM {
    BRIDGECTX ctx;
    BRIDGEPROBRESULTS results;
    int32_t* technique;  // the technique in effect; 0 until prepare
    BRIDGESETTINGS settings;
    BRIDGEITERSTATE iter;
    BRIDGECOVREQ cov;
    BRIDGEMATRIX result;
    int32_t request;  // BridgeRequest code for compute
    int32_t filler;
};

// ---- output requests ------------------------------------------------------
inline constexpr int kBridgeTableSlots = 44;
inline constexpr int kBridgeTemplateWord = 32;

struct BRIDGEOUTREQ {
    int32_t all_off;   // 1 when all output is switched off
    int32_t run_bits;  // bit 0: preliminary run
    int32_t no_output;
    int32_t filler;
    OUTOBJ* manager;
    const char* tables[kBridgeTableSlots];  // null: the table is not produced
    char template1[kBridgeTemplateWord];
    int32_t template1_length;
    char template2[kBridgeTemplateWord];
    int32_t template2_length;
};

struct BRIDGEOUTCTX {
    BRIDGEOUTREQ* request;
};

// ---- results --------------------------------------------------------------
struct BRIDGESOLUTION {
    uint8_t bound_multipliers;  // multipliers of active bounds are reported
    uint8_t unused;
    uint8_t nlc_reported;  // nonlinear constraints are reported
    uint8_t filler;
    int32_t lincon_count;
    int32_t lincon_eq_count;
    int32_t nlcon_count;
    int32_t nlcon_eq_count;
    int32_t active_count;     // m: active constraints other than bounds
    int32_t ld_active_count;  // linearly dependent active constraints
    int32_t ld_active_bound_count;
    int32_t active_bound_count;  // parameters with bound status 1, -1 or 2
    int32_t* bound_status;       // n
    int32_t* parameter_order;    // n; the last active_bound_count are the bound parameters
    int32_t* active_list;        // m active then ld_active_count dependent constraint numbers
    double* projected_gradient;  // n - active_bound_count - m
    double* multipliers;         // active bounds, then active constraints in list order
    double* nlc_constants;
    double* nlc_values;
    double* lagrange_gradient;  // n
    int16_t* nlc_directions;
};

struct BRIDGEVALUES {
    double run_state;  // iteration number while running; -(1 + iterations) after the run
    double lagrange_value;
};

struct BRIDGEMATRIXINFO {
    int32_t storage_kind;  // 1 packed lower triangle, 2 diagonal only
    int32_t cov_rank;
};

struct BRIDGEFLAGS {
    int32_t gradient_flag;  // the projected gradient and the Lagrange gradient are reported
};

// A message for the procedure to pass on: a BridgeError code and its text.
struct BRIDGEMESSAGE {
    int32_t code;
    char text[252];
};

struct BRIDGERESULTS {
    int32_t termination;  // BridgeTermination; +100: met at the start values
    int32_t status;       // the last run's status
    BRIDGESOLUTION solution;
    BRIDGEVALUES values;
    BRIDGEMATRIXINFO* matrix;  // null until a covariance request formed it
    BRIDGEFLAGS flags;
    int32_t iterations;
    int32_t function_calls;
    double objective;         // f at the point reached
    double max_abs_gradient;  // of the projected gradient
    BRIDGEMESSAGE error;      // why the last call failed (code 0: no error)
    BRIDGEMESSAGE note;       // a note worth logging (code 0: none)
};

// ---- the interface record (in PROCSTATE; zero at step start) ---------------
struct BRIDGEIFACE {
    BRIDGECALLBACKS* callbacks;
    BRIDGEOUTCTX* output;
    BRIDGEOPTIONS* options;
    void* module_handle;
    BRIDGEPROBLEM* problem;
    BRIDGEFUNCS* funcs;
    BRIDGERESULTS* results;
    void* impl;  // the optimizer's own state
};

// The optimizer module's entry: fills the interface's pointers; 0 on success.
using BridgeEntryFn = int32_t (*)(BRIDGEIFACE* iface, void* unused);

}  // extern "C"

// The exported name of the entry point.
inline constexpr const char* kBridgeEntryName = "qelnlobr_entry";
inline constexpr const char* kBridgeModuleName = "qelnlobr";

// ---- codes ----------------------------------------------------------------
enum BridgeTechnique : int32_t {
    TECH_AUTOMATIC = 0,
    TECH_NONE = 1,
    TECH_TRUREG = 2,
    TECH_NEWRAP = 3,
    TECH_NRRIDG = 4,
    TECH_OLDRAP = 6,
    TECH_LEVMAR = 8,
    TECH_DBLDOG = 9,
    TECH_QUANEW = 10,
    TECH_QUANEW_ALT = 11,  // read as QUANEW
    TECH_HYQUAN = 12,
    TECH_CONGRA = 13,
    TECH_NMSIMP = 14,
    TECH_NMSIM2 = 15,
    TECH_QUADAS = 16,
    TECH_LICOMP = 20,
    TECH_VMCWD = 21,
};
inline const char* bridge_technique_name(int32_t code) {
    switch (code) {
        case TECH_AUTOMATIC:
            return "AUTOMATIC";
        case TECH_NONE:
            return "NONE";
        case TECH_TRUREG:
            return "TRUREG";
        case TECH_NEWRAP:
            return "NEWRAP";
        case TECH_NRRIDG:
            return "NRRIDG";
        case TECH_OLDRAP:
            return "OLDRAP";
        case TECH_LEVMAR:
            return "LEVMAR";
        case TECH_DBLDOG:
            return "DBLDOG";
        case TECH_QUANEW:
            return "QUANEW";
        case TECH_QUANEW_ALT:
            return "QUANEW";
        case TECH_HYQUAN:
            return "HYQUAN";
        case TECH_CONGRA:
            return "CONGRA";
        case TECH_NMSIMP:
            return "NMSIMP";
        case TECH_NMSIM2:
            return "NMSIM2";
        case TECH_QUADAS:
            return "QUADAS";
        case TECH_LICOMP:
            return "LICOMP";
        case TECH_VMCWD:
            return "VMCWD";
        default:
            return "unknown technique";
    }
}
// The automatic choice for a problem of n parameters: NONE without
// parameters; QUANEW with nonlinear constraint rows; CONGRA from 1000
// parameters, QUANEW from 500; below that NRRIDG under FIML, else LEVMAR.
inline int32_t bridge_automatic_technique(int32_t n, int32_t nlcon_rows, bool fiml) {
    if (n == 0) return TECH_NONE;
    if (nlcon_rows > 0) return TECH_QUANEW;
    if (n >= 1000) return TECH_CONGRA;
    if (n >= 500) return TECH_QUANEW;
    return fiml ? TECH_NRRIDG : TECH_LEVMAR;
}

// How far the data's origin may lie from its centre, in the intercepts'
// own sizes (the coupling K of an intercept with a path whose mean term it
// takes over), before the optimizer, and the procedure's own Newton
// iteration of direct robust estimation, hold the intercepts at their best
// values for the other parameters rather than centring them once.  Below
// it, the valley a linear centring leaves is wide enough for steps from
// start values a few tenths of the parameters' sizes away, and each
// evaluation costs one call, not two.
inline constexpr double kInterceptProfileCoupling = 32.0;

enum BridgeRequest : int32_t {
    BRIDGE_REQ_HESSIAN = 1,
    BRIDGE_REQ_EXPECTED_COV = 2,
    BRIDGE_REQ_LINDEP = 7,
    // The inverse of the Hessian the last BRIDGE_REQ_HESSIAN formed, taken
    // where that Hessian was formed with the intercepts at the data's
    // centre (an error where it was not): a far origin makes the Hessian
    // in the procedure's parameters as ill conditioned as the square of
    // the origin's distance in deviations, and its inverse lost that many
    // digits.  Pivots below cov.singularity of their diagonal (on the
    // correlation form) make it singular.
    BRIDGE_REQ_HESSIAN_INVERSE = 8,
};
inline const char* bridge_request_name(int32_t code) {
    switch (code) {
        case BRIDGE_REQ_HESSIAN:
            return "BRIDGE_REQ_HESSIAN";
        case BRIDGE_REQ_EXPECTED_COV:
            return "BRIDGE_REQ_EXPECTED_COV";
        case BRIDGE_REQ_LINDEP:
            return "BRIDGE_REQ_LINDEP";
        case BRIDGE_REQ_HESSIAN_INVERSE:
            return "BRIDGE_REQ_HESSIAN_INVERSE";
        default:
            return "unknown request";
    }
}

// Statuses of bridge_run: >= 0 converged; -1..-4 no usable result; <= -5
// the point reached is reported.
enum BridgeRunStatus : int32_t {
    BRIDGE_RUN_CONVERGED = 0,
    BRIDGE_RUN_BAD_INPUT = -1,
    BRIDGE_RUN_INFEASIBLE = -2,
    BRIDGE_RUN_NO_MEMORY = -3,
    BRIDGE_RUN_NOT_PREPARED = -4,
    BRIDGE_RUN_MAX_ITER = -5,
    BRIDGE_RUN_MAX_FUNC = -6,
    BRIDGE_RUN_MAX_TIME = -7,
    BRIDGE_RUN_NO_PROGRESS = -8,
    BRIDGE_RUN_LOST_EVALUATION = -9,       // no evaluable point near the current one
    BRIDGE_RUN_FLAT_SLOPE = -10,           // ABSGTOL met where f still falls: not a minimum
    BRIDGE_RUN_HELD_CONSTRAINT = -11,      // a test met where an active constraint should be left
    BRIDGE_RUN_CONSTRAINT_VIOLATED = -12,  // the procedure found a constraint unmet there
    BRIDGE_RUN_NOT_EVALUABLE = -10000000,
};
inline const char* bridge_run_status_name(int32_t code) {
    switch (code) {
        case BRIDGE_RUN_CONVERGED:
            return "converged";
        case BRIDGE_RUN_BAD_INPUT:
            return "bad input";
        case BRIDGE_RUN_INFEASIBLE:
            return "no feasible point";
        case BRIDGE_RUN_NO_MEMORY:
            return "out of memory";
        case BRIDGE_RUN_NOT_PREPARED:
            return "not prepared";
        case BRIDGE_RUN_MAX_ITER:
            return "iteration limit reached";
        case BRIDGE_RUN_MAX_FUNC:
            return "function-call limit reached";
        case BRIDGE_RUN_MAX_TIME:
            return "time limit reached";
        case BRIDGE_RUN_NO_PROGRESS:
            return "no further progress";
        case BRIDGE_RUN_LOST_EVALUATION:
            return "objective not evaluable near the current point";
        case BRIDGE_RUN_FLAT_SLOPE:
            return "the absolute gradient criterion was met on a flat slope, not at a minimum";
        case BRIDGE_RUN_HELD_CONSTRAINT:
            return "an active constraint is held where its Lagrange multiplier says to release "
                   "it, so the point is not a minimum under the constraints";
        case BRIDGE_RUN_CONSTRAINT_VIOLATED:
            return "a constraint is violated at the point reached";
        case BRIDGE_RUN_NOT_EVALUABLE:
            return "objective not evaluable at the start";
        default:
            return code > 0 ? "converged" : "unknown status";
    }
}

enum BridgeTermination : int32_t {
    TERM_NONE = 0,
    TERM_ABSTOL = 1,
    TERM_ABSFTOL = 2,
    TERM_ABSGTOL = 3,
    TERM_ABSXTOL = 4,
    TERM_FTOL = 5,
    TERM_GTOL = 6,
    TERM_XTOL = 7,
    TERM_FTOL2 = 8,
    TERM_GTOL2 = 9,
    TERM_N_ACTIVE = 10,
    TERM_PROBLEMS = -1,
};
inline constexpr int32_t kTermAtStartOffset = 100;
// The criterion's name as the estimates data set writes it.
inline const char* bridge_termination_name(int32_t code) {
    if (code > kTermAtStartOffset) code -= kTermAtStartOffset;
    switch (code) {
        case TERM_NONE:
            return "";
        case TERM_ABSTOL:
            return "ABSTOL";
        case TERM_ABSFTOL:
            return "ABSFTOL";
        case TERM_ABSGTOL:
            return "ABSGTOL";
        case TERM_ABSXTOL:
            return "ABSXTOL";
        case TERM_FTOL:
            return "FTOL";
        case TERM_GTOL:
            return "GTOL";
        case TERM_XTOL:
            return "XTOL";
        case TERM_FTOL2:
            return "FTOL2";
        case TERM_GTOL2:
            return "GTOL2";
        case TERM_N_ACTIVE:
            return "N_ACTIVE";
        default:
            return code < 0 ? "PROBLEMS" : "";
    }
}

// Return codes of apply_nloptions, prepare and compute (0 success).
enum BridgeError : int32_t {
    BRIDGE_OK = 0,
    BRIDGE_E_NO_STATE = 1,           // the interface was not filled by the entry
    BRIDGE_E_BAD_OPTION = 2,         // an option value out of range
    BRIDGE_E_TECH_UNAVAILABLE = 3,   // technique not available in this module
    BRIDGE_E_NLCON_UNAVAILABLE = 4,  // nonlinear constraints not available
    BRIDGE_E_BAD_PROBLEM = 5,        // problem description incomplete or inconsistent
    BRIDGE_E_NO_MEMORY = 6,
    BRIDGE_E_NOT_PREPARED = 7,
    BRIDGE_E_BAD_REQUEST = 8,
    BRIDGE_E_NOT_EVALUABLE = 9,     // a callback gave missing values
    BRIDGE_E_SINGULAR = 10,         // the information matrix has no usable inverse
    BRIDGE_E_FLAT_SLOPE = 11,       // the run stopped on a flat slope (BRIDGE_RUN_FLAT_SLOPE)
    BRIDGE_E_REFUSED_STOP = 12,     // a failed run had met a test far from a minimum
    BRIDGE_E_HELD_CONSTRAINT = 13,  // the run stopped holding a constraint it should leave
};
inline const char* bridge_error_name(int32_t code) {
    switch (code) {
        case BRIDGE_OK:
            return "BRIDGE_OK";
        case BRIDGE_E_NO_STATE:
            return "BRIDGE_E_NO_STATE";
        case BRIDGE_E_BAD_OPTION:
            return "BRIDGE_E_BAD_OPTION";
        case BRIDGE_E_TECH_UNAVAILABLE:
            return "BRIDGE_E_TECH_UNAVAILABLE";
        case BRIDGE_E_NLCON_UNAVAILABLE:
            return "BRIDGE_E_NLCON_UNAVAILABLE";
        case BRIDGE_E_BAD_PROBLEM:
            return "BRIDGE_E_BAD_PROBLEM";
        case BRIDGE_E_NO_MEMORY:
            return "BRIDGE_E_NO_MEMORY";
        case BRIDGE_E_NOT_PREPARED:
            return "BRIDGE_E_NOT_PREPARED";
        case BRIDGE_E_BAD_REQUEST:
            return "BRIDGE_E_BAD_REQUEST";
        case BRIDGE_E_NOT_EVALUABLE:
            return "BRIDGE_E_NOT_EVALUABLE";
        case BRIDGE_E_SINGULAR:
            return "BRIDGE_E_SINGULAR";
        case BRIDGE_E_FLAT_SLOPE:
            return "BRIDGE_E_FLAT_SLOPE";
        case BRIDGE_E_REFUSED_STOP:
            return "BRIDGE_E_REFUSED_STOP";
        case BRIDGE_E_HELD_CONSTRAINT:
            return "BRIDGE_E_HELD_CONSTRAINT";
        default:
            return "unknown error";
    }
}

enum BridgeNote : int32_t {
    BRIDGE_NOTE_NONE = 0,
    BRIDGE_NOTE_SOCKET_IGNORED = 1,
    BRIDGE_NOTE_DERIVATIVE_CHECK = 2,  // DERCHECK result at the start values
};
inline const char* bridge_note_name(int32_t code) {
    switch (code) {
        case BRIDGE_NOTE_NONE:
            return "BRIDGE_NOTE_NONE";
        case BRIDGE_NOTE_SOCKET_IGNORED:
            return "BRIDGE_NOTE_SOCKET_IGNORED";
        case BRIDGE_NOTE_DERIVATIVE_CHECK:
            return "BRIDGE_NOTE_DERIVATIVE_CHECK";
        default:
            return "unknown note";
    }
}

// Slots of the output request's table names (alphabetical order of the
// module's tables).
enum BridgeTableSlot : int32_t {
    TABLE_CONVERGENCE_STATUS = 2,
    TABLE_INPUT_OPTIONS = 12,
    TABLE_ITER_HIST = 15,
    TABLE_ITER_START = 16,
    TABLE_ITER_STOP = 17,
    TABLE_LAGRANGE = 25,
    TABLE_LIN_CON = 26,
    TABLE_LIN_CON_DEL = 27,
    TABLE_LIN_CON_SOL = 28,
    TABLE_LIN_DEP = 29,
    TABLE_RESERVED_33 = 33,
    TABLE_RESERVED_34 = 34,
    TABLE_PROBLEM_DESCRIPTION = 35,
    TABLE_PROJ_GRAD = 36,
};
inline const char* bridge_table_name(int32_t slot) {
    switch (slot) {
        case TABLE_CONVERGENCE_STATUS:
            return "ConvergenceStatus";
        case TABLE_INPUT_OPTIONS:
            return "InputOptions";
        case TABLE_ITER_HIST:
            return "IterHist";
        case TABLE_ITER_START:
            return "IterStart";
        case TABLE_ITER_STOP:
            return "IterStop";
        case TABLE_LAGRANGE:
            return "Lagrange";
        case TABLE_LIN_CON:
            return "LinCon";
        case TABLE_LIN_CON_DEL:
            return "LinConDel";
        case TABLE_LIN_CON_SOL:
            return "LinConSol";
        case TABLE_LIN_DEP:
            return "LinDep";
        case TABLE_PROBLEM_DESCRIPTION:
            return "ProblemDescription";
        case TABLE_PROJ_GRAD:
            return "ProjGrad";
        default:
            return nullptr;
    }
}

// The host's ordinary missing value (NaN-coded), and the test for any value
// whose exponent bits are all ones (missing values, NaN, infinities).
inline constexpr uint64_t kBridgeMissingBits = kMissingOrdinaryBits;
