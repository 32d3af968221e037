// The output data sets of a step: the distinct sets the statements name,
// each defined once with its type, label and variables, and the row cells
// that every writer fills before it appends an observation.
#pragma once

#include <cstdint>

#include "host/data_records.h"
#include "modelrec.h"
#include "procstate.h"

namespace pelox::datasets {

// Kinds of output set.
enum OutputSetKind : int {
    OUTSET_MODEL = 0,
    OUTSET_EST = 1,
    // A DATA-type set of the groups' variables (and their models' latent
    // ones).  Kept in the definitions with the other kinds, but no
    // statement accepts OUT=: nothing writes case-level rows into it, so
    // a user would only get an empty data set.
    OUTSET_DATA = 2,
    OUTSET_STAT = 3,
    OUTSET_WEIGHT = 4,
    OUTSET_KINDS = 5,
};
const char* output_set_kind_name(int kind);

inline constexpr int kOutTypeWidth = 8;
inline constexpr int kOutNameWidth = 32;

// One output set.
struct OUTDATASET {
    HOSTDS* data_set;
    int32_t value_cells;   // numeric value cells the set uses
    int32_t added_latent;  // latent variables appended to the list
    int32_t by_count;
    uint8_t number_variable;  // carries _GPNUM_ or _MDLNUM_
    uint8_t failed;           // its definition failed: no rows go to it
    HOSTDS* named;            // the handle as the option slots hold it
    VARLIST* variables;
    // Group kinds: the observed variables (value cells 0 .. value_cells-1)
    // then the latent ones, with the input's attributes where known.
    NAMEREF* names;
    VARINFO* infos;
    uint8_t* has_info;
};

// The sets of the step by kind and the row cells they are all bound to.
struct OUTPUTSETS {
    int32_t count[OUTSET_KINDS];
    OUTDATASET* sets[OUTSET_KINDS];
    double number_cell;
    double* values;  // value cells
    int32_t value_capacity;
    char type[kOutTypeWidth];
    char name[kOutNameWidth];
    char name2[kOutNameWidth];
    char name3[kOutNameWidth];
};

// The step's output sets, null before they are defined.
OUTPUTSETS* step_output_sets(const PROCSTATE* ps);

// The OUTMODEL= data set of a model: its statement's, else the PROC
// statement's; null when none.
HOSTDS* model_output_handle(const PROCSTATE* ps, const MODELREC& model);

// The statistics set a group names (OUTSTAT=), or null.
OUTDATASET* group_output_set(const PROCSTATE* ps, const GROUPREC* group, int kind);

// Weight kinds of the OUTWGT= data set.
enum WeightKind : int {
    WEIGHTKIND_NONE = 0,
    WEIGHTKIND_GLS = 3,
    WEIGHTKIND_ADF = 7,
    WEIGHTKIND_DWLS = 8,
};
const char* weight_kind_name(int kind);
int weight_kind_of_method(int method);

// Appends one observation made of the row cells to the set.
void append_output_row(OUTDATASET* set);

// Fills a blank-padded cell of width `width` with text.
void set_text_cell(char* cell, int width, const char* text);
void set_text_cell(char* cell, int width, const char* text, int length);

}  // namespace pelox::datasets
