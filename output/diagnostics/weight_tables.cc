// The weight matrix of a GLS, WLS or DWLS estimation ("Weights") and its
// determinant table ("WeightsDet").
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/host_bindings.h"
#include "core/output/output_calls.h"
#include "core/output/results_table.h"
#include "core/text/text_utils.h"
#include "host/message_numbers.h"
#include "output/diagnostics/group_title_text.h"
#include "output/diagnostics/matrix_labels.h"
#include "output/diagnostics/summary_printers.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "zma/zma.h"

using pelox::zma::zmagord;
using pelox::zma::zmakey;
using pelox::zma::zmaread;
using namespace pelox::core;

namespace pelox::output {

namespace {

constexpr int kLongestNamePart = 14;
constexpr int kLongestLabel = 32;
constexpr int kNarrowestLabel = 6;

bool wls(int method) { return method == METHOD_WLS || method == METHOD_LSWLS; }
bool dwls(int method) { return method == METHOD_DWLS || method == METHOD_LSDWLS; }

}  // namespace

// Each unit of the result is one row of the weight matrix. Under WLS a row stands for a pair of
// variables, so p = 3 gives 6 rows, or 9 with means; under DWLS the same p gives 3 rows, or 4 with
// the single mean row. The remaining methods ignore means. weight_matrix_labels sizes its buffers
// by this number, so the two must change together.
int weight_matrix_order(int method, int p, bool means) {
    if (wls(method)) return static_cast<int>(pelox::packed_size(p)) + (means ? p : 0);
    if (dwls(method)) return p + (means ? 1 : 0);
    return p;
}

// Names and labels are flat blocks of count cells, padded with blanks to a fixed width and without
// terminating nulls. Outside WLS they come from the group's matrix labels; under WLS the names are
// built here from variable names and no label text is set.
WeightLabels weight_matrix_labels(int method, const GROUPREC& g, bool means) {
    WeightLabels out;
    const int p = g.nvar;
    const int m = weight_matrix_order(method, p, means);
    out.count = m;
    if (!wls(method)) {
        const MatrixLabels l =
            group_matrix_labels(g, dwls(method) && means ? "_Mean_" : nullptr, kNarrowestLabel);
        out.width = l.name_width;
        out.names = l.names;
        // A width of 0 means that there are no labels and has to stay 0; otherwise the cell is
        // widened until the six characters of "_Mean_" fit.
        out.label_width = l.label_width > 0 ? std::max(l.label_width, kNarrowestLabel) : 0;
        out.labels.assign(static_cast<size_t>(m) * out.label_width, ' ');
        for (int i = 0; i < m && out.label_width > 0; ++i) {
            // Row p exists only under DWLS with means, where m is p + 1; it takes the literal and
            // never indexes l.labels.
            const char* text = i < p ? &l.labels[static_cast<size_t>(i) * l.label_width] : "_Mean_";
            const int n = i < p ? l.label_width : kNarrowestLabel;
            std::memcpy(&out.labels[static_cast<size_t>(i) * out.label_width], text,
                        static_cast<size_t>(std::min(n, out.label_width)));
        }
        return out;
    }
    int longest = 0;
    for (int i = 0; i < p; ++i) longest = std::max(longest, variable_name_length(g.var_list[i]));
    const int w = std::min(longest, kLongestNamePart);
    // The 3 covers "C_" and the inner "_". A longest name of 20 gives w = 14 and a width of 31,
    // which keeps a pair name within 32 characters.
    out.width = 2 * w + 3;
    // An "M_" name holds one variable and may use more of it: with a longest name of 40 the width
    // becomes max(31, 32) = 32, which leaves 30 characters for the name.
    if (means) out.width = std::max(out.width, std::min(longest + 2, kLongestLabel));
    out.names.assign(static_cast<size_t>(m) * out.width, ' ');
    int k = 0;
    // Each call fills the next cell, so the loops below must make exactly m calls; one more would
    // write past the end of names.
    auto put = [&](const std::string& text) {
        std::memcpy(&out.names[static_cast<size_t>(k++) * out.width], text.data(),
                    std::min(text.size(), static_cast<size_t>(out.width)));
    };
    auto cut = [&g](int i, int n) {
        return std::string(g.var_list[i].name,
                           static_cast<size_t>(std::min(variable_name_length(g.var_list[i]), n)));
    };
    // Runs through the lower triangle by rows: variables A and B give C_A_A, C_B_A, C_B_B, then
    // M_A and M_B if there are means.
    for (int i = 0; i < p; ++i)
        for (int j = 0; j <= i; ++j) put("C_" + cut(i, w) + "_" + cut(j, w));
    if (means)
        for (int i = 0; i < p; ++i) put("M_" + cut(i, out.width - 2));
    return out;
}

void print_weight_matrix(PROCSTATE* ps, int, int variant, double value, GROUPREC* g) {
    const int method = ps->method;
    const bool means = variant != 0;
    // The handle is tested first, so a negative one never reaches zmakey. This return also skips
    // the closing 'u' call, which belongs to a successful 'l' call.
    if (g->weight_matrix < 0 || zmakey(g->weight_matrix, 'l') != 0) {
        host_emit_message(msg::kCatalogue, msg::kWeightNotInMemory, g->title_len, g->title);
        return;
    }
    const WeightLabels labels = weight_matrix_labels(method, *g, means);
    const int m = labels.count;
    int rows = 0, cols = 0;
    const char type = zmagord(g->weight_matrix, &rows, &cols);
    const double* stored = zmaread(g->weight_matrix);
    if (stored != nullptr && m > 0 && labels.width > 0) {
        // A diagonal weight matrix is shown as the symmetric matrix it is.
        std::vector<double> packed;
        if (type == 'd') {
            packed.assign(static_cast<size_t>(pelox::packed_size(m)), 0.0);
            // For type 'd' only m values are read, one per diagonal element; the off-diagonal
            // elements keep the 0.0 of the assign.
            for (int i = 0; i < m; ++i) packed[pelox::packed_index(i, i)] = stored[i];
        } else {
            packed.assign(stored, stored + pelox::packed_size(m));
        }
        const bool d = dwls(method);
        const bool s = value != 0.0;
        std::vector<OUTATTR> a;
        a.push_back(out_attr_literal(OUTATTR_TEMPLATE, "Vetr.Pelox.Weights"));
        a.push_back(out_attr_literal(OUTATTR_NAME, "Weights"));
        a.push_back(out_attr_message(OUTATTR_LABEL, msg::kLabelWeights));
        add_group_by_line(a, *g);
        add_template_var(a, "TitleText", out_attr_text(OUTATTR_VALUE, group_title_text(g)));
        // Exactly one of the four PrintH flags is true, chosen by DWLS or not and by a zero or
        // nonzero value; the PrintF flags are set only under DWLS. The number in value is not
        // itself printed.
        add_template_var(a, "PrintH1a", out_attr_bool(OUTATTR_VALUE, !d && !s));
        add_template_var(a, "PrintH1b", out_attr_bool(OUTATTR_VALUE, !d && s));
        add_template_var(a, "PrintH2a", out_attr_bool(OUTATTR_VALUE, d && !s));
        add_template_var(a, "PrintH2b", out_attr_bool(OUTATTR_VALUE, d && s));
        add_template_var(a, "PrintF1", out_attr_bool(OUTATTR_VALUE, d && !s));
        add_template_var(a, "PrintF2", out_attr_bool(OUTATTR_VALUE, d && s));
        add_symmetric_matrix_body(a, packed.data(), m, labels.names, labels.width, labels.labels,
                                  labels.label_width);
        send_output(ps->output_manager, OUT_EMIT_MATRIX, static_cast<int32_t>(a.size()), a.data());
    }
    // Reached even if no table was sent, so that each successful 'l' call gets its 'u' call.
    zmakey(g->weight_matrix, 'u');
}

void print_weight_determinant(PROCSTATE* ps, int, int, double log_det, GROUPREC* g) {
    print_determinant_table(ps, g, "WeightsDet", log_det);
}

}  // namespace pelox::output
