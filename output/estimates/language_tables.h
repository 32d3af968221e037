// The estimate tables of each model language, which the results driver
// calls per model and phase inside the model's folder; ev is the model's
// standardized-solution record in the standardized phase, null otherwise.
// Each language prints its own tables (its Variables table in the model
// set-up phase included).
#pragma once

#include "modelrec.h"
#include "output/results_phase.h"
#include "procstate.h"
#include "statistics_rows_writer.h"

namespace pelox::evaluate {
struct STDSOLEVAL;
}  // namespace pelox::evaluate

namespace pelox::output {

void print_lineqs_tables(PROCSTATE* ps, MODELREC* model, ResultsPhase phase,
                         pelox::evaluate::STDSOLEVAL* ev);
void print_ram_tables(PROCSTATE* ps, MODELREC* model, ResultsPhase phase,
                      pelox::evaluate::STDSOLEVAL* ev);
void print_cosan_tables(PROCSTATE* ps, MODELREC* model, ResultsPhase phase,
                        pelox::evaluate::STDSOLEVAL* ev);
void print_lismod_tables(PROCSTATE* ps, MODELREC* model, ResultsPhase phase,
                         pelox::evaluate::STDSOLEVAL* ev);
void print_mstruct_tables(PROCSTATE* ps, MODELREC* model, ResultsPhase phase,
                          pelox::evaluate::STDSOLEVAL* ev);
// A FACTOR model also forms the rows of its results for the statistics
// data sets, handed to `rows` (null when no group writes one); `quiet`
// forms them without printing the tables.
void print_factor_tables(PROCSTATE* ps, MODELREC* model, ResultsPhase phase,
                         pelox::evaluate::STDSOLEVAL* ev, const StatisticsRowsWriter* rows,
                         bool quiet);

}  // namespace pelox::output
