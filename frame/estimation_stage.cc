// One estimation stage as the run driver runs it.
#include "frame/estimation_stage.h"

#include "core/host/host_bindings.h"
#include "datasets/datasets_phase.h"
#include "host/message_numbers.h"
#include "output/estimates/estimates_phase.h"

namespace {

// The estimates data sets' rows: written in mode 1, of one request each.
constexpr int kEstimatesRowsMode = 1;
enum EstimatesRows : int {
    ESTIMATES_ROWS_START = -1,
    ESTIMATES_ROWS_ESTIMATES = 0,
    ESTIMATES_ROWS_COVARIANCE = 6,
    ESTIMATES_ROWS_INFORMATION = 10,
};

void write_estimates_rows(const PROCSTATE* ps, EstimatesRows request, const double* matrix) {
    write_output_datasets(ps->method, matrix, kEstimatesRowsMode, request);
}

void show_start_values(PROCSTATE* ps, const StartValueOutputs& out) {
    if (out.parameter_tables) print_start_parameter_estimates(ps);
    if (out.estimates_rows) write_estimates_rows(ps, ESTIMATES_ROWS_START, nullptr);
}

void show_estimates(PROCSTATE* ps, const EstimateOutputs& out) {
    if (out.parameter_tables) print_final_parameter_estimates(ps);
    if (out.covariance_table == CovarianceOutput::not_available)
        host_emit_message(msg::kCatalogue, msg::kNoCovParmTable);
    else if (out.covariance_table == CovarianceOutput::matrix &&
             !print_cov_parm_matrix(ps, ps->parm_covariance))
        host_emit_message(msg::kCatalogue, msg::kNoMemoryForCovParm);
    if (out.estimates_rows) write_estimates_rows(ps, ESTIMATES_ROWS_ESTIMATES, nullptr);
    if (out.covariance_rows == CovarianceOutput::not_available)
        host_emit_message(msg::kCatalogue, msg::kNoCovarianceRows);
    else if (out.covariance_rows == CovarianceOutput::matrix)
        write_estimates_rows(ps, ESTIMATES_ROWS_COVARIANCE, ps->parm_covariance);
}

void show_information(PROCSTATE* ps, const InformationOutputs& out) {
    if (out.matrix == nullptr) return;
    if (out.rows) write_estimates_rows(ps, ESTIMATES_ROWS_INFORMATION, out.matrix);
    if (out.table && !print_information_matrix(ps, out.matrix))
        host_emit_message(msg::kCatalogue, msg::kNoMemoryForInformation);
}

}  // namespace

RunResult run_estimation_stage(PROCSTATE* ps, RunKind stage, int32_t* pool_handle) {
    EstimationRun run(ps, RunRequest{stage, step_has_estimates_sets()}, pool_handle);
    show_start_values(ps, run.start());
    show_estimates(ps, run.estimate());
    show_information(ps, run.information());
    return run.finish();
}
