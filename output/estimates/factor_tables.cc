// The tables of a FACTOR model: its Variables table, the loading matrix,
// the factor covariances, the factor means, intercepts and error variances,
// and for a rotated exploratory model the rotation step with the rotated
// loadings, the rotation matrix, the rotated factor covariances and error
// variances; each with its rows in the statistics data set.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/memory/pool_arena.h"
#include "group_outputs.h"
#include "host/message_numbers.h"
#include "host/missing_values.h"
#include "languages/factor_language.h"
#include "output/derived/factor_rotation.h"
#include "output/estimates/language_tables.h"
#include "output/estimates/list_frame.h"
#include "output/estimates/matrix_print_job.h"
#include "output/estimates/variables_table.h"
#include "output/estimates/vector_table.h"
#include "packed_index.h"

using pelox::core::host_emit_message;
using pelox::core::kPoolModels;
using pelox::core::pmemfrp;
using pelox::core::pool_array_or_null;
using pelox::evaluate::STD_COVARIANCE;
using pelox::evaluate::STD_PATH;
using pelox::evaluate::STDSOLEVAL;
using pelox::languages::factor_spec;
using pelox::languages::ROT_NONE;

namespace pelox::output {

namespace {

constexpr int kSite = 9113;
// An implied variance at or below this cannot scale a loading.
constexpr double kTinyImpliedVariance = 1.491668147e-154;

// What every table of one model in one phase reads.
struct FactorView {
    PROCSTATE* ps;
    MODELREC* model;
    FACTORSPEC* spec;
    ResultsPhase phase;
    STDSOLEVAL* ev;
    const StatisticsRowsWriter* rows;  // null unless some group writes a statistics data set
    bool quiet;                        // rows only, no tables

