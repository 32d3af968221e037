// The BOUNDS, NLINCON and LINCON statements, and the OUTFILES routing of the
// statistics, weight and model data sets.
#pragma once

#include "constraints.h"
#include "procstate.h"

namespace pelox::frame {

// One BOUNDS item: its relation code and constants v (first) and w (second)
// give the interval of every name of the item.
void bound_interval(int relation, double v, double w, double* lower, double* upper);

// Reads every statement whose keyword is keyword1 or keyword2 into a bounds
// record (pool 180); later names narrow the interval of an earlier equal one.
// Returns null when the statements name nothing.
BOUNDSREC* read_bounds_statements(PROCSTATE* ps, const char* keyword1, const char* keyword2);
// Reads every LINCON statement; returns null when there is none.
LINCONREC* read_lincon_statements(PROCSTATE* ps);

// The output data sets a model or group takes from OUTFILES or the PROC
// statement.
enum class OutfilesSet {
    model,       // the model's: its OUTFILES entry, else the PROC statement's
    proc_model,  // the PROC statement's model data set alone
    statistics,  // the group's statistics data set
    weight,      // the group's weight data set
};
const char* outfiles_set_name(OutfilesSet set);
// The output data set of a kind for a model or group number; true, with
// the handle, when one results.
bool get_output_dataset(const PROCSTATE* ps, OutfilesSet set, int number, void** data_set);
// Group and model numbers that OUTFILES names but the step does not have.
void check_outfiles_statements(PROCSTATE* ps);

}  // namespace pelox::frame
