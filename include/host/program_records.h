// The records of the host's programming-statement compiler that cross the
// module boundary (symbols, symbol lists, relation tables) and the codes of
// its services: symbol classes, relation codes, run arguments and statuses.
#pragma once

#include <cstdint>

#include "host/hostctx.h"

extern "C" {

// --- symbols ---------------------------------------------------------------------

// PGMSYMBOL::type.
inline constexpr char PGMTYPE_NUMERIC = 'n';
inline constexpr char PGMTYPE_CHARACTER = 'c';

// PGMSYMBOL::binding: the module sets it once `value` points at a cell of its own.
inline constexpr char PGMBIND_BOUND = 'a';

// PGMSYMBOL::flags.  The compiler sets ASSIGNED and READ; the module sets the
// other two while it registers parameters.
inline constexpr uint8_t PGMFLAG_ASSIGNED = 0x80;     // some statement assigns the symbol
inline constexpr uint8_t PGMFLAG_READ = 0x40;         // some expression reads it
inline constexpr uint8_t PGMFLAG_INDEPENDENT = 0x20;  // an independent parameter
inline constexpr uint8_t PGMFLAG_PARAMETER = 0x02;    // a parameter

// PGMSYMBOL::marks, set by the module on every symbol of the lists it takes.
inline constexpr uint8_t PGMMARK_LISTED = 0x02;

// PGMSYMBOL::role, set by the module; host_list_program_symbols lists by role
// ("class").
enum PgmRole : uint8_t {
    PGMROLE_NONE = 0,
    PGMROLE_INDEPENDENT = 1,   // an independent parameter the statements read
    PGMROLE_DEPENDENT = 2,     // a model parameter the statements compute
    PGMROLE_FUNCTION = 12,     // a PARAMETERS or test name the statements compute
    PGMROLE_PARMS_VALUE = 20,  // bound to the value of a PARAMETERS name
};

// PGMSYMBOL::kind: what the symbol stands for.
enum PgmSymbolKind : uint8_t {
    PGMKIND_STATEMENT = 0,          // a symbol of the statements
    PGMKIND_FIRST_DERIVATIVE = 1,   // du/dx, made by host_relate_symbol_lists
    PGMKIND_SECOND_DERIVATIVE = 2,  // d2u/dx dy, made by host_relate_symbol_lists
};

// One symbol.  The host owns the record until the session closes; the module
// may rebind `value` (and then sets `binding`), set flags, marks and role.
struct PGMSYMBOL {
    const char* name;  // as first written (derivatives: "d(U)/d(X)"), not terminated
    uint16_t name_length;
    char type;      // PGMTYPE_*
    char binding;   // PGMBIND_BOUND or 0
    uint8_t flags;  // PGMFLAG_*
    uint8_t marks;  // PGMMARK_*
    uint8_t role;   // PgmRole
    uint8_t kind;   // PgmSymbolKind
    double* value;  // the cell the statements read and write (a cell of the host's until rebound)
    int32_t id;     // the host's number of the symbol
};

// A list of symbols (host_list_program_symbols; freed by host_free_symbol_list).
struct PGMSYMLIST {
    int32_t count;
    PGMSYMBOL** symbols;
    void* owner;  // the host's
};

// The record handed to host_analyze_program: the lists of the classes
// independent, dependent and function, and the pool the analysis may leave
// (this host keeps its analysis in the session and leaves null).
struct PGMLISTSET {
    PGMSYMLIST lists[3];
    HOSTALLOC* pool;
};

// A relation between two symbol lists, filled by host_relate_symbol_lists
// (the module allocates the record).  For first-list symbol j, entries
// counts[0] + ... + counts[j-1] onward (counts[j] of them) are the positions
// in the second list of the symbols it depends on, in second-list order.
// The nested list holds one derivative symbol per entry, in entry order: for
// a first-order relation d(first j)/d(second k), for a second-order relation
// (its first list being a first-order relation's nested list, du/dx)
// d2u/dx d(second k).  second_flags[k] is 1 when some first-list symbol
// depends on second-list symbol k, else 0.  The host owns every array until
// the session closes.
struct PGMSYMTABLE {
    PGMSYMLIST first;
    PGMSYMLIST second;
    PGMSYMLIST nested;
    void* reserved;
    int32_t* entries;
    int32_t* counts;
    int32_t* second_flags;
    void* owner;
};
static_assert(sizeof(PGMSYMTABLE) == 112, "PGMSYMTABLE keeps the layout the module allocates");

// Relation codes (host_relate_symbol_lists).  First code: the order of the
// derivatives and what the first list holds; second code: what the second
// list holds.
enum PgmRelationCode : int32_t {
    PGMREL_FIRST_PARAMETERS = 101,  // first list: dependent parameters; first derivatives
    PGMREL_FIRST_FUNCTIONS = 102,   // first list: computed functions; first derivatives
    PGMREL_SECOND = 201,  // first list: a first-order relation's nested list; second derivatives
    PGMREL_INPUTS = 101,  // second list: the inputs of differentiation (independent parameters)
};

// --- running ---------------------------------------------------------------------

// The arguments of host_run_program, by position (1 to 8); each is 0 or 1.
//   1-3  reserved: 0.  Anything else is a caller's fault: status 4.
//   4    inputs required: a symbol the statements read but do not assign,
//        bound by the module to a cell of its own, that holds a missing value
//        is a fault (counted in the first count).
//   5    results required: a symbol the statements assign, bound by the
//        module, that the run leaves missing is a fault.  Without it such a
//        result makes the status 2.
//   6    derivatives: compute the value of every derivative symbol of the
//        relations (first and, when a second-order relation exists, second
//        derivatives) by hyper-dual arithmetic.  Derivative symbols change
//        only in runs that compute derivatives.
//   7    stop at the first fault: the run ends at the first fault (status 3);
//        without it the faulty operation gives a missing value and the run
//        goes on, so that every fault is counted and listed.
//   8    derivatives required: with 6, a derivative symbol left missing is a
//        fault.
// The callers: the first run after binding (0,0,0,0,0,1,0,0); each objective
// evaluation (0,0,0,0,0,d,1,0); re-runs during start values and tests
// (0,0,0,0,0,0,1,0); the final run after start values (0,0,0,1,1,r,0,1).
enum PgmRunArgument : int32_t {
    PGMRUN_ARG_INPUTS_REQUIRED = 4,
    PGMRUN_ARG_RESULTS_REQUIRED = 5,
    PGMRUN_ARG_DERIVATIVES = 6,
    PGMRUN_ARG_STOP_AT_FIRST_FAULT = 7,
    PGMRUN_ARG_DERIVATIVES_REQUIRED = 8,
};

// The statuses of host_run_program.  0 to 2: the values were computed.
// First count: faults (division by zero, an argument outside a function's
// domain, overflow, derivatives that cannot be formed, required values that
// are missing).  Second count: operations that met a missing operand and gave
// a missing result.
enum PgmRunStatus : int32_t {
    PGMRUN_DONE = 0,             // no problem
    PGMRUN_NOTES = 1,            // missing values were propagated (second count > 0)
    PGMRUN_MISSING_RESULTS = 2,  // a bound result is missing (its inputs were)
    PGMRUN_CANNOT_COMPUTE = 3,   // at least one fault (first count > 0)
    PGMRUN_FATAL = 4,            // the statements cannot run: not compiled or completed,
                                 // the loop limit reached, a DO loop with BY 0, bad arguments
};

// Loop iterations allowed in one run, over all loops; a run that needs more
// ends with status 4.
inline constexpr int64_t PGM_MAX_LOOP_ITERATIONS = 1000000;

inline const char* pgm_run_status_name(int32_t status) {
    switch (status) {
        case PGMRUN_DONE:
            return "done";
        case PGMRUN_NOTES:
            return "notes";
        case PGMRUN_MISSING_RESULTS:
            return "missing-results";
        case PGMRUN_CANNOT_COMPUTE:
            return "cannot-compute";
        case PGMRUN_FATAL:
            return "fatal";
        default:
            return "?";
    }
}

inline const char* pgm_role_name(int32_t role) {
    switch (role) {
        case PGMROLE_NONE:
            return "none";
        case PGMROLE_INDEPENDENT:
            return "independent";
        case PGMROLE_DEPENDENT:
            return "dependent";
        case PGMROLE_FUNCTION:
            return "function";
        case PGMROLE_PARMS_VALUE:
            return "parms-value";
        default:
            return "?";
    }
}

inline const char* pgm_symbol_kind_name(int32_t kind) {
    switch (kind) {
        case PGMKIND_STATEMENT:
            return "statement";
        case PGMKIND_FIRST_DERIVATIVE:
            return "first-derivative";
        case PGMKIND_SECOND_DERIVATIVE:
            return "second-derivative";
        default:
            return "?";
    }
}

inline const char* pgm_run_argument_name(int32_t position) {
    switch (position) {
        case PGMRUN_ARG_INPUTS_REQUIRED:
            return "inputs-required";
        case PGMRUN_ARG_RESULTS_REQUIRED:
            return "results-required";
        case PGMRUN_ARG_DERIVATIVES:
            return "derivatives";
        case PGMRUN_ARG_STOP_AT_FIRST_FAULT:
            return "stop-at-first-fault";
        case PGMRUN_ARG_DERIVATIVES_REQUIRED:
            return "derivatives-required";
        default:
            return position >= 1 && position <= 3 ? "reserved" : "?";
    }
}

inline const char* pgm_relation_code_name(int32_t code) {
    switch (code) {
        case PGMREL_FIRST_PARAMETERS:
            return "first-parameters";
        case PGMREL_FIRST_FUNCTIONS:
            return "first-functions";
        case PGMREL_SECOND:
            return "second";
        default:
            return "?";
    }
}

}  // extern "C"
