// Latent-variable moments and score coefficients: the implied covariances
// of the latent variables and of latent with manifest variables, and the
// regression coefficients that predict the latent variables from the
// manifest ones (W = Cov(latent, manifest) S^-1, Thurstone 1935).
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/host/host_bindings.h"
#include "core/memory/work_memory.h"
#include "core/output/output_calls.h"
#include "core/output/results_table.h"
#include "core/output/results_texts.h"
#include "evaluate/all_variable_moments.h"
#include "evaluate/group_implied_moments.h"
#include "group_outputs.h"
#include "host/message_numbers.h"
#include "languages/factor_language.h"
#include "model_forms.h"
#include "moment_deriv.h"
#include "numeric/cholesky_packed.h"
#include "output/derived/all_variable_moments.h"
#include "output/derived/derived_phase.h"
#include "output/derived/factor_rotation.h"
#include "output/derived/rotated_latent_moments.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "proc_options.h"

using pelox::evaluate::AllVariableMoments;
using pelox::evaluate::compute_all_variable_moments;
using pelox::languages::factor_spec;
using namespace pelox::core;

namespace pelox::output {

namespace {

constexpr int kMinField = 9;
constexpr int kMaxField = 17;

using pelox::packed_index;
using pelox::packed_size;

template <class... A>
void note(int number, const MODELREC& m, const A&... args) {
    host_emit_message(msg::kCatalogue, number, m.display_name_length,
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

// One matrix in a single call on the manager; without row names it is a
// single unlabelled row.
void emit_small_matrix(PROCSTATE* ps, const char* name, int label, const MODELREC& m,
                       const double* data, bool symmetric, const std::vector<std::string>& rows,
                       const std::vector<std::string>& columns, bool by_columns) {
    const int rw = longest(rows), cw = longest(columns);
    const int field = std::clamp(cw, kMinField, kMaxField);
    const std::string row_labels = labels(rows, rw), col_labels = labels(columns, cw);
    const std::string templ = std::string("Vetr.Pelox.") + name;
    const char* shape = symmetric ? "sf" : by_columns ? "cf" : "rf";
    std::vector<OUTATTR> a = {
        out_attr_literal(OUTATTR_TEMPLATE, templ.c_str()), out_attr_literal(OUTATTR_NAME, name),
        out_attr_message(OUTATTR_LABEL, label), out_attr_int(OUTATTR_FIELD_WIDTH, field)};
    if (m.number >= 1) {
        a.push_back(out_attr_literal(OUTATTR_BY_NAME, "Model"));
        a.push_back(out_attr_double(OUTATTR_BY_VALUE, static_cast<double>(m.number)));
    }
    add_template_text(a, "TitleText", model_title_text(&m));
    a.push_back(out_attr_doubles(OUTATTR_MATRIX_DATA, data));
    a.push_back(out_attr_int(OUTATTR_NROWS, rows.empty() ? 1 : static_cast<int>(rows.size())));
    a.push_back(out_attr_int(OUTATTR_NCOLS, static_cast<int>(columns.size())));
    if (!rows.empty()) {
        a.push_back(out_attr_chars(OUTATTR_ROW_LABELS, row_labels.c_str()));
        a.push_back(out_attr_int(OUTATTR_ROW_LABEL_WIDTH, rw));
    }
    a.push_back(out_attr_chars(OUTATTR_COL_LABELS, col_labels.c_str()));
    a.push_back(out_attr_int(OUTATTR_COL_LABEL_WIDTH, cw));
    a.push_back(
        out_attr_counted(OUTATTR_MATRIX_SHAPE, shape, static_cast<int>(std::strlen(shape))));
    a.push_back(out_attr_int(OUTATTR_FIELD_WIDTH, field));
    a.push_back(out_attr_int(OUTATTR_OPTION_280, 1));
    send_output(ps->output_manager, OUT_EMIT_MATRIX, static_cast<int>(a.size()), a.data());
}

// A COSAN or MSTRUCT model: every variable is observed, so there is
// nothing to print, but the predicted moments of its variables are still
// rows of the statistics data set.
void write_observed_moment_rows(PROCSTATE* ps, MODELREC* model, const StatisticsRowsWriter& rows) {
    AllVariableMoments mo;
    if (compute_all_variable_moments(*model, ps->parm_values, mo) != EVAL_OK) {
        note(msg::kRowsNotEvaluable, *model);
        return;
    }
    const int width = longest(mo.observed_names);
    const std::string names = labels(mo.observed_names, width);
    STATROWREQ rq{};
    rq.count_a = mo.observed_count;
    rq.width_a = width;
    rq.width_b = 1;
    rq.method = ps->method;
    rq.names_a = names.c_str();
    rq.names_b = "";
    rq.matrix1 = mo.observed_cov.data();
    if (!mo.means.empty()) rq.means1 = mo.means.data();
    rows.for_model(ps, model, rq, STATROWS_PREDICTED);
}

}  // namespace

namespace {

// The implied moments of one model split into its latent (k) and manifest
// (p) variables, in work memory.
struct LatentMoments {
    WorkVector<double> cov_lat{work_memory()};  // packed k x k
    WorkVector<double> cov_lm{work_memory()};   // k x p, row by row
    WorkVector<double> cov_man{work_memory()};  // packed p x p
    WorkVector<double> mean_lat{work_memory()}, mean_man{work_memory()};
};

// False when the moments cannot be formed at the estimates; std::bad_alloc
// when they do not fit in work memory.
bool split_moments(const MODELREC& model, const RAMFORM& form, const double* pv,
                   const std::vector<int32_t>& lat, const std::vector<int32_t>& man,
                   LatentMoments& mo) {
    WorkVector<double> sigma(work_memory()), means(work_memory());
    if (!implied_covariances(model, form, pv, sigma, &means)) return false;
    auto at = [&sigma](int32_t a, int32_t b) {
        return sigma[a >= b ? packed_index(a, b) : packed_index(b, a)];
    };
    const size_t k = lat.size(), p = man.size();
    mo.cov_lat.assign(packed_size(static_cast<int>(k)), 0.0);
    for (size_t i = 0; i < k; ++i)
        for (size_t j = 0; j <= i; ++j) mo.cov_lat[packed_index(i, j)] = at(lat[i], lat[j]);
    // Latent rows by manifest columns, row by row: the p x k matrix by columns.
    mo.cov_lm.assign(k * p, 0.0);
    for (size_t i = 0; i < k; ++i)
        for (size_t j = 0; j < p; ++j) mo.cov_lm[i * p + j] = at(lat[i], man[j]);
    mo.cov_man.assign(packed_size(static_cast<int>(p)), 0.0);
    for (size_t i = 0; i < p; ++i)
        for (size_t j = 0; j <= i; ++j) mo.cov_man[packed_index(i, j)] = at(man[i], man[j]);
    // Means only for a model with a mean structure.
    if (!means.empty()) {
        for (int32_t x : lat) mo.mean_lat.push_back(means[static_cast<size_t>(x)]);
        for (int32_t x : man) mo.mean_man.push_back(means[static_cast<size_t>(x)]);
    }
    return true;
}

// W = Cov(latent, manifest) S^-1 (k x p, row by row); false when S is
// singular.  std::bad_alloc when the work does not fit in memory.
// The pivot tolerance of the inverse is the step's singularity criterion
// (SINGULAR=, or its default).
bool score_coefficients(const LatentMoments& mo, size_t k, size_t p, double singular,
                        WorkVector<double>& scores) {
    WorkVector<double> inverse(mo.cov_man, work_memory());
    double det[2] = {0.0, 0.0};
    if (pelox::numeric::invert_packed_spd_scaled(static_cast<int>(p), singular, det,
                                                 inverse.data()) != 0)
        return false;
    scores.assign(k * p, 0.0);
    for (size_t i = 0; i < k; ++i)
        for (size_t j = 0; j < p; ++j) {
            double s = 0.0;
            for (size_t l = 0; l < p; ++l) s += mo.cov_lm[i * p + l] * inverse[packed_index(l, j)];
            scores[i * p + j] = s;
        }
    return true;
}

// The model's variables split into latent and manifest ones: their
// positions in the RAM form and their names.
struct VariableSplit {
    std::vector<int32_t> lat, man;
    std::vector<std::string> lat_names, man_names;
};

VariableSplit split_variables(const MODELREC& model, const RAMFORM& form) {
    VariableSplit v;
    for (const ModelVariable& x : model_variables(model, form)) {
        (x.observed ? v.man : v.lat).push_back(x.position);
        (x.observed ? v.man_names : v.lat_names).push_back(x.name);
    }
    return v;
}

// What the call is asked for: the latent moments (PLATCOV), a factor
// model's score coefficients, the rows of the statistics data set.
struct LatentRequest {
    bool requested = false;
    bool factor = false;
    bool write_rows = false;
    bool show = false;  // the latent moments are printed
};

// The moments of rotated factors replace those of the unrotated ones;
// false (with a note) when they cannot.
bool rotate_factor_moments(const MODELREC& model, const LatentRequest& rq, size_t k, size_t p,
                           LatentMoments& mo) {
    const FACTORSPEC* spec = rq.factor ? factor_spec(&model) : nullptr;
    if (spec == nullptr || spec->rot_matrix == nullptr || spec->nfactor != static_cast<int>(k) ||
        k == 0)
        return true;
    try {
        if (!rotate_latent_moments(static_cast<int>(k), static_cast<int>(p), spec->rot_matrix,
                                   rotation_is_oblique(spec->rotation), mo.cov_lat.data(),
                                   mo.cov_lm.data())) {
            note(msg::kRotationMatrixSingular, model);
            return false;
        }
    } catch (const std::bad_alloc&) {
        if (rq.requested) note(msg::kLatentMomentsNotEvaluable, model);
        note(msg::kFactorNotEvaluable, model);
        return false;
    }
    return true;
}

void show_latent_moments(PROCSTATE* ps, const MODELREC& model, const LatentMoments& mo,
                         const VariableSplit& v) {
    send_output(ps->output_manager, OUT_BREAK, 0, nullptr);
    emit_small_matrix(ps, "PredCovLatent", msg::kLabelCovLatent, model, mo.cov_lat.data(), true,
                      v.lat_names, v.lat_names, false);
    if (!v.man.empty())
        emit_small_matrix(ps, "PredCovLatMan", msg::kLabelCovLatMan, model, mo.cov_lm.data(), false,
                          v.man_names, v.lat_names, true);
    if (!mo.mean_lat.empty())
        emit_small_matrix(ps, "PredMeanLatent", msg::kLabelMeanLatent, model, mo.mean_lat.data(),
                          false, {}, v.lat_names, true);
}

// The sizes and labels every statistics row of the model carries.
struct RowLabels {
    std::string lat, man;
    STATROWREQ base{};
};

RowLabels row_labels(const PROCSTATE* ps, const VariableSplit& v) {
    RowLabels r;
    const int lat_width = longest(v.lat_names), man_width = longest(v.man_names);
    r.lat = labels(v.lat_names, lat_width);
    r.man = labels(v.man_names, man_width);
    r.base.count_a = static_cast<int32_t>(v.man.size());
    r.base.count_b = static_cast<int32_t>(v.lat.size());
    r.base.width_a = man_width;
    r.base.width_b = lat_width;
    r.base.method = ps->method;
    return r;
}

void write_predicted_rows(PROCSTATE* ps, MODELREC* model, const StatisticsRowsWriter& rows,
                          const RowLabels& labels, const LatentMoments& mo) {
    STATROWREQ rq = labels.base;
    rq.names_a = labels.man.c_str();
    rq.names_b = labels.lat.c_str();
    rq.matrix1 = mo.cov_man.data();
    rq.matrix2 = mo.cov_lm.data();
    rq.matrix3 = mo.cov_lat.data();
    if (!mo.mean_man.empty() || !mo.mean_lat.empty()) {
        rq.means1 = mo.mean_man.data();
        rq.means2 = mo.mean_lat.data();
    }
    rows.for_model(ps, model, rq, STATROWS_PREDICTED);
}

// The score coefficients: printed with a factor model's estimates or with
// the latent moments, and written as rows of the statistics data set.
void print_score_coefficients(PROCSTATE* ps, MODELREC* model, const DerivedOutputs& out,
                              const LatentRequest& rq, const LatentMoments& mo,
                              const VariableSplit& v, const RowLabels& labels) {
    const size_t k = v.lat.size(), p = v.man.size();
    WorkVector<double> scores(work_memory());
    try {
        if (!score_coefficients(mo, k, p, pelox::evaluate::evaluation_singularity(ps), scores)) {
            note(rq.factor ? msg::kFactorSingular : msg::kImpliedSingular, *model);
            return;
        }
    } catch (const std::bad_alloc&) {
        note(rq.factor ? msg::kFactorNotEvaluable : msg::kScoresNoMemory, *model);
        return;
    }
    if (rq.factor) {
        if (!out.no_print && opt_on(ps->options, procopt::kPestim))
            emit_small_matrix(ps, "FACTORScoresRegCoef", msg::kLabelFactorScores, *model,
                              scores.data(), false, v.man_names, v.lat_names, true);
    } else if (rq.show) {
        emit_small_matrix(ps, "LatentScoresRegCoef", msg::kLabelScores, *model, scores.data(),
                          false, v.man_names, v.lat_names, true);
    }
    if (rq.write_rows) {
        STATROWREQ sc = labels.base;
        sc.matrix2 = scores.data();
        sc.names_a = labels.man.c_str();
        sc.names_b = labels.lat.c_str();
        out.rows->for_model(ps, model, sc, STATROWS_SCORES);
    }
}

}  // namespace

void print_latent_moments_and_scores(PROCSTATE* ps, MODELREC* model, const DerivedOutputs& out) {
    LatentRequest rq;
    rq.write_rows = out.rows != nullptr;
    if (model == nullptr || (!rq.write_rows && out.no_print)) return;
    rq.requested = model->statement != nullptr && opt_on(model->statement, procopt::kPlatCov);
    // A factor model's score coefficients are shown with its estimates.
    rq.factor = effective_language(model) == LANG_FACTOR;
    rq.show = rq.requested && !out.no_print;
    if (!rq.factor && !rq.requested && !rq.write_rows) return;
    if (model->form_record == nullptr) return;
    if (model->internal_form == FORM_COSAN || model->internal_form == FORM_PATTERN) {
        if (rq.write_rows) write_observed_moment_rows(ps, model, *out.rows);
        return;
    }
    if (model->internal_form != FORM_RAM) return;
    const auto& form = *static_cast<const RAMFORM*>(model->form_record);
    const VariableSplit v = split_variables(*model, form);
    if (v.lat.empty() && !rq.write_rows) return;
    LatentMoments mo;
    bool formed = false;
    try {
        formed = split_moments(*model, form, ps->parm_values, v.lat, v.man, mo);
    } catch (const std::bad_alloc&) {
        formed = false;
    }
    if (!formed) {
        if (rq.requested) note(msg::kLatentMomentsNotEvaluable, *model);
        if (rq.factor) note(msg::kFactorNotEvaluable, *model);
        if (rq.write_rows) note(msg::kRowsNotEvaluable, *model);
        return;
    }
    const size_t k = v.lat.size(), p = v.man.size();
    if (!rotate_factor_moments(*model, rq, k, p, mo)) return;
    if (rq.show && k > 0) show_latent_moments(ps, *model, mo, v);
    const RowLabels labels = row_labels(ps, v);
    if (rq.write_rows) write_predicted_rows(ps, model, *out.rows, labels, mo);
    if (k == 0 || p == 0) return;
    print_score_coefficients(ps, model, out, rq, mo, v, labels);
}

}  // namespace pelox::output
