// Entry points of the estimates output: the results driver that the run
// driver calls per phase, and the parameter-estimate tables that the
// optimization run prints.
#pragma once

#include <cstdint>

struct MODELREC;
struct STDSOLEVAL;

// The results of every model in one phase (0 specification, 2 estimates,
// 3 standardized estimates).
void print_model_results(int phase);
// Parameter-estimate tables of the optimization run (0, or -1999 when the
// label buffer could not be had).
int print_start_parameter_estimates(int flag);
int print_final_parameter_estimates(int flag);
int print_cov_parm_matrix(const double* matrix, int flag);
int print_information_matrix(const double* matrix, int flag);
// Table printers that the results driver calls per model and phase (0, 2,
// 3), inside the model's folder; ev is the model's standardized-solution
// record in phase 3, null otherwise.  Each model language prints its own
// tables (its Variables table in phase 0 included); a FACTOR model also
// takes the statistics-data-set request and the quiet flag (rows without
// printed tables).
void print_lineqs_tables(MODELREC* model, int phase, STDSOLEVAL* ev);
void print_ram_tables(MODELREC* model, int phase, STDSOLEVAL* ev);
void print_cosan_tables(MODELREC* model, int phase, STDSOLEVAL* ev);
void print_factor_tables(MODELREC* model, int phase, STDSOLEVAL* ev, int stat_request, int quiet);
void print_lismod_tables(MODELREC* model, int phase, STDSOLEVAL* ev);
void print_mstruct_tables(MODELREC* model, int phase, STDSOLEVAL* ev);
