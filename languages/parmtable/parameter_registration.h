// The registration list of the parameter-table phase: one node per distinct
// parameter name with its first start value, and the entries collected for
// the model under work.
#pragma once

#include <cstdint>

#include "core/memory/record_batch.h"
#include "core/text/name_index.h"
#include "procstate.h"

extern "C" {

// One distinct parameter name (pool 10).
struct PARMNODE {
    NAMEREF* name;  // the NAMEREF first registered under this name
    double start;   // the ordinary missing value while none is given
    int32_t state;  // ParmNodeState
    int32_t filler;
    PARMNODE* next;  // the next older node
};

// One collected entry of the model under work (pool 20): a parameter entry
// (parm set, value unused) or a fixed entry (value set, parm unused).
struct ENTRYNODE {
    int32_t kind;  // the block it goes to, language-specific
    uint8_t sign;  // 1: minus the parameter
    uint8_t filler[3];
    int32_t parm;
    int32_t row;
    int32_t column;
    double value;
    ENTRYNODE* next;
};

// The registration list of one step; the node k-th from the head has index
// next_index - 1 - k, so a node's index is its registration order.
struct PARMLIST {
    int32_t entry_count;  // parameter entries collected for the model under work
    int32_t fixed_count;  // fixed entries collected for the model under work
    int32_t next_index;   // nodes so far: the index of the next new name
    int32_t indep_count;  // nodes with state PNODE_INDEPENDENT
    PARMNODE* nodes;      // newest first
    ENTRYNODE* entries;   // newest first
    ENTRYNODE* fixed;     // newest first
    pelox::core::NAMEINDEX
        names;  // the nodes by name (pool 10), so that registration is not quadratic
    // Where the nodes (pool 10) and the entries (pool 20) are made: a few
    // large blocks rather than one pool allocation per record.  Zeroed
    // whenever their pool is released.
    pelox::core::RECORDBATCH node_batch;
    pelox::core::RECORDBATCH entry_batch;
};

}  // extern "C"

namespace pelox::languages {

enum ParmNodeState : int32_t {
    PNODE_INDEPENDENT = -1,
    PNODE_DEPENDENT = -2,  // computed by the programming statements
    PNODE_DROPPED = -20,   // a PARAMETERS parameter the statements do not use
};
const char* parm_node_state_name(int32_t state);

// Who registers a name.
enum RegisterMode : int32_t {
    REG_MODEL_ENTRY = 0,
    REG_PARAMETERS_START = 1,     // a PARAMETERS name with a start value
    REG_PARAMETERS_NO_START = 2,  // a PARAMETERS name without one
    REG_TEST_NAME = 3,            // an NLINCON, TESTFUNC or SIMTESTS name
};
const char* register_mode_name(int32_t mode);

// Results of register_named_parameter besides a new index (0 or more).
enum RegisterResult : int32_t {
    REG_KNOWN = -5,  // already registered; the NAMEREF's state holds the index
    REG_NO_PARAMETER = -6,
    REG_COMPUTED = -11,  // computed by the programming statements; no node made
};
const char* register_result_name(int32_t result);

// Registers one occurrence of a parameter name with the start value given
// with it (may be missing).  An earlier node of an equal name (equal stored
// lengths compared whole, else the blank-trimmed names) makes this occurrence
// that parameter: the NAMEREF takes the node's name text and index, and the
// node takes the start value when it had none (never in mode 2).  Otherwise
// the programming statements decide (a character variable stops the step
// with message 2163); without them a model entry becomes a new independent
// parameter and any other name is no parameter.  Mode 0 never returns -6 or
// -11.
int32_t register_named_parameter(PARMLIST* list, NAMEREF* name, double start, int32_t mode);

// Makes room in the name index for up to names more registrations (a
// collector that knows its entry count), so that it does not grow on the way.
void expect_parameter_names(PARMLIST* list, int64_t names);

// Prefetches the index slot where name would be registered (a collector
// going through a long list of entries calls it a few entries ahead).
void prefetch_parameter_name(const PARMLIST* list, const NAMEREF& name);

// The node of a parameter index (walks next_index - index - 1 links).
PARMNODE* parm_node_at(PARMLIST* list, int32_t index);

// Which parameter NAMEREF states carry what: a fixed value, a name to
// register, or nothing the model uses.
enum ParmClass : int32_t {
    PCLASS_SKIP = 0,
    PCLASS_FIXED = 1,
    PCLASS_PARAMETER = 2,
};
const char* parm_class_name(int32_t cls);
ParmClass parm_state_class(int32_t state);

}  // namespace pelox::languages
