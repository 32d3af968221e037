// The model summaries printed before the estimation (the model set-up
// phase) and the modeling information that opens that phase.
#pragma once

#include <cstdint>
#include <vector>

#include "procstate.h"

namespace pelox::output {

// The model indices in print order: the model array's order, or the
// model-order array when the PROC statement asks for it.
std::vector<int32_t> model_print_order(const PROCSTATE* ps);

// "ModelSummary" as a data table, one row per model in print order: number,
// label, language and the base model of a model given only by REFMODEL.
void print_model_summary_table(PROCSTATE* ps);
// "ModelSummary" as label/value rows of the one model in use (or the one
// reference model with its base); nothing when more than one model that is
// not a reference model, or more than one reference model, is in use.
void print_model_summary_labels(PROCSTATE* ps);

// "ModelingInfo": with one group as label/value rows, with several groups
// one row per group.  model_rows: the models fit into the table (their
// type and base model shown there rather than in a model summary).
void print_modeling_info_estimation(PROCSTATE* ps, int model_rows);
void print_modeling_info_data(PROCSTATE* ps, int model_rows);

}  // namespace pelox::output
