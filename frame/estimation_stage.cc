// One estimation stage as the run driver runs it.
#include "frame/estimation_stage.h"

#include "core/host/host_bindings.h"
#include "datasets/datasets_phase.h"
#include "frame/fault_context.h"
#include "host/message_numbers.h"
#include "output/estimates/estimates_phase.h"

using pelox::core::host_emit_message;
using namespace pelox::datasets;
using namespace pelox::estimate;
using pelox::output::print_cov_parm_matrix;
using pelox::output::print_final_parameter_estimates;
using pelox::output::print_information_matrix;
using pelox::output::print_start_parameter_estimates;

namespace pelox::frame {

namespace {

// The two outputs are asked for independently. The initial rows describe parameters only, so no
// matrix goes with them.
void show_start_values(PROCSTATE* ps, const StartValueOutputs& out) {
    if (out.parameter_tables) print_start_parameter_estimates(ps);
    if (out.estimates_rows) write_estimates_rows(ps, EST_MODE_INITIAL, nullptr);
}

// The covariance table and the covariance rows each have their own state, so one can be
// unavailable while the other is produced. A state that is neither not_available nor matrix passes
// without a message.
void show_estimates(PROCSTATE* ps, const EstimateOutputs& out) {
    if (out.parameter_tables) print_final_parameter_estimates(ps);
    if (out.covariance_table == CovarianceOutput::not_available)
        host_emit_message(msg::kCatalogue, msg::kNoCovParmTable);
    else if (out.covariance_table == CovarianceOutput::matrix &&
             !print_cov_parm_matrix(ps, ps->parm_covariance))
        host_emit_message(msg::kCatalogue, msg::kNoMemoryForCovParm);
    // Reached even when the covariance table could not be printed: that failure only emits a
    // message.
    if (out.estimates_rows) write_estimates_rows(ps, EST_MODE_FINAL, nullptr);
    if (out.covariance_rows == CovarianceOutput::not_available)
        host_emit_message(msg::kCatalogue, msg::kNoCovarianceRows);
    else if (out.covariance_rows == CovarianceOutput::matrix)
        write_estimates_rows(ps, EST_MODE_COV, ps->parm_covariance);
}

// A null matrix skips both outputs, whatever the two flags say. The rows are written before the
// table, so a table that runs out of memory does not cost the data set its rows.
void show_information(PROCSTATE* ps, const InformationOutputs& out) {
    if (out.matrix == nullptr) return;
    if (out.rows) write_estimates_rows(ps, EST_MODE_INFORMATION, out.matrix);
    if (out.table && !print_information_matrix(ps, out.matrix))
        host_emit_message(msg::kCatalogue, msg::kNoMemoryForInformation);
}

}  // namespace

// Each step's outputs are shown before the next step starts, and finish() supplies the result. The
// run lives inside the lambda, so it is destroyed before the fault context, which therefore also
// covers the printing and writing between steps.
RunResult run_estimation_stage(PROCSTATE* ps, RunKind stage, int32_t* pool_handle) {
    FaultContext fault(ps, FaultPhase::estimation);
    return fault.run([&] {
        EstimationRun run(ps, RunRequest{stage, step_has_estimates_sets(ps)}, pool_handle);
        show_start_values(ps, run.start());
        show_estimates(ps, run.estimate());
        show_information(ps, run.information());
        return run.finish();
    });
}

}  // namespace pelox::frame
