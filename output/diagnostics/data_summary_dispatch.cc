// The one entry through which a group's descriptive and residual outputs are
// requested: each kind goes to its printer.  The predicted-moment and
// residual steps leave their work moments here for the printers of one
// group.
#include "group_outputs.h"
#include "output/diagnostics/diagnostics_phase.h"
#include "output/diagnostics/summary_printers.h"

namespace pelox::output {

namespace {

const std::vector<double>* current_work_moments = nullptr;

}  // namespace

void set_work_moments(const std::vector<double>* moments) { current_work_moments = moments; }
const std::vector<double>* work_moments() { return current_work_moments; }

void print_data_summary_table(PROCSTATE* ps, int kind, int variant, double value, GROUPREC* group) {
    if (group == nullptr) return;
    switch (kind) {
        case SUMMARY_MOMENTS:
            print_moment_matrix(ps, kind, variant, value, group);
            return;
        case kSummaryPredictedMoments:
        case kSummaryPredictedMeans:
            print_predicted_moment_output(ps, kind, variant, value, group);
            return;
        case SUMMARY_SIMPLE:
            print_simple_statistics(ps, variant, value, group);
            return;
        case SUMMARY_KURTOSIS:
            print_kurtosis(ps, group);
            return;
        case SUMMARY_WEIGHTS:
            print_weight_matrix(ps, kind, variant, value, group);
            return;
        case SUMMARY_WEIGHT_DETERMINANT:
            print_weight_determinant(ps, kind, 0, value, group);
            return;
        case SUMMARY_MEANS:
            // A name buffer that cannot be had leaves the vector out; the
            // other outputs of the group go on.
            print_input_mean_vector(ps, variant, group);
            return;
        case SUMMARY_MISSING_PATTERNS:
            print_missing_pattern_tables(ps, group);
            return;
        default:
            if (kind >= kSummaryFirstResidual && kind <= kSummaryLastResidual)
                print_residual_outputs(ps, kind, group);
            return;
    }
}

}  // namespace pelox::output
