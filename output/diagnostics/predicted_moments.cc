// The model-implied (predicted) moments of a group: the covariance or
// correlation matrix with its determinant table, and the mean vector.
#include <algorithm>
#include <string>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/output/output_calls.h"
#include "core/output/results_table.h"
#include "host/message_numbers.h"
#include "modelrec.h"
#include "numeric/cholesky_packed.h"
#include "output/diagnostics/group_model_view.h"
#include "output/diagnostics/group_title_text.h"
#include "output/diagnostics/matrix_labels.h"
#include "output/diagnostics/summary_printers.h"
#include "packed_index.h"

using namespace pelox::core;

namespace pelox::output {

namespace {

// Prints the predicted moments of a group from the shared work moments, which hold the packed
// matrix of the p variables followed by their p means. The entry point chooses between the matrix
// with its determinant table and the mean vector. Both read the work moments in place and first
// check that the vector is long enough, so it must be filled for this group before the call. A
// missing or short vector gives a message and no output.
constexpr int kWideField = 16;
constexpr double kDefaultSingularity = 1.053671212772351e-08;

// The default replaces an option that is missing, zero or negative, so the factorization gets a
// positive tolerance.
double singularity_tolerance(const PROCSTATE* ps) {
    if (ps->options == nullptr || ps->options->values == nullptr) return kDefaultSingularity;
    const double t = ps->options->values[procopt::kSlotSingular].value.number;
    return is_missing(t) || !(t > 0.0) ? kDefaultSingularity : t;
}

void print_predicted_matrix(PROCSTATE* ps, GROUPREC* g) {
    const std::vector<double>* w = work_moments();
    const int p = g->nvar;
    // The matrix needs only the packed triangle, so a vector without the means is accepted here.
    if (w == nullptr || static_cast<int64_t>(w->size()) < pelox::packed_size(p)) {
        host_emit_message(msg::kCatalogue, msg::kMatrixNotInMemory, g->title_len, g->title, 20,
                          "predicted covariance");
        return;
    }
    const bool corr = group_correlation_metric(*g);
    const char* name = corr ? "PredCorr" : "PredCov";
    const int label = corr ? msg::kLabelPredCorr : msg::kLabelPredCov;
    const MatrixLabels labels = group_matrix_labels(*g, nullptr, 0);
    if (p > 0 && labels.name_width > 0) {
        // The field width follows the input moment matrix: at least 7 for correlations and 9 for
        // covariances, and 17 once a name is longer than 16.
        int field = std::max(corr ? 7 : 9, labels.name_width);
        if (field > kWideField) field = kWideField + 1;
        const std::string templ = std::string("Vetr.Pelox.") + name;
        std::vector<OUTATTR> a;
        a.push_back(out_attr_literal(OUTATTR_TEMPLATE, templ.c_str()));
        a.push_back(out_attr_literal(OUTATTR_NAME, name));
        a.push_back(out_attr_message(OUTATTR_LABEL, label));
        a.push_back(out_attr_int(OUTATTR_FIELD_WIDTH, field));
        add_group_by_line(a, *g);
        add_template_var(a, "TitleText", out_attr_text(OUTATTR_VALUE, group_title_text(g)));
        // The second title repeats the label, with no divisor text added.
        add_template_var(a, "TitleText2", out_attr_message(OUTATTR_VALUE, label));
        add_symmetric_matrix_body(a, w->data(), p, labels.names, labels.name_width, labels.labels,
                                  labels.label_width);
        send_output(ps->output_manager, OUT_EMIT_MATRIX, static_cast<int32_t>(a.size()), a.data());
    }
    // The determinant from a Cholesky factor of a copy: the work moments
    // stay as they are for the outputs that follow.
    std::vector<double> factor(w->begin(), w->begin() + pelox::packed_size(p));
    double log_det = 0.0;
    // A nonzero result means the factorization failed, and the log determinant is then set to a
    // missing value so that the table is still printed.
    if (pelox::numeric::factor_cholesky_packed_sized(p, singularity_tolerance(ps), &log_det,
                                                     factor.data()) != 0)
        log_det = make_missing_m();
    print_determinant_table(ps, g, corr ? "PredCorrDet" : "PredCovDet", log_det);
}

void print_predicted_means(PROCSTATE* ps, GROUPREC* g) {
    const std::vector<double>* w = work_moments();
    const int p = g->nvar;
    // The means start right after the triangle: with 4 variables the matrix takes elements 0 to 9
    // and the means 10 to 13, so at least 14 elements are required.
    const int64_t c = pelox::packed_size(p);
    if (w == nullptr || static_cast<int64_t>(w->size()) < c + p) {
        host_emit_message(msg::kCatalogue, msg::kMeanNotInMemory, g->title_len, g->title, 14,
                          "predicted mean");
        return;
    }
    const MatrixLabels labels = group_matrix_labels(*g, nullptr, 0);
    // Without variables or names there is nothing to label the columns with, and the function
    // returns without a message.
    if (p <= 0 || labels.name_width == 0) return;
    std::vector<OUTATTR> a;
    a.push_back(out_attr_literal(OUTATTR_TEMPLATE, "Vetr.Pelox.PredMean"));
    a.push_back(out_attr_literal(OUTATTR_NAME, "PredMean"));
    a.push_back(out_attr_message(OUTATTR_LABEL, msg::kLabelPredMean));
    add_group_by_line(a, *g);
    add_template_var(a, "TitleText", out_attr_text(OUTATTR_VALUE, group_title_text(g)));
    // This points into the work moments, so they must not be changed or resized before the send
    // below.
    a.push_back(out_attr_doubles(OUTATTR_MATRIX_DATA, w->data() + c));
    a.push_back(out_attr_int(OUTATTR_NROWS, 1));
    a.push_back(out_attr_int(OUTATTR_NCOLS, p));
    a.push_back(out_attr_chars(OUTATTR_COL_LABELS, labels.names.data()));
    a.push_back(out_attr_int(OUTATTR_COL_LABEL_WIDTH, labels.name_width));
    a.push_back(out_attr_counted(OUTATTR_MATRIX_SHAPE, "rb", 2));
    a.push_back(out_attr_int(OUTATTR_FIELD_WIDTH, 0));
    a.push_back(out_attr_int(OUTATTR_OPTION_280, 1));
    a.push_back(out_attr_int(OUTATTR_OPTION_371, 1));
    send_output(ps->output_manager, OUT_EMIT_MATRIX, static_cast<int32_t>(a.size()), a.data());
}

}  // namespace

// Any kind other than kSummaryPredictedMeans prints the matrix. The unnamed arguments have no
// effect.
void print_predicted_moment_output(PROCSTATE* ps, int kind, int, double, GROUPREC* group) {
    if (kind == kSummaryPredictedMeans)
        print_predicted_means(ps, group);
    else
        print_predicted_matrix(ps, group);
}

}  // namespace pelox::output
