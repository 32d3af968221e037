// The state of one step of the procedure, reached through the per-procedure
// slot 4, and the memory-pool tracking node.
#pragma once

#include <cstdint>

#include "bridge/bridge.h"
#include "parserec.h"
#include "pelox_codes.h"
#include "proc_options.h"
#include "stmtnode.h"
#include "zma_state.h"

extern "C" {

struct NAMEREF {
    const char* name;  // blank-padded, not terminated
    int32_t length;
    int32_t index;  // an index or a state code
};

// Tracking node of one pool allocation; the list is kept in ascending pool order.
struct MemStr {
    void* block;
    int32_t size;
    int32_t pool;
    int32_t site;
    MemStr* next;
};

struct MODELREC;
struct GROUPREC;
struct MIXREC;
struct FITRESULT;
struct OUTOBJ;
struct PGMSYMTABLE;

// Folder slots of PROCSTATE, in this order.
enum FolderSlot : int32_t {
    FOLDER_MODELSPEC = 0,
    FOLDER_DESCRIPTIVE = 1,
    FOLDER_MODIFICATION = 2,
    FOLDER_OPTIMIZATION = 3,
    FOLDER_FIT = 4,
    FOLDER_RESIDUALS = 5,
    FOLDER_STANDARDIZED = 6,
    FOLDER_COUNT = 7,
};

inline constexpr int kTempPoolSlots = 15;  // 14 temporary pools and a spare flag

// Where FIML's start values come from for a group whose complete
// observations are fewer than half of its observations, or give no
// positive-definite covariance matrix.
enum StartRule : uint8_t {
    // The available-case moments over every observation, each loading's
    // instruments the indicators of its own factors.
    START_RULE_AVAILABLE_CASES = 0,
    // The ordinary rule: the complete observations' moments, the
    // available-case moments only where the complete observations give no
    // positive-definite covariance matrix, every other indicator an
    // instrument.
    START_RULE_ORDINARY = 1,
};

// The BY groups that are named in the step's summary of failed BY groups.
inline constexpr int kListedByGroups = 10;
// The longest BY line kept ("g=2 region=North"); a longer one is cut.
inline constexpr int kByLineSize = 256;

// The outcome of the step's BY groups so far, gathered as each one ends:
// the status variables report on every BY group, not on the last alone.
struct BYGROUPSTATUS {
    int32_t count;             // BY groups met, the current one included
    int32_t failed;            // BY groups whose optimization or standard errors failed
    int32_t opt_failed;        // ... whose optimization failed
    int32_t se_failed;         // ... whose standard errors failed (reported ones only)
    int32_t hessian_problems;  // ... whose information matrix was singular (reported ones only)
    int32_t listed_count;
    int32_t listed[kListedByGroups];  // the numbers of the first failed BY groups
    int32_t line_length;              // the current BY group's BY line, or 0
    char line[kByLineSize];
};

struct PROCSTATE {
    ZMAPROC zma;        // the matrix library's state
    STMTNODE* options;  // the PROC statement's node
    int32_t by_count;   // BY variables (slot 0)
    int32_t rc;         // return code
    void* by_info;      // BY variable list (extra word of slot 0)
    NAMEREF* proc_weight;
    NAMEREF* proc_freq;
    NAMEREF* proc_partial;
    NAMEREF* proc_var;
    int32_t method;
    int32_t saturated_status;  // a SaturatedStatus
    int32_t inmodel_by_status;
    int32_t inwgt_by_status;
    int32_t inest_by_status;
    int32_t fit_by_status;
    int32_t outputs_defined;
    int32_t filler0;
    int32_t* model_order;
    int32_t* group_order;
    int32_t* mixture_order;  // stays null: no step has a mixture
    void* out_model_sets;
    void* out_est_sets;
    void* out_data_sets;
    void* out_stat_sets;
    void* out_weight_sets;
    double elapsed;          // clock at step start, then the elapsed seconds
    const char* underscore;  // "__"
    int32_t model_count;
    int32_t group_count;
    int32_t mixture_count;  // 0 in every step
    int32_t var_count;      // PROC VAR, PARTIAL, WEIGHT, FREQ counts; -10000 while absent
    int32_t partial_count;
    int32_t weight_count;
    int32_t freq_count;
    int32_t filler1;
    double total_nobs;  // sum over the BY group's groups of weight_count + n_incomplete
    MODELREC* models;
    GROUPREC* groups;
    MIXREC* mixtures;
    FITRESULT* baseline_fit;
    FITRESULT* saturated_fit;
    // Model set-up: REFMODEL merge order, generated parameter names, BY names.
    int32_t refmodel_count;
    int32_t default_parm_count;  // default parameters to be named "_Add" + number
    int32_t* reference_order;    // model indices in merge order (pool 180)
    char* default_parm_names;    // the "_Add" names, one after another (pool 160)
    int32_t prefix_count;        // PREFIXNODEs made in this step
    int32_t filler_setup;
    struct PREFIXNODE* prefix_list;  // newest first
    char* automatic_names;           // the generated prefix names (pool 160)
    NAMEREF* by_names;               // one per BY variable (pool 180)
    int32_t parameters_count;        // names given in PARAMETERS statements
    int32_t parm_count;              // parameters in the table
    int32_t indep_parm_count;        // independent parameters
    int32_t testfunc_count;
    int32_t simtests_count;
    int32_t seed;  // RANDOM=
    uint8_t* parameters_default;
    NAMEREF* parameters_names;
    NAMEREF* parm_names;  // by index: the first name met; state = the index
    NAMEREF* simtests_tests;
    NAMEREF* simtests_funcs;
    NAMEREF* testfunc_names;
    double* parm_values;
    double* parm_stderr;
    double* parameters_values;
    struct BOUNDSREC* bounds;
    struct BOUNDSREC* nlincon;
    struct LINCONREC* lincon;
    // Index maps of the PARAMETERS, NLINCON, TESTFUNC and SIMTESTS names
    // into the parameter table, one int32 per name (-10000 names nothing);
    // the three test maps lie one after another in one block.
    int32_t* parameters_map;
    int32_t* nlincon_map;
    int32_t* testfunc_map;
    int32_t* simtests_map;
    int32_t unique_variance_count;     // exploratory FACTOR models with constraints
    int32_t mixture_weight_count;      // 0 in every step
    int32_t mixture_constraint_count;  // 0 in every step
    int32_t filler_parm;
    int32_t first_free_matrix;  // 11 once the fixed matrices are numbered
    uint8_t zma_idle;           // 1 at step start; 0 while the library is started
    uint8_t hessian_problem;    // reported as HESS_MP
    uint8_t bridge_active;
    uint8_t graphics_enabled;
    BYGROUPSTATUS by_status;
    BRIDGEIFACE bridge;
    double* saved_start;
    // parm_count flags of the BY group's start values: 1 where the value was
    // given (in a model or PARAMETERS statement, or read from INEST=), 0
    // where the start values computed it; null before the start values
    // (pool 180).
    uint8_t* typed_starts;
    // The rule of the current start values under FIML (StartRule).
    uint8_t start_rule;
    // The optimization run's working set and the results it leaves for the
    // later phases (fit indices, estimate tables, LM tests, output data
    // sets).  n = indep_parm_count (the optimizer's parameters), N =
    // parm_count (the dependent ones last).
    int32_t* run_pool;         // the caller's temporary-pool handle, for the callbacks
    void* objective_context;   // the evaluator context of the running optimization
    double* run_work_moments;  // callbacks' work vectors
    double* run_work_derivatives;
    double* lower_bounds;  // n each, or null without bounds
    double* upper_bounds;
    double* gradient_buffer;  // N
    double* hessian_buffer;   // packed n(n+1)/2
    double* parm_covariance;  // packed covariance of the estimates, order N (N+1 with LM tests and
                              // N == n)
    int32_t* nlincon_rows;    // nonlinear-constraint row list: k+1 upper rows, -(k+1) lower rows
    int32_t nlincon_row_count;
    int32_t nlincon_equality_rows;
    int32_t*
        dropped_equality_flags;   // per linear equality row: -10000 dropped as dependent, else 0
    int32_t* active_bound_codes;  // n: 1 lower, -1 upper, 2 equal bounds, else not at a bound
    int32_t* lincon_status;       // per linear-constraint row: 2, -2 equality; 1, 0, -1 inequality
    // n flags, 1 for a parameter that reaches no moment at the estimates (its
    // column of the moments' Jacobian is zero and no held constraint ties
    // it to the others), or null when there is none.
    int32_t* unreached_parms;
    int32_t unreached_parm_count;
    int32_t dropped_equality_count;
    int32_t active_constraint_count;  // as the optimizer reports it
    int32_t active_bound_count;       // codes 1 and -1
    int32_t active_inequality_count;  // linear inequality rows with code 1
    int32_t iteration_record;         // -1 before a run, -2 after a robust run
    uint8_t se_from_observed;         // the standard errors came from the observed information
    uint8_t optimization_running;
    uint8_t lm_switch;  // some fitted model has an LMTEST statement
    uint8_t filler_run;
    double final_value;            // the final objective value (robust runs)
    double objective_value;        // the objective at the last point evaluated for the run
    double sample_multiplier;      // T: the sum of the groups' weight counts
    double optimizer_print_level;  // the running optimizer's print level (set by its callbacks)
    void* fit_dataset;  // the OUTFIT= descriptor (FITDATASET, pool 180); null until its first row
    void* output_sets;  // the output data sets and their row cells (OUTPUTSETS, pool 180)
    double* fit_copy;   // the overall fit vector for the path diagrams (49 doubles, pool 124)
    void* session;      // STMTSESSION
    int32_t total_moments;
    int32_t session_errors;
    int32_t session_failure;
    int32_t filler2;
    // The programming statements' relations to the parameters (null without
    // them, pool 136): first derivatives of the dependent parameters, their
    // second derivatives, first derivatives of the computed functions; the
    // parameter index of each input of differentiation (-10000: a PARAMETERS
    // value) and of each dependent parameter of the first relation.
    PGMSYMTABLE* dependent_first_derivatives;
    PGMSYMTABLE* dependent_second_derivatives;
    PGMSYMTABLE* function_derivatives;
    int32_t* derivative_input_map;
    int32_t* dependent_parameter_map;
    OUTOBJ* output_manager;
    OUTOBJ* output_root;
    OUTOBJ* folders[FOLDER_COUNT];
    OUTOBJ* group_folder;  // the folder of the group whose descriptive tables are being printed
    int32_t temp_busy[kTempPoolSlots];
    int32_t task_level;
    int32_t node_count;
    int32_t total_bytes;
    MemStr* nodes;
};

}  // extern "C"

// The running step's state, from the per-procedure slot 4.
PROCSTATE* current_procstate();

// Raises the step's return code to at least rc; a lower rc leaves it as it is.
inline void raise_rc(PROCSTATE* ps, int rc) {
    if (ps->rc < rc) ps->rc = rc;
}

// Whether the step prints nothing (NOPRINT).
inline bool printing_suppressed(const PROCSTATE* ps) {
    return opt_on(ps->options, procopt::kNoPrint);
}
