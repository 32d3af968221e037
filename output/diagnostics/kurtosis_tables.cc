// The "Kurtosis" factoid of a group with its warnings, and "ContKurtosis",
// the observations that contribute most to the multivariate kurtosis.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/output/output_calls.h"
#include "host/message_numbers.h"
#include "output/diagnostics/kurtosis_summary.h"
#include "output/diagnostics/summary_printers.h"

using namespace pelox::core;

namespace pelox::output {

namespace {

// Seven digits and a terminating null.
constexpr int kObsLabelWidth = 8;
constexpr int kObsDigits = 10000000;  // the labels keep the last 7 digits

void warn(PROCSTATE* ps, int number, double bound) {
    OUTATTR a[] = {
        out_attr_text(OUTATTR_TEXT, host_make_message_text(msg::kCatalogue, number, bound)),
        out_attr_int(OUTATTR_OPTION_280, 1), out_attr_int(OUTATTR_OPTION_371, 1),
        out_attr_char(OUTATTR_JUSTIFY, 'c')};
    send_output(ps->output_manager, OUT_WRITE_TEXT, 4, a);
}

}  // namespace

// Prints up to three things in a fixed order: the factoid, its warnings, then the matrix of
// contributions. The summary is formed afresh from the group's stored sums and nothing in the
// group is changed.
void print_kurtosis(PROCSTATE* ps, GROUPREC* g) {
    const int p = g->nvar;
    const KurtosisSummary k = summarize_kurtosis(g->mardia_sum, g->nobs, p, g->univ_kurtosis);
    // Both arrays must be there. This flag admits the four entries based on the multivariate sum
    // as well as the matrix at the end.
    const bool contributions = g->top_kurt_obs != nullptr && g->top_kurt_contrib != nullptr;
    // Leaves before any output object is created, so a group with nothing to show gets no empty
    // factoid.
    if (!contributions && is_missing(k.mean_scaled) && is_missing(k.adjusted_scaled) &&
        is_missing(g->kappa_mean) && is_missing(g->kappa_ls))
        return;

    OUTATTR created[] = {out_attr_counted(OUTATTR_SERVICE, "rvd", 3),
                         out_attr_counted(OUTATTR_OBJECT_KIND, "factoid", 7),
                         out_attr_handle_out(),
                         out_attr_int(OUTATTR_POSITION, -1),
                         out_attr_literal(OUTATTR_TEMPLATE, "Vetr.Pelox.Kurtosis"),
                         out_attr_literal(OUTATTR_NAME, "Kurtosis"),
                         out_attr_message(OUTATTR_LABEL, msg::kLabelKurtosis)};
    send_output(ps->output_manager, OUT_NEW_OBJECT, 7, created);
    // Slot 2 of the array receives the handle during the creation call, so the order of the
    // attributes and this index belong together.
    OUTOBJ* factoid = out_attr_handle_value(created[2]);
    auto entry = [factoid](int label, double value) {
        OUTATTR e[] = {out_attr_message(OUTATTR_LABEL, label),
                       out_attr_double(OUTATTR_VALUE, value), out_attr_int(OUTATTR_WIDTH, 10),
                       out_attr_int(OUTATTR_DECIMALS, 4)};
        send_output(factoid, OUT_ADD_FACTOID_ENTRY, 4, e);
    };
    if (contributions) {
        entry(msg::kLabelExcess, k.excess);
        entry(msg::kLabelRelative, k.relative);
        entry(msg::kLabelNormalizedKurtosis, k.normalized);
        entry(msg::kLabelKappa, k.kappa);
    }
    if (!is_missing(k.mean_scaled)) entry(msg::kLabelMeanScaled, k.mean_scaled);
    if (!is_missing(k.adjusted_scaled)) entry(msg::kLabelAdjustedScaled, k.adjusted_scaled);
    // One value present is enough to show both entries; the other then appears as missing.
    if (!is_missing(g->kappa_mean) || !is_missing(g->kappa_ls)) {
        entry(msg::kLabelKappaMean, g->kappa_mean);
        entry(msg::kLabelKappaLs, g->kappa_ls);
    }
    // The factoid is closed and its handle released before the warnings are written, so their text
    // follows the finished table. The entry lambda holds its own copy of the handle and must not
    // be called after this.
    send_output(factoid, OUT_END_ROWS, 0, nullptr);
    release_output_slot(&factoid);

    // Missing is tested first, so that a value that could not be formed never triggers a warning.
    // For p = 4 the bound is -2 / 6 = -0.333, so a kappa of -0.4 is reported and one of -0.3 is
    // not.
    if (!is_missing(k.kappa) && k.kappa < k.warning_bound)
        warn(ps, msg::kKappaLow, k.warning_bound);
    if (!is_missing(k.mean_scaled) && k.mean_scaled < k.warning_bound)
        warn(ps, msg::kMeanScaledLow, k.warning_bound);

    // Without both arrays the count is taken as 0, whatever the group holds, and the matrix is
    // skipped.
    const int count = contributions ? g->top_kurt_count : 0;
    if (count <= 0) return;
    std::vector<char> labels(static_cast<size_t>(count) * kObsLabelWidth, ' ');
    for (int i = 0; i < count; ++i) {
        char cell[kObsLabelWidth + 8];
        // The remainder keeps the number within seven characters: observation 12345678 becomes
        // "2345678", and 10000042 becomes "42" behind five blanks. The cell is larger than needed
        // so that snprintf has room for its null, and just the seven characters are copied.
        std::snprintf(cell, sizeof cell, "%7d", g->top_kurt_obs[i] % kObsDigits);
        std::memcpy(&labels[static_cast<size_t>(i) * kObsLabelWidth], cell, 7);
        labels[static_cast<size_t>(i) * kObsLabelWidth + 7] = '\0';
    }
    // A matrix of one row with one column per observation. The label width must equal the stride
    // used to fill labels, and column i of the contributions belongs to label i.
    OUTATTR a[] = {out_attr_literal(OUTATTR_TEMPLATE, "Vetr.Pelox.ContKurtosis"),
                   out_attr_literal(OUTATTR_NAME, "ContKurtosis"),
                   out_attr_message(OUTATTR_LABEL, msg::kLabelContributions),
                   out_attr_doubles(OUTATTR_MATRIX_DATA, g->top_kurt_contrib),
                   out_attr_int(OUTATTR_NROWS, 1),
                   out_attr_int(OUTATTR_NCOLS, count),
                   out_attr_chars(OUTATTR_COL_LABELS, labels.data()),
                   out_attr_int(OUTATTR_COL_LABEL_WIDTH, kObsLabelWidth),
                   out_attr_counted(OUTATTR_MATRIX_SHAPE, "rf", 2),
                   out_attr_int(OUTATTR_OPTION_393, 98),
                   out_attr_int(OUTATTR_OPTION_280, 1),
                   out_attr_int(OUTATTR_OPTION_371, 1)};
    send_output(ps->output_manager, OUT_EMIT_MATRIX, 12, a);
}

}  // namespace pelox::output
