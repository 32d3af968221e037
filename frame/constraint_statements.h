// The BOUNDS, NLINCON and LINCON statements, and the OUTFILES routing of the
// statistics, weight and model data sets.
#pragma once

#include "constraints.h"
#include "procstate.h"

// One BOUNDS item: its relation code and constants v (first) and w (second)
// give the interval of every name of the item.
void bound_interval(int relation, double v, double w, double* lower, double* upper);

// Reads every statement whose keyword is keyword1 or keyword2 into a bounds
// record (pool 180); later names narrow the interval of an earlier equal one.
// Returns null when the statements name nothing.
BOUNDSREC* read_bounds_statements(const char* keyword1, const char* keyword2);
// Reads every LINCON statement; returns null when there is none.
LINCONREC* read_lincon_statements();

// The output data set of a kind for a model or group number: 0 and 5 the
// model data set, 3 the statistics data set, 4 the weight data set.
// Returns 1 and the handle when one results.
int get_output_dataset(void** data_set, int kind, int number);
// Group and model numbers that OUTFILES names but the step does not have.
void check_outfiles_statements(PROCSTATE* ps);
