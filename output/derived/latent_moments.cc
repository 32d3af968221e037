// Latent-variable moments and score coefficients: the implied covariances
// of the latent variables and of latent with manifest variables, and the
// regression coefficients that predict the latent variables from the
// manifest ones (W = Cov(latent, manifest) S^-1, Thurstone 1935).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/host_bindings.h"
#include "core/output_calls.h"
#include "core/output_folders.h"
#include "core/results_table.h"
#include "model_forms.h"
#include "numeric/cholesky_packed.h"
#include "output/derived/all_variable_moments.h"
#include "output/derived/derived_phase.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "proc_options.h"

namespace {

constexpr int kCatalogue = 352;
constexpr int kMsgNotEvaluable = 2072;
constexpr int kMsgSingular = 2073;
constexpr int kLabelScores = 4826;
constexpr int kLabelCovLatent = 4830;
constexpr int kLabelCovLatMan = 4832;
// Pivot tolerance of the manifest covariance inverse (the procedure's
// default singularity criterion).
constexpr double kSingular = 1.053671212772351e-08;
constexpr int kMinField = 9;
constexpr int kMaxField = 17;

using pelox::packed_index;
using pelox::packed_size;

template <class... A>
void note(int number, const MODELREC& m, const A&... args) {
    host_emit_message(kCatalogue, number, m.display_name_length,
                      m.display_name != nullptr ? m.display_name : "", args...);
}

std::string labels(const std::vector<std::string>& names, int width) {
    std::string s;
    for (const std::string& n : names) {
        std::string cell = n.substr(0, static_cast<size_t>(width));
        cell.resize(static_cast<size_t>(width), ' ');
        s += cell;
    }
    return s;
}

int longest(const std::vector<std::string>& names) {
    size_t w = 1;
    for (const std::string& n : names) w = std::max(w, n.size());
    return static_cast<int>(w);
}

// One matrix in a single call on the manager.
void emit_small_matrix(PROCSTATE* ps, const char* name, int label, const MODELREC& m,
                       const std::vector<double>& data, bool symmetric,
                       const std::vector<std::string>& rows,
                       const std::vector<std::string>& columns, bool by_columns) {
    const int rw = longest(rows), cw = longest(columns);
    const int field = std::clamp(cw, kMinField, kMaxField);
    const std::string row_labels = labels(rows, rw), col_labels = labels(columns, cw);
    const std::string templ = std::string("Vetr.Pelox.") + name;
    char title[kTitleBufferSize];
    int used = 0;
    format_model_title(title, &used, m.number, m.label, m.label_length);
    const char* shape = symmetric ? "sf" : by_columns ? "cf" : "rf";
    std::vector<OUTATTR> a = {
        out_attr_literal(OUTATTR_TEMPLATE, templ.c_str()), out_attr_literal(OUTATTR_NAME, name),
        out_attr_message(OUTATTR_LABEL, label), out_attr_int(OUTATTR_FIELD_WIDTH, field)};
    if (m.number >= 1) {
        a.push_back(out_attr_literal(OUTATTR_BY_NAME, "Model"));
        a.push_back(out_attr_double(OUTATTR_BY_VALUE, static_cast<double>(m.number)));
    }
    add_template_text(a, "TitleText", host_make_text(title, used > 0 ? used : 0));
    a.push_back(out_attr_doubles(OUTATTR_MATRIX_DATA, data.data()));
    a.push_back(out_attr_int(OUTATTR_NROWS, static_cast<int>(rows.size())));
    a.push_back(out_attr_int(OUTATTR_NCOLS, static_cast<int>(columns.size())));
    a.push_back(out_attr_chars(OUTATTR_ROW_LABELS, row_labels.c_str()));
    a.push_back(out_attr_int(OUTATTR_ROW_LABEL_WIDTH, rw));
    a.push_back(out_attr_chars(OUTATTR_COL_LABELS, col_labels.c_str()));
    a.push_back(out_attr_int(OUTATTR_COL_LABEL_WIDTH, cw));
    a.push_back(
        out_attr_counted(OUTATTR_MATRIX_SHAPE, shape, static_cast<int>(std::strlen(shape))));
    a.push_back(out_attr_int(OUTATTR_FIELD_WIDTH, field));
    a.push_back(out_attr_int(OUTATTR_OPTION_280, 1));
    send_output(ps->output_manager, OUT_EMIT_MATRIX, static_cast<int>(a.size()), a.data());
}

}  // namespace

void print_latent_moments_and_scores(MODELREC* model, int, int no_print) {
    // Rows for a statistics data set are that writer's business; without
    // printing there is nothing to do here.
    if (model == nullptr || no_print != 0) return;
    if (model->statement == nullptr || !opt_on(model->statement, procopt::kPlatCov)) return;
    if (model->internal_form != FORM_RAM || model->form_record == nullptr) return;
    PROCSTATE* ps = current_procstate();
    const auto& form = *static_cast<const RAMFORM*>(model->form_record);
    const std::vector<ModelVariable> vars = model_variables(*model, form);
    std::vector<int32_t> lat, man;
    std::vector<std::string> lat_names, man_names;
    for (const ModelVariable& v : vars) {
        (v.observed ? man : lat).push_back(v.position);
        (v.observed ? man_names : lat_names).push_back(v.name);
    }
    if (lat.empty()) return;
    std::vector<double> sigma;
    if (!implied_covariances(*model, form, ps->parm_values, sigma)) {
        note(kMsgNotEvaluable, *model);
        return;
    }
    auto at = [&sigma](int32_t a, int32_t b) {
        return sigma[a >= b ? packed_index(a, b) : packed_index(b, a)];
    };
    const size_t k = lat.size(), p = man.size();
    std::vector<double> cov_lat(packed_size(static_cast<int>(k)));
    for (size_t i = 0; i < k; ++i)
        for (size_t j = 0; j <= i; ++j) cov_lat[packed_index(i, j)] = at(lat[i], lat[j]);
    // Latent rows by manifest columns, row by row: the p x k matrix by columns.
    std::vector<double> cov_lm(k * p);
    for (size_t i = 0; i < k; ++i)
        for (size_t j = 0; j < p; ++j) cov_lm[i * p + j] = at(lat[i], man[j]);
    send_output(ps->output_manager, OUT_BREAK, 0, nullptr);
    emit_small_matrix(ps, "PredCovLatent", kLabelCovLatent, *model, cov_lat, true, lat_names,
                      lat_names, false);
    if (p == 0) return;
    emit_small_matrix(ps, "PredCovLatMan", kLabelCovLatMan, *model, cov_lm, false, man_names,
                      lat_names, true);
    std::vector<double> inverse(packed_size(static_cast<int>(p)));
    for (size_t i = 0; i < p; ++i)
        for (size_t j = 0; j <= i; ++j) inverse[packed_index(i, j)] = at(man[i], man[j]);
    double det[2] = {0.0, 0.0};
    if (pelox::invert_packed_spd(static_cast<int>(p), kSingular, det, inverse.data()) != 0) {
        note(kMsgSingular, *model);
        return;
    }
    std::vector<double> scores(k * p, 0.0);
    for (size_t i = 0; i < k; ++i)
        for (size_t j = 0; j < p; ++j) {
            double s = 0.0;
            for (size_t l = 0; l < p; ++l)
                s += cov_lm[i * p + l] * inverse[l >= j ? packed_index(l, j) : packed_index(j, l)];
            scores[i * p + j] = s;
        }
    emit_small_matrix(ps, "LatentScoresRegCoef", kLabelScores, *model, scores, false, man_names,
                      lat_names, true);
}