    bool stat_rows() const { return rows != nullptr; }
};

std::vector<MatrixLabel> variable_labels(const FACTORSPEC& s) {
    std::vector<MatrixLabel> out;
    for (int32_t i = 0; i < s.nvars; ++i) out.push_back(matrix_label(s.variables[i], i));
    return out;
}
std::vector<MatrixLabel> factor_labels(const FACTORSPEC& s) {
    std::vector<MatrixLabel> out;
    for (int32_t k = 0; k < s.nfactor; ++k) out.push_back(matrix_label(s.factors[k], s.nvars + k));
    return out;
}

// Names blank-padded to the longest, one after another, for the data set.
struct NameBuffer {
    std::string text;
    int32_t width = 0;
};
NameBuffer padded_names(const std::vector<MatrixLabel>& labels) {
    NameBuffer b;
    for (const MatrixLabel& l : labels)
        b.width = std::max(b.width, static_cast<int32_t>(l.name.size()));
    for (const MatrixLabel& l : labels) {
        b.text += l.name;
        b.text.append(static_cast<size_t>(b.width) - l.name.size(), ' ');
    }
    return b;
}

// Rows to the statistics data set of every group the model fits.
void send_rows(const FactorView& v, const STATROWREQ& rq, int kind) {
    v.rows->for_model(v.ps, v.model, rq, kind);
}

RotationRequest rotation_request(const FACTORSPEC& s) {
    RotationRequest r;
    r.code = s.rotation;
    r.normalize = s.rot_int_option != 0;
    r.max_iterations = s.rot_maxiter;
    r.converge = s.rot_converge;
    r.params = s.rot_weight_count > 0 ? s.rot_weights : nullptr;
    r.param_count = s.rot_weight_count;
    r.gamma = s.rot_param1;
    r.tau = s.rot_param2;
    return r;
}

void set_rotation_look(MatrixLook* look, const FACTORSPEC& s, int32_t code) {
    look->rotation = code;
    look->rotation_user = s.rot_weight_count > 0 ? s.rot_weights : nullptr;
    look->rotation_default[0] = is_missing(s.rot_param1) ? 1.0 : s.rot_param1;
    look->rotation_default[1] = is_missing(s.rot_param2) ? 0.0 : s.rot_param2;
}

// The implied standard deviation of observed variable i, missing when its
// implied variance is too small to scale by.
double implied_sd(const STDSOLEVAL* ev, int32_t i) {
    if (ev == nullptr || i < 0 || static_cast<size_t>(i) >= ev->variances.size())
        return missing_value();
    const double v = ev->variances[static_cast<size_t>(i)];
    return !is_missing(v) && v > kTinyImpliedVariance ? std::sqrt(v) : missing_value();
}

// The loading matrix; rotated (p x k, factor by factor) when given.
// Unrotated values go variable by variable (row format), rotated ones
// factor by factor (column format).
void print_loadings(const FactorView& v, const double* rotated) {
    if (v.quiet && !v.stat_rows()) return;
    const FACTORSPEC& s = *v.spec;
    const ListSettings st = list_settings(v.model, v.phase, true);
    const std::vector<MatrixLabel> rows = variable_labels(s), columns = factor_labels(s);
    MATPRINTJOB job;
    job.rows = s.nvars;
    job.columns = s.nfactor;
    job.no_statistics = rotated != nullptr || !st.statistics;
    job.limits_wanted = st.limits;
    const SPARSEBLOCK none{};
    const SPARSEBLOCK& entries = rotated != nullptr ? none : s.loadings;
    alloc_matrix_print_job(v.ps, entries, {}, &job);
    MatrixFillInput in;
    in.z = st.z;
    in.std_kind = STD_PATH;
    in.evaluator = v.phase == RESULTS_STANDARDIZED && rotated == nullptr ? v.ev : nullptr;
    fill_matrix_print_job(v.ps, entries, {}, rows, columns, in, &job);
    MatrixLook look;
    look.type_text = msg::kRectangularType;
    if (rotated != nullptr) {
        for (int32_t i = 0; i < s.nvars; ++i) {
            const double sd = v.phase == RESULTS_STANDARDIZED ? implied_sd(v.ev, i) : 1.0;
            for (int32_t j = 0; j < s.nfactor; ++j) {
                // Column format: the values go factor by factor.
                const size_t at = static_cast<size_t>(j) * s.nvars + i;
                job.values[at] = is_missing(sd) ? missing_value() : rotated[at] / sd;
            }
        }
        look.name = v.phase == RESULTS_STANDARDIZED ? "FACTORRotLoadingsStd" : "FACTORRotLoadings";
        look.label = msg::kRotatedLoadingsLabel;
        look.shape = "cf";
        set_rotation_look(&look, s, s.rotation);
    } else {
        look.name = list_table_name("FACTORLoadings", v.phase);
        look.label = msg::kFactorLoadingsLabel;
        look.show_names = st.print_parm;
        look.shape = "rf";
        set_rotation_look(&look, s, -1);
    }
    if (!v.quiet) emit_matrix_output(v.ps, v.model, job, rows, columns, look);
    if (!v.stat_rows() || v.phase == RESULTS_MODEL_SETUP) return;
    // Rotated loadings go factor by factor, the others variable by variable.
    const std::vector<double> values(job.values.begin(), job.values.end());
    const NameBuffer a = padded_names(rows), b = padded_names(columns);
    STATROWREQ rq{};
    rq.count_a = s.nvars;
    rq.names_a = a.text.c_str();
    rq.width_a = a.width;
    rq.count_b = s.nfactor;
    rq.names_b = b.text.c_str();
    rq.width_b = b.width;
    rq.method = v.ps->method;
    rq.standardized = v.phase == RESULTS_STANDARDIZED ? 1 : 0;
    rq.rotated = rotated != nullptr ? 1 : 0;
    rq.matrix2 = values.data();
    send_rows(v, rq, STATROWS_LOADINGS);
}

// The factor covariances, the rotated ones (packed) or the rotation matrix
// (k x k, column by column).
void print_covariances(const FactorView& v, const double* rotated, const double* rotation_matrix) {
    if (v.quiet && !v.stat_rows()) return;
    const FACTORSPEC& s = *v.spec;
    const bool matrix_only = rotation_matrix != nullptr && rotated == nullptr;
    const bool given = matrix_only || rotated != nullptr;
    const ListSettings st = list_settings(v.model, v.phase, true);
    const std::vector<MatrixLabel> labels = factor_labels(s);
    MATPRINTJOB job;
    job.rows = job.columns = s.nfactor;
    job.packed = !matrix_only;
    job.no_statistics = given || !st.statistics;
    job.limits_wanted = st.limits;
    const SPARSEBLOCK none{};
    const SPARSEBLOCK& entries = given ? none : s.factor_cov;
    alloc_matrix_print_job(v.ps, entries, {}, &job);
    MatrixFillInput in;
    in.z = st.z;
    in.std_kind = STD_COVARIANCE;
    in.evaluator = v.phase == RESULTS_STANDARDIZED && !given ? v.ev : nullptr;
    fill_matrix_print_job(v.ps, entries, {}, labels, labels, in, &job);
    MatrixLook look;
    const int32_t k = s.nfactor;
    if (matrix_only) {
        // Column format, as the matrix is stored.
        std::copy(rotation_matrix, rotation_matrix + static_cast<size_t>(k) * k,
                  job.values.begin());
        look.name = "FACTORRotMat";
        look.label = msg::kRotationMatrixLabel;
        look.type_text = msg::kSquareType;
        look.shape = "cf";
        set_rotation_look(&look, s, s.rotation);
    } else if (rotated != nullptr) {
        for (int32_t i = 0; i < k; ++i)
            for (int32_t j = 0; j <= i; ++j)
                job.values[job.cell(i, j)] = rotated[pelox::packed_index(i, j)];
        look.name = v.phase == RESULTS_STANDARDIZED ? "FACTORRotCovStd" : "FACTORRotCov";
        look.label = msg::kRotatedCovarianceLabel;
        look.type_text = msg::kSymmetricType;
        look.shape = "sf";
        set_rotation_look(&look, s, s.rotation);
    } else {
        look.name = list_table_name("FACTORCov", v.phase);
        look.label = msg::kFactorCovarianceLabel;
        look.added_count = s.ndef_fvar + s.ndef_fcov;
        look.show_names = st.print_parm;
        look.type_text = msg::kSymmetricType;
        look.shape = "sf";
        set_rotation_look(&look, s, -1);
    }
    if (!v.quiet) emit_matrix_output(v.ps, v.model, job, labels, labels, look);
    if (!v.stat_rows() || v.phase == RESULTS_MODEL_SETUP) return;
    std::vector<double> values;
    if (matrix_only) {
        values.assign(rotation_matrix, rotation_matrix + static_cast<size_t>(k) * k);
    } else {
        values.resize(static_cast<size_t>(pelox::packed_size(k)));
        for (int32_t i = 0; i < k; ++i)
            for (int32_t j = 0; j <= i; ++j)
                values[pelox::packed_index(i, j)] = job.values[job.cell(i, j)];
    }
    const NameBuffer b = padded_names(labels);
    STATROWREQ rq{};
    rq.count_b = k;
    rq.names_b = b.text.c_str();
    rq.width_b = b.width;
    rq.method = v.ps->method;
    rq.standardized = v.phase == RESULTS_STANDARDIZED ? 1 : 0;
    rq.rotated = given ? 1 : 0;
    rq.matrix3 = values.data();
    send_rows(v, rq, matrix_only ? STATROWS_ROTATION : STATROWS_FACTORCOV);
}

std::vector<NAMEREF> names_of(const NAMEREF* list, int32_t n) {
    return n > 0 ? std::vector<NAMEREF>(list, list + n) : std::vector<NAMEREF>{};
}

void print_vector(const FactorView& v, int32_t kind, const SPARSEBLOCK& entries,
                  const std::vector<NAMEREF>& names, int32_t footnote) {
    if (v.quiet) return;
    VectorTableInput in;
    if (kind == VECTOR_FACTOR_ROT_ERRVAR) {
        MatrixLook look;
        set_rotation_look(&look, *v.spec, v.spec->rotation);
        in.rotation_type =
            make_rotation_type_text(look.rotation, look.rotation_user, look.rotation_default);
    }
    in.kind = kind;
    in.phase = v.phase;
    in.footnote_count = footnote;
    in.evaluator = v.phase == RESULTS_STANDARDIZED ? v.ev : nullptr;
    print_vector_table(v.model, entries, {}, names, in);
}

// The unique variances, variable by variable (0 where a variable has none).
std::vector<double> unique_variances(const PROCSTATE* ps, const FACTORSPEC& s) {
    std::vector<double> values(static_cast<size_t>(s.nvars), 0.0);
    const SPARSEBLOCK& b = s.unique;
    for (int32_t k = 0; k < b.fixed_count; ++k) {
        const FIXEDENTRY& e = b.fixed_entries[k];
        if (e.row == e.column && e.row >= 0 && e.row < s.nvars)
            values[static_cast<size_t>(e.row)] = e.value;
    }
    for (int32_t k = 0; k < b.parm_count; ++k) {
        const PARMENTRY& e = b.parm_entries[k];
        if (e.row == e.column && e.row >= 0 && e.row < s.nvars && e.parm >= 0 &&
            e.parm < ps->parm_count)
            values[static_cast<size_t>(e.row)] = ps->parm_values[e.parm];
    }
    return values;
}

// The error variances (standardized: divided by the implied variances)
// as one row of the statistics data set.
void write_error_variance_rows(const FactorView& v) {
    if (!v.stat_rows() || v.phase == RESULTS_MODEL_SETUP) return;
    const FACTORSPEC& s = *v.spec;
    std::vector<double> values = unique_variances(v.ps, s);
    if (v.phase == RESULTS_STANDARDIZED) {
        for (int32_t i = 0; i < s.nvars; ++i) {
            const double sd = implied_sd(v.ev, i);
            values[static_cast<size_t>(i)] =
                is_missing(sd) ? missing_value() : values[static_cast<size_t>(i)] / (sd * sd);
        }
    }
    const NameBuffer a = padded_names(variable_labels(s));
    STATROWREQ rq{};
    rq.count_a = s.nvars;
    rq.names_a = a.text.c_str();
    rq.width_a = a.width;
    rq.method = v.ps->method;
    rq.standardized = v.phase == RESULTS_STANDARDIZED ? 1 : 0;
    rq.vector1 = values.data();
    send_rows(v, rq, STATROWS_ERRVAR);
}

void release_rotation_matrix(FACTORSPEC* s) {
    if (s->rot_matrix != nullptr) pmemfrp(kPoolModels, s->rot_matrix);
    s->rot_matrix = nullptr;
}

int rotation_message(int result) {
    switch (result) {
        case ROTATION_NOT_CONVERGED:
            return msg::kRotationNotConverged;
        case ROTATION_SINGULAR:
            return msg::kRotationSingular;
        case ROTATION_NO_STEP:
            return msg::kRotationNoStep;
        default:
            return msg::kRotationNoMemory;
    }
}

// Each variable's implied standard deviation from the unrotated loadings L
// (p x k, column-major) of the exploratory model's uncorrelated unit-variance
// factors and its unique variances: the scale on which the rotation judges
// the order and the signs of the factors, as the standardized solution
// shows them, so that a variable measured in other units leaves both as
// they are.  Empty where some variable's implied variance is not a
// positive number (the loadings are then judged as they are).
std::vector<double> implied_deviations(const PROCSTATE* ps, const FACTORSPEC& s,
                                       const std::vector<double>& L) {
    const int32_t p = s.nvars, k = s.nfactor;
    std::vector<double> sd = unique_variances(ps, s);
    for (int32_t i = 0; i < p; ++i) {
        double v = sd[static_cast<size_t>(i)];
        for (int32_t j = 0; j < k; ++j) {
            const double l = L[static_cast<size_t>(j) * p + i];
            v += l * l;
        }
        if (is_missing(v) || !std::isgreater(v, kTinyImpliedVariance) || !std::isfinite(v))
            return {};
        sd[static_cast<size_t>(i)] = std::sqrt(v);
    }
    return sd;
}

// The rotation step: in the estimates phase the rotation is found and the
// rotated loadings and rotation matrix are shown; in the standardized phase
// it is applied to the standardized loadings.
void print_factor_rotation(const FactorView& v) {
    FACTORSPEC* s = v.spec;
    const int32_t p = s->nvars, k = s->nfactor;
    const MODELREC* m = v.model;
    std::vector<double> L(static_cast<size_t>(p) * k, 0.0);
    std::vector<double> phi(static_cast<size_t>(pelox::packed_size(k)), 0.0);
    for (int32_t e = 0; e < s->loadings.fixed_count; ++e) {
        const FIXEDENTRY& f = s->loadings.fixed_entries[e];
        L[static_cast<size_t>(f.column) * p + f.row] = f.value;
    }
    for (int32_t e = 0; e < s->loadings.parm_count; ++e) {
        const PARMENTRY& f = s->loadings.parm_entries[e];
        L[static_cast<size_t>(f.column) * p + f.row] = v.ps->parm_values[f.parm];
    }
    RotationRequest request = rotation_request(*s);
    const std::vector<double> deviations =
        v.phase == RESULTS_ESTIMATES ? implied_deviations(v.ps, *s, L) : std::vector<double>{};
    request.row_scale = deviations.empty() ? nullptr : deviations.data();
    if (v.phase == RESULTS_ESTIMATES) {
        s->rot_matrix = pool_array_or_null<double>(kPoolModels, static_cast<int64_t>(k) * k, kSite);
        if (s->rot_matrix == nullptr) {
            host_emit_message(msg::kCatalogue, msg::kRotationNoMemory, m->display_name_length,
                              m->display_name);
            return;
        }
        for (int32_t j = 0; j < k; ++j) s->rot_matrix[static_cast<size_t>(j) * k + j] = 1.0;
        const int rc =
            rotate_factor_loadings(request, p, k, L.data(), phi.data(), s->rot_matrix, 2);
        if (rc != ROTATION_OK) {
            release_rotation_matrix(s);
            host_emit_message(msg::kCatalogue, rotation_message(rc), m->display_name_length,
                              m->display_name);
            return;
        }
        print_loadings(v, L.data());
        print_covariances(v, nullptr, s->rot_matrix);
    } else {
        if (s->rot_matrix == nullptr) {
            host_emit_message(msg::kCatalogue, msg::kStdRotationNoMemory, m->display_name_length,
                              m->display_name);
            return;
        }
        rotate_factor_loadings(request, p, k, L.data(), phi.data(), s->rot_matrix, 3);
        print_loadings(v, L.data());
    }
    print_covariances(v, phi.data(), nullptr);
    print_vector(v, VECTOR_FACTOR_ROT_ERRVAR, s->unique, names_of(s->variables, p), s->ndef_uvar);
}

}  // namespace

void print_factor_tables(PROCSTATE* ps, MODELREC* m, ResultsPhase phase, STDSOLEVAL* ev,
                         const StatisticsRowsWriter* rows, bool quiet) {
    FACTORSPEC* s = factor_spec(m);
    if (s == nullptr) return;
    const FactorView v{ps, m, s, phase, ev, rows, quiet};
    const int32_t k = s->nfactor;
    if (phase == RESULTS_MODEL_SETUP && !v.quiet)
        print_factor_variables_table(ps, s->variables, s->factors, s->nvars, k, m);
    // The standardized solution of an exploratory model fitted to
    // correlations is the solution itself.
    if (phase == RESULTS_STANDARDIZED && s->exploratory && !m->covariance_analysis) {
        release_rotation_matrix(s);
        return;
    }
    bool rotated = s->exploratory && k > 1 && s->rotation != ROT_NONE;
    if (phase == RESULTS_STANDARDIZED) rotated = rotated && s->rot_matrix != nullptr;
    if (phase == RESULTS_ESTIMATES && s->exploratory && k == 1 && s->rotation != ROT_NONE)
        host_emit_message(msg::kCatalogue, msg::kOneFactor, m->display_name_length,
                          m->display_name);
    if (phase == RESULTS_STANDARDIZED && rotated) {
        print_factor_rotation(v);
        release_rotation_matrix(s);
        return;
    }
    const bool means = m->mean_structure != 0 && phase != RESULTS_STANDARDIZED;
    const std::vector<NAMEREF> variables = names_of(s->variables, s->nvars);
    if (k > 0) {
        print_loadings(v, nullptr);
        if (means)
            print_vector(v, VECTOR_FACTOR_MEANS, s->factor_means, names_of(s->factors, k), 0);
        print_covariances(v, nullptr, nullptr);
    }
    if (means) print_vector(v, VECTOR_FACTOR_INTERCEPTS, s->var_means, variables, s->ndef_mean);
    print_vector(v, VECTOR_FACTOR_ERRVAR, s->unique, variables, s->ndef_uvar);
    write_error_variance_rows(v);
    if (phase == RESULTS_ESTIMATES && rotated && k > 0) print_factor_rotation(v);
    if (phase == RESULTS_STANDARDIZED && s->exploratory) release_rotation_matrix(s);
}

}  // namespace pelox::output
