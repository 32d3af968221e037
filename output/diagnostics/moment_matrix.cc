// The input moment matrix of a group (covariances or correlations, plain,
// robust or ridged) and its determinant table.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/host_bindings.h"
#include "core/output/output_calls.h"
#include "core/output/results_table.h"
#include "group_outputs.h"
#include "host/message_numbers.h"
#include "modelrec.h"
#include "output/diagnostics/group_model_view.h"
#include "output/diagnostics/group_title_text.h"
#include "output/diagnostics/matrix_labels.h"
#include "output/diagnostics/summary_printers.h"
#include "proc_options.h"
#include "zma/zma.h"

using pelox::zma::zmakey;
using pelox::zma::zmaread;
using namespace pelox::core;

namespace pelox::output {

namespace {

// Prints a group's input moment matrix and then its determinant table. The variant picks a row of
// kCases, and the group's metric and partial variables pick the names and label within it. The
// matrix is held through zmakey while its packed data is sent, then given back before the
// determinant table, which uses the stored log determinant instead of the matrix. If the matrix
// cannot be held, a message replaces both outputs.
constexpr int kWideField = 16;
constexpr int kTextCapacity = 512;

// Names and labels by variant (plain, robust, ridged, ridged and robust).
struct MomentCase {
    const char* cov;
    const char* corr;
    const char* cov_det;
    const char* corr_det;
    int partial_labels[2];  // covariance, correlation; with PARTIAL variables
    int labels[2];          // without
};

// The variant is used directly as the index, so the order of the rows must follow the values of
// the MOMENTS constants. The robust rows share their correlation output name with the
// corresponding plain or ridged row and differ in the determinant names and labels.
constexpr MomentCase kCases[] = {
    {"InCov",
     "InCorr",
     "InCovDet",
     "InCorrDet",
     {msg::kCovarianceMatrixAfterPartialling, msg::kCorrelationMatrixAfterPartialling},
     {msg::kCovarianceMatrix, msg::kCorrelationMatrix}},
    {"CovRobust",
     "InCorr",
     "CovDetRobust",
     "CorrDetRobust",
     {msg::kRobustCovarianceMatrixAfterPartialling, msg::kRobustCorrelationMatrixAfterPartialling},
     {msg::kRobustCovarianceMatrix, msg::kRobustCorrelationMatrix}},
    {"RidgedInCov",
     "RidgedInCorr",
     "RidgedInCovDet",
     "RidgedInCorrDet",
     {msg::kRidgedCovarianceMatrixAfterPartialling, msg::kRidgedCorrelationMatrixAfterPartialling},
     {msg::kRidgedCovarianceMatrix, msg::kRidgedCorrelationMatrix}},
    {"RidgedCovRobust",
     "RidgedInCorr",
     "RidgedCovDetRobust",
     "RidgedCorrDetRobust",
     {msg::kRidgedRobustCovarianceMatrixAfterPartialling,
      msg::kRidgedRobustCorrelationMatrixAfterPartialling},
     {msg::kRidgedRobustCovarianceMatrix, msg::kRidgedRobustCorrelationMatrix}},
};

// The variance divisor that the VARDEF= option names: N or the sum of the
// weights, less one for the DF forms.
double vardef_divisor(const GROUPREC& g) {
    // Without an option array the DF form applies, so 200 observations give 199.
    const char* v = g.node != nullptr && g.node->values != nullptr
                        ? g.node->values[procopt::kSlotVardef].value.text
                        : "DF      ";
    // The first letter selects the sum of the weights, and the DF and WDF prefixes subtract one.
    // WDF with a weight sum of 150.5 gives 149.5. Comparing prefixes makes trailing blanks
    // irrelevant.
    const bool weighted = v[0] == 'W';
    const bool df = std::strncmp(v, "DF", 2) == 0 || std::strncmp(v, "WDF", 3) == 0;
    return (weighted ? g.sum_weights_g : g.nobs) - (df ? 1.0 : 0.0);
}

// The value is passed on only when with_value is set. A result of 0 or less gives an empty string,
// so a title built from it merely lacks that part.
std::string catalogue_text(int number, double value, bool with_value) {
    char buffer[kTextCapacity];
    const int n = with_value
                      ? host_get_message_text(msg::kCatalogue, number, buffer, kTextCapacity, value)
                      : host_get_message_text(msg::kCatalogue, number, buffer, kTextCapacity);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

}  // namespace

void print_moment_matrix(PROCSTATE* ps, int, int variant, double value, GROUPREC* g) {
    const int p = g->nvar;
    if (g->moment_matrix < 0 || zmakey(g->moment_matrix, 'l') != 0) {
        host_emit_message(msg::kCatalogue, msg::kMatrixNotInMemory, g->title_len, g->title, 16,
                          "input covariance");
        return;
    }
    const double* data = zmaread(g->moment_matrix);
    // A variant outside the table falls back to the plain names.
    const MomentCase& mc =
        kCases[variant >= MOMENTS_PLAIN && variant <= MOMENTS_RIDGED_ROBUST ? variant : 0];
    const bool corr = group_correlation_metric(*g);
    const char* name = corr ? mc.corr : mc.cov;
    const int label = (g->npartial > 0 ? mc.partial_labels : mc.labels)[corr ? 1 : 0];
    const MatrixLabels labels = group_matrix_labels(*g, nullptr, 0);
    if (data != nullptr && p > 0 && labels.name_width > 0) {
        // Correlations get at least 7 characters and covariances 9, and longer names widen the
        // field. Anything above 16 becomes 17: a name width of 12 gives 12, while 20 gives 17.
        int field = std::max(corr ? 7 : 9, labels.name_width);
        if (field > kWideField) field = kWideField + 1;
        // The second title names the divisor of the moments.
        std::string title2 = catalogue_text(label, 0.0, false);
        // The robust variants get no divisor text. For the others the caller's value is added to
        // the divisor, so 0 with 200 observations under DF shows 199.
        if (variant != MOMENTS_ROBUST && variant != MOMENTS_RIDGED_ROBUST)
            title2 += catalogue_text(msg::kLabelDivisor, value + vardef_divisor(*g), true);
        const std::string templ = std::string("Vetr.Pelox.") + name;
        std::vector<OUTATTR> a;
        a.push_back(out_attr_literal(OUTATTR_TEMPLATE, templ.c_str()));
        a.push_back(out_attr_literal(OUTATTR_NAME, name));
        a.push_back(out_attr_message(OUTATTR_LABEL, label));
        a.push_back(out_attr_int(OUTATTR_FIELD_WIDTH, field));
        add_group_by_line(a, *g);
        add_template_var(a, "TitleText", out_attr_text(OUTATTR_VALUE, group_title_text(g)));
        add_template_var(a, "TitleText2", out_attr_literal(OUTATTR_VALUE, title2.c_str()));
        add_symmetric_matrix_body(a, data, p, labels.names, labels.name_width, labels.labels,
                                  labels.label_width);
        send_output(ps->output_manager, OUT_EMIT_MATRIX, static_cast<int32_t>(a.size()), a.data());
    }
    // The send above is the last use of data, so the matrix can be given back here. This also runs
    // when nothing was sent, to match the successful 'l' call.
    zmakey(g->moment_matrix, 'u');
    print_determinant_table(ps, g, corr ? mc.corr_det : mc.cov_det, g->log_det_s);
}

}  // namespace pelox::output
