// The record of one finite mixture of a step: its components (models of the
// step, or saturated normal components over shared mixing variables) and
// the mixing proportion of each component.
#pragma once

#include <cstdint>

#include "modelrec.h"

struct MSTRUCTSPEC;

extern "C" {

// Bits of MIXREC::flags.
enum MixtureFlag : uint32_t {
    MIXFLAG_LIST_SETUP = 0x01,         // listed in the model set-up table
    MIXFLAG_LIST_ESTIMATES = 0x02,     // listed in the estimates table
    MIXFLAG_SHOW_WEIGHT_NAMES = 0x04,  // the weight parameters' names are shown
    MIXFLAG_MIXING_VARIABLES = 0x08,   // components over mixing variables, not models
};

// A group of a mixture: the model number of the component its
// observations belong to, or -1 when any component may have given them.
struct MIXROW {
    int32_t group;  // index in the step's groups
    int32_t component;
};

struct MIXREC {
    uint32_t flags;
    int32_t number;  // the mixture's number (_MDLNUM_ of its rows)
    const char* label;
    int32_t label_length;
    NAMEREF* mixing_variables;  // third field 0
    // One per component: its mixing weight, a parameter (the index) or
    // fixed (PARM_FIXED, its value in start_values); the one field every
    // reader of the weights takes.
    NAMEREF* proportions;
    int32_t variable_count;
    int32_t component_count;
    int32_t component_model_count;  // components of a model mixture, else 0
    int32_t* model_numbers;         // model mixture: -10000 until given
    int32_t* model_indices;         // model mixture: index in the step's models
    double* model_numbers_as_double;
    double* start_values;     // one per component
    MSTRUCTSPEC* components;  // component mixture: one per component
    int32_t row_count;
    MIXROW* rows;  // the mixture's groups
};

}  // extern "C"
