// Entry points of the model and output data sets, which the run driver, the
// group data pass and the optimization run call.
#pragma once

#include "datasets/estimates_dataset.h"
#include "datasets/model_dataset_reader.h"
#include "group_outputs.h"
#include "grouprec.h"
#include "procstate.h"

namespace pelox::datasets {

// Collects and defines every output data set of the step that is built,
// before the first BY group.
void define_output_datasets(PROCSTATE* ps);
// The rows of every estimates data set for one request of the optimization
// run, with the step's method (matrix: the packed covariance or information
// matrix of the matrix requests, else null).
void write_estimates_rows(PROCSTATE* ps, EstimatesMode request, const double* matrix);
// The rows of every model data set, after each optimization.
void write_model_datasets(PROCSTATE* ps);
// Whether the step has an estimates data set to write to.
bool step_has_estimates_sets(const PROCSTATE* ps);
// Closes every output set whose definition and rows succeeded, after the
// step's last BY group: the host keeps a closed set whatever problem the step
// ends with, so one failed set never discards the others.
void finish_output_datasets(PROCSTATE* ps);
// Which pass over the BY groups the driver runs.
enum class ByGroupPass : int {
    first,  // the first BY group (or the step without BY groups)
    later,
};
const char* by_group_pass_name(ByGroupPass pass);
// The INEST= start values of the BY-group pass.
void read_initial_estimates(PROCSTATE* ps, ByGroupPass pass);
// The OUTSTAT= rows of one kind and the OUTWGT= data set of a group.
void write_statistics_rows(PROCSTATE* ps, GROUPREC* group, const STATROWREQ* rows, int kind);
void write_weight_dataset(PROCSTATE* ps, GROUPREC* group, int method);
// The INMODEL= model data set of a model: MDLREAD_CHECK checks the set and
// puts the language of the model's rows into the model (an MdlCheckResult);
// a language's code then builds the model's language record from the rows
// (an MdlReadResult).  MDLREAD_REREAD reads the estimates of the current BY
// group again.
int read_model_dataset(PROCSTATE* ps, MDLREADER* reader, MODELREC* model, MdlReadCode code);
// From the second BY group on: the estimates of the first model's INMODEL=
// data set for this BY group.
void reread_inmodel_estimates(PROCSTATE* ps, ByGroupPass pass);
// Whether this build reads models of the language from model data sets.
bool model_reader_built(int32_t language);

}  // namespace pelox::datasets
