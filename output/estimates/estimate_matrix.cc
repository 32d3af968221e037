// One estimate matrix of a model's tables.
#include "output/estimates/estimate_matrix.h"

#include "core/host/host_bindings.h"
#include "host/message_numbers.h"

using pelox::core::host_emit_message;
using pelox::evaluate::STD_COVARIANCE;
using pelox::evaluate::STD_PATH;
using pelox::evaluate::STDSOLEVAL;

namespace pelox::output {

void note_matrices_left_out(const MODELREC& model) {
    // A null display_name is replaced by an empty string before the call; the length is handed on
    // as it stands.
    host_emit_message(msg::kCatalogue, msg::kMatricesLeftOut, model.display_name_length,
                      model.display_name != nullptr ? model.display_name : "");
}

// Works in a fixed order: the dimensions and flags go into the job first because
// alloc_matrix_print_job sizes from it, then the cells are filled from the same entries and added
// list, and the finished job is emitted last.
void print_estimate_matrix(MODELREC* model, const ListSettings& st, const SPARSEBLOCK& entries,
                           const std::vector<PARMENTRY>& added,
                           const std::vector<MatrixLabel>& rows,
                           const std::vector<MatrixLabel>& columns, const EstimateMatrixSpec& spec,
                           STDSOLEVAL* ev) {
    MATPRINTJOB job;
    job.rows = static_cast<int32_t>(rows.size());
    job.columns = static_cast<int32_t>(columns.size());
    job.packed = spec.symmetric;
    job.no_statistics = !st.statistics;
    job.limits_wanted = st.limits;
    alloc_matrix_print_job(st.ps, entries, added, &job);
    MatrixFillInput in;
    in.use_signs = spec.use_signs;
    in.split = spec.split;
    in.z = st.z;
    // A null evaluator outside the standardized phase makes the fill use raw values, whatever ev
    // the caller passed.
    in.evaluator = st.phase == RESULTS_STANDARDIZED ? ev : nullptr;
    in.std_kind = spec.symmetric ? STD_COVARIANCE : STD_PATH;
    fill_matrix_print_job(st.ps, entries, added, rows, columns, in, &job);
    MatrixLook look;
    look.name = list_table_name(spec.base, st.phase);
    look.label = spec.label;
    look.label_argument = spec.label_argument;
    look.added_count = spec.added_count;
    look.show_names = st.print_parm;
    look.no_added_note = st.phase != RESULTS_MODEL_SETUP;
    look.type_text = spec.type_text;
    // spec.symmetric also set job.packed and in.std_kind above. The three must agree, since the
    // shape tells the output how the job's values are laid out.
    look.shape = spec.symmetric ? "sf" : "rf";
    emit_matrix_output(st.ps, model, job, rows, columns, look);
}

}  // namespace pelox::output
