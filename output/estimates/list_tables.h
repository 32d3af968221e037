// The list-form estimate tables of the PATH and LINEQS languages: one model
// entry per row with its variables, SpecType, parameter name and the
// estimate columns.  The model set-up phase shows initial values ("Init"
// tables), the estimates phase the estimates with their statistics, the
// standardized phase the standardized estimates ("Std" tables, with the
// model's set-up STDSOLEVAL; null in other phases).
#pragma once

#include <cstdint>

#include "evaluate/standardized_solution.h"
#include "languages/entry_blocks.h"
#include "modelrec.h"
#include "output/results_phase.h"

struct PATHSPEC;
struct RAMSPEC;

namespace pelox::output {

// PATHList (PATHListInit, PATHListStd) from the path list that spec holds
// at the time of the call.
void print_path_list(MODELREC* model, PATHSPEC* spec, ResultsPhase phase,
                     pelox::evaluate::STDSOLEVAL* ev);

// The paths followed by every variance, covariance and (unless standardized)
// mean of the model, user entries before added ones, in arrays allocated
// from a temporary pool whose handle goes to *pool_handle.  With a merged count of
// 0 nothing is allocated and the outputs are left as they are.  Returns 0.
int build_merged_path_list(NAMEREF** first, NAMEREF** second, NAMEREF** parms, int32_t** codes,
                           double** values, int32_t* count, const PATHSPEC* spec,
                           int32_t* pool_handle, ResultsPhase phase);

// PATHList from the merged list (EXTENDPATH): the merged list is put in
// place of the PATH model's own path list for the table, and the model's
// own list is put back afterwards whatever the table does.
void print_merged_path_list(MODELREC* model, PATHSPEC* spec, ResultsPhase phase,
                            pelox::evaluate::STDSOLEVAL* ev);

// PATHVarParms (language 5, record PATHSPEC) or LINEQSVarExog (language 1,
// record LINEQSSPEC).
void print_variance_list(MODELREC* model, void* language_record, ResultsPhase phase, int language,
                         pelox::evaluate::STDSOLEVAL* ev);

// Covariance lists: kind 1 PATHCovVars, 2 PATHCovErrors, 3 PATHCovVarErr
// (language 5), kind 0 LINEQSCovExog (language 1).  Kinds 2 and 3 never read
// the added list.
void print_covariance_list(MODELREC* model, PAIRSPEC* pairs, int32_t count, PAIRSPEC* added,
                           int32_t added_count, ResultsPhase phase, int kind, int language,
                           pelox::evaluate::STDSOLEVAL* ev);

// PATHMeansIntercepts or LINEQSMeans (by the model's language), phases 0 and 2.
void print_means_list(MODELREC* model, VARSPEC* user, int32_t user_count, VARSPEC* added,
                      int32_t added_count, ResultsPhase phase);

// RAMList (RAMListInit, RAMListStd): the model's own entries, then the
// added ones (or, ordered, by matrix).
void print_ram_list(MODELREC* model, RAMSPEC* spec, ResultsPhase phase,
                    pelox::evaluate::STDSOLEVAL* ev);
// RAMAMat and RAMPMat: the matrix form of a RAM model (PRIMAT).
void print_ram_matrices(MODELREC* model, RAMSPEC* spec, ResultsPhase phase,
                        pelox::evaluate::STDSOLEVAL* ev);

}  // namespace pelox::output
