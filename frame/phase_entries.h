// Entry points of the later phases that the run driver calls.  Each phase's
// own library provides its entry; until it is built, the placeholder in
// phase_placeholders.cc writes one log note naming the phase it skipped, so
// a run never claims work it did not do.
#pragma once

#include <cstdint>

#include "grouprec.h"
#include "procstate.h"

struct MODELREC;
struct STDSOLEVAL;
struct STDSOLITEM;

// Parameter table and moment index maps.
int pelxstr();
void resolve_constraint_names();
void build_moment_index_maps();
// Group data: pass 0 reads the data, pass 1 forms the moments and weights.
int prepare_group_data(GROUPREC* group, int a, int b, int pass);
// Model and output data sets.
void write_output_datasets(int method, int a, int b, int mode);
void read_initial_estimates(int first);
// Estimates output, path diagrams, LM tests.
void print_model_results(int phase);
void print_path_diagrams();
// Parameter-estimate tables of the optimization run (0, or -1999 when the
// label buffer could not be had).
int print_start_parameter_estimates(int flag);
int print_final_parameter_estimates(int flag);
int print_cov_parm_matrix(const double* matrix, int flag);
int print_information_matrix(const double* matrix, int flag);
void run_lm_tests(int method);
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
// Derived results printed by the results driver.
void print_mixture_summary(int phase);
void print_add_parms(int phase);
// 0, or -1999 when memory ran out (nothing printed).
int32_t print_sq_mult_corr(MODELREC* model);
void print_determination(MODELREC* model);
void print_latent_moments_and_scores(MODELREC* model, int stat_request, int no_print);
// 3 when effects cannot be computed for the model.
int print_stability(MODELREC* model, int no_print);
// The effects of a model: plain (item kind 3, estimates phase) or
// standardized (kind 4, standardized phase).
void report_effects(STDSOLEVAL* ev, STDSOLITEM* item, int method, int stat_request, int no_print);
void report_effpart(STDSOLEVAL* ev, STDSOLITEM* item, int method, int phase);
void print_parm_func();
void print_sim_test();
// Initial estimates and the optimization.
void compute_initial_estimates(int normal);
void check_estimates_admissibility(int kind);
// Robust estimation: one fit without the robust weights (0 on success), and
// a preliminary fit of the other robust kind.
int run_nonrobust_fit();
int run_preliminary_robust_fit(int method, int direct_e, int direct_f, int two_stage);
void note_flagged_groups(int kind);
// Fit and residuals.
int read_baseline_fit(void* fit_context);
void compute_fit_indices(PROCSTATE* ps, void* fit_context, int stage, int method, int kind);
int fit_saturated_or_baseline(void* record, int mode);
void print_group_residual_tables();
void print_case_level_diagnostics();
