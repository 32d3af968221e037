// Admissibility of the estimates: after a successful optimization every
// model in use is checked for variance estimates at or below zero, implied
// variances that are zero or negative, implied covariance matrices that are
// not positive definite (with the fixed variances that may explain it) and,
// in an analysis of correlations, implied variances that differ from one.
// Sizes are judged relative to each variable's own variance and matrices in
// correlation form, so that the findings do not depend on the variables'
// units.  The checks only write log messages; they change no estimate and no
// status.
// After a failed optimization only the groups whose implied moments could not
// be formed are named.
#include <cmath>
#include <string>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/text/text_utils.h"
#include "estimate/cosan_admissibility.h"
#include "estimate/eigenvalue_checks.h"
#include "estimate/estimate_phase.h"
#include "evaluate/all_variable_moments.h"
#include "evaluate/group_implied_moments.h"
#include "evaluate/group_matrix_read.h"
#include "evaluate/model_forms_eval.h"
#include "grouprec.h"
#include "host/message_numbers.h"
#include "languages/factor_language.h"
#include "languages/language_ops.h"
#include "moment_deriv.h"
#include "proc_options.h"

using pelox::core::compare_names;
using pelox::core::host_emit_message;
using pelox::evaluate::AllVariableMoments;
using pelox::evaluate::compute_all_variable_moments;
using pelox::evaluate::evaluation_singularity;
using pelox::evaluate::read_group_matrix;
using pelox::languages::factor_spec;
using pelox::languages::language_ops;
using pelox::languages::LanguageOps;

namespace pelox::estimate {

namespace {

// Variance entries below this fraction of their variable's reference
// variance are reported (near zero when their size is below it too, negative
// otherwise).  The fraction, not an absolute bound, because a variable's
// units are arbitrary: an error variance of 1e-8 is most of the variance of
// a variable measured in units 1e4 times too large.
constexpr double kSmallVariance = 1e-4;
// Implied variances below the smallest normal double are zero or negative.
constexpr double kSmallestNormal = 2.2250738585072014e-308;
// The eigenvalue checks leave moments unscaled whose correlation form would
// hold an element beyond 2^this.
constexpr int kMaxScaledExponent = 1000;
// An implied variance of a correlation analysis may differ from 1 by this.
constexpr double kUnitVarianceTolerance = 0.01;
// From this many marked fixed variances on, only their number is reported.
constexpr int kFixedVarianceListLimit = 6;

enum FixedMark : int32_t { MARK_NONE = 0, MARK_ZERO = 1, MARK_NEGATIVE = -1 };

// One examined variable: its name and the variance entry that decides it.
struct ExaminedVariable {
    const NAMEREF* name;
    bool has_entry = false;
    bool free = false;
    int32_t parm = -1;   // free: the parameter index
    double value = 0.0;  // fixed: the fixed value
};

// What one model's checks found.
struct ModelFindings {
    int32_t obs_flag = 0, lat_flag = 0, joint_flag = 0;
    int32_t zero_obs = 0, neg_obs = 0, zero_lat = 0, neg_lat = 0;
    int32_t fixed_zero = 0, fixed_neg = 0;
    std::vector<int32_t> marks;
};

bool names_variable(const NAMEREF& entry_var, const NAMEREF& parm, const NAMEREF& var) {
    if (parm.index == PARM_DELETE || parm.index == PARM_DELETED) return false;
    return entry_var.name != nullptr &&
           compare_names(entry_var.name, entry_var.length, var.name, var.length) == 0;
}

// One block of variance entries: the first entry that names a variable not
// yet decided decides it.
void take_variance_entries(const NAMEREF* variables, const NAMEREF* parms, const double* values,
                           int32_t count, void* context) {
    for (ExaminedVariable& v : *static_cast<std::vector<ExaminedVariable>*>(context)) {
        for (int32_t i = 0; i < count && !v.has_entry; ++i) {
            if (!names_variable(variables[i], parms[i], *v.name)) continue;
            v.has_entry = true;
            v.free = parms[i].index >= 0;
            v.parm = parms[i].index;
            v.value = values != nullptr ? values[i] : missing_value();
        }
    }
}

// The variables whose variance entries the model's language lets the checks
// examine, each with the entry that decides it.
std::vector<ExaminedVariable> examined_variables(const MODELREC& m) {
    const LanguageOps* ops = language_ops(effective_language(&m));
    if (ops == nullptr || ops->examined_variables == nullptr || ops->variance_blocks == nullptr ||
        m.language_record == nullptr) {
        return {};
    }
    const NAMEREF* names = nullptr;
    int32_t n = 0;
    ops->examined_variables(&m, &names, &n);
    std::vector<ExaminedVariable> out;
    for (int32_t j = 0; j < n; ++j) {
        ExaminedVariable v;
        v.name = &names[j];
        out.push_back(v);
    }
    ops->variance_blocks(&m, &take_variance_entries, &out);
    return out;
}

// The observed variable's variance in the analysed moments, averaged over
// the model's groups that have it; missing when none has.
double sample_variance(const PROCSTATE* ps, const MODELREC& m, const NAMEREF& name) {
    double sum = 0.0;
    int32_t count = 0;
    for (int32_t k = 0; k < m.group_count && m.group_indices != nullptr; ++k) {
        const int32_t gi = m.group_indices[k];
        if (gi < 0 || gi >= ps->group_count) continue;
        const GROUPREC& g = ps->groups[gi];
        if (g.var_list == nullptr || g.moment_matrix < 0) continue;
        for (int32_t i = 0; i < g.nvar; ++i) {
            const NAMEREF& v = g.var_list[i];
            if (v.name == nullptr || compare_names(v.name, v.length, name.name, name.length) != 0)
                continue;
            const std::vector<double> d =
                read_group_matrix(g.moment_matrix, int64_t{i} * (i + 3) / 2, 1);
            if (d.size() == 1 && !is_missing(d[0]) && std::isgreater(d[0], 0.0)) {
                sum += d[0];
                ++count;
            }
            break;
        }
    }
    return count > 0 ? sum / count : missing_value();
}

// The variance a variable's variance entry is measured against: an observed
// variable's sample variance, a latent variable's implied variance at the
// estimates (its disturbance is near zero when the rest of the model
// explains nearly all of it).  Without either (before any data were read,
// or a variance that is not positive) the entry is judged in absolute
// terms, against 1.
double reference_variance(const PROCSTATE* ps, const MODELREC& m, const NAMEREF& name,
                          const AllVariableMoments& mo) {
    if (name.name == nullptr) return 1.0;
    for (size_t k = 0; k < mo.latent_names.size(); ++k) {
        const std::string& l = mo.latent_names[k];
        if (compare_names(l.data(), static_cast<int>(l.size()), name.name, name.length) != 0)
            continue;
        const double v = mo.latent_cov[k * (k + 3) / 2];
        return !is_missing(v) && std::isgreater(v, 0.0) ? v : 1.0;
    }
    const double v = sample_variance(ps, m, name);
    return is_missing(v) ? 1.0 : v;
}

// Free variances near zero or negative are reported at once; fixed ones are
// marked for the report that follows a failed positivity check.
void check_variance_entries(const PROCSTATE* ps, const MODELREC& m, int32_t language,
                            const std::vector<ExaminedVariable>& vars, const AllVariableMoments& mo,
                            ModelFindings& f) {
    const bool lineqs = language == LANG_LINEQS;
    for (size_t j = 0; j < vars.size(); ++j) {
        const ExaminedVariable& v = vars[j];
        if (!v.has_entry) continue;
        const double small = kSmallVariance * reference_variance(ps, m, *v.name, mo);
        if (v.free) {
            if (v.parm >= ps->parm_count || ps->parm_values == nullptr) continue;
            const double x = ps->parm_values[v.parm];
            if (is_missing(x) || !std::isless(x, small)) continue;
            const int msg = std::fabs(x) < small
                                ? (lineqs ? msg::kErrorNearZero : msg::kFreeNearZero)
                                : (lineqs ? msg::kErrorVarianceNegative : msg::kVarianceNegative);
            host_emit_message(msg::kCatalogue, msg, display_title_length(&m),
                              display_title_text(&m), v.name->length, v.name->name);
        } else {
            const double x = v.value;
            if (is_missing(x) || !std::isless(x, small)) continue;
            if (std::fabs(x) < small) {
                f.marks[j] = MARK_ZERO;
                ++f.fixed_zero;
            } else {
                f.marks[j] = MARK_NEGATIVE;
                ++f.fixed_neg;
            }
        }
    }
}

std::string trimmed(const std::string& s) {
    const size_t e = s.find_last_not_of(' ');
    return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

// Zero or negative diagonal elements of a packed matrix; returns whether any.
bool check_diagonal(const MODELREC& m, const AllVariableMoments::Block& packed,
                    const std::vector<std::string>& names, int32_t n, int zero_msg,
                    int negative_msg, int32_t& zero, int32_t& negative) {
    bool found = false;
    for (int32_t j = 0; j < n; ++j) {
        const double v = packed[static_cast<size_t>(j) * (j + 3) / 2];
        if (is_missing(v) || !std::isless(v, kSmallestNormal)) continue;
        found = true;
        const std::string name =
            j < static_cast<int32_t>(names.size()) ? trimmed(names[j]) : std::string();
        if (std::fabs(v) < kSmallestNormal) {
            host_emit_message(msg::kCatalogue, zero_msg, display_title_length(&m),
                              display_title_text(&m), std::string_view(name));
            ++zero;
        } else {
            host_emit_message(msg::kCatalogue, negative_msg, display_title_length(&m),
                              display_title_text(&m), std::string_view(name));
            ++negative;
        }
    }
    return found;
}

void report_fixed_variances(const MODELREC& m, int32_t language,
                            const std::vector<ExaminedVariable>& vars, const ModelFindings& f) {
    const int32_t marked = f.fixed_zero + f.fixed_neg;
    const bool lineqs = language == LANG_LINEQS;
    if (marked >= kFixedVarianceListLimit) {
        host_emit_message(msg::kCatalogue, msg::kManyFixed, display_title_length(&m),
                          display_title_text(&m), marked);
    } else {
        for (size_t j = 0; j < vars.size(); ++j) {
            if (f.marks[j] == MARK_NONE) continue;
            const int msg = f.marks[j] == MARK_ZERO
                                ? (lineqs ? msg::kFixedErrorZero : msg::kFixedVarianceZero)
                                : (lineqs ? msg::kFixedErrorNegative : msg::kFixedVarianceNegative);
            host_emit_message(msg::kCatalogue, msg, display_title_length(&m),
                              display_title_text(&m), vars[j].name->length, vars[j].name->name);
        }
    }
    if (marked > 0)
        host_emit_message(msg::kCatalogue, msg::kFixedClosing, display_title_length(&m),
                          display_title_text(&m));
}

// The implied moments in correlation form, D^-1/2 C D^-1/2 over observed
// and latent variables together, for the eigenvalue checks.  A matrix is
// positive definite exactly when its correlation form is (Sylvester's law
// of inertia), but only the correlation form's eigenvalues can be held
// against a fixed tolerance: those of a covariance matrix carry the
// variables' units, and a variable in units 1e4 times smaller than the
// others would show as a zero eigenvalue.  A variance below the smallest
// normal double or not finite leaves its row and column unscaled (the
// diagonal checks report it); a negative one is scaled by its magnitude,
// which keeps the signs of the eigenvalues.  Moments whose scaled elements
// would overflow (a "correlation" beyond 2^1000, far from positive
// definite) stay as they are, since an overflow traps while the procedure
// runs.
struct CorrelationForm {
    std::vector<double> observed, cross, latent;
};

CorrelationForm correlation_form(const AllVariableMoments& mo) {
    const int32_t d = mo.observed_count, l = mo.latent_count;
    auto copy = [](const AllVariableMoments::Block& b) {
        return std::vector<double>(b.begin(), b.end());
    };
    CorrelationForm c{copy(mo.observed_cov), copy(mo.cross_cov), copy(mo.latent_cov)};
    auto diagonal = [](const AllVariableMoments::Block& packed, int32_t i) {
        return packed[static_cast<size_t>(i) * (i + 3) / 2];
    };
    std::vector<double> s(static_cast<size_t>(d + l), 1.0);
    for (int32_t i = 0; i < d + l; ++i) {
        const double v =
            std::fabs(i < d ? diagonal(mo.observed_cov, i) : diagonal(mo.latent_cov, i - d));
        if (std::isgreaterequal(v, kSmallestNormal) && std::isfinite(v)) s[i] = 1.0 / std::sqrt(v);
    }
    // Element (i, j) of each block with its two scale factors; the binary
    // exponents bound the scaled elements without computing them.
    auto exponent = [](double x) {
        int e = 0;
        std::frexp(x, &e);
        return e;
    };
    bool safe = true;
    auto visit = [&](auto&& apply) {
        size_t k = 0;
        for (int32_t i = 0; i < d; ++i)
            for (int32_t j = 0; j <= i; ++j) apply(c.observed[k++], s[i], s[j]);
        k = 0;
        for (int32_t i = 0; i < l; ++i)
            for (int32_t j = 0; j < d; ++j) apply(c.cross[k++], s[d + i], s[j]);
        k = 0;
        for (int32_t i = 0; i < l; ++i)
            for (int32_t j = 0; j <= i; ++j) apply(c.latent[k++], s[d + i], s[d + j]);
    };
    visit([&](double x, double si, double sj) {
        if (std::isfinite(x) && x != 0.0 &&
            exponent(x) + exponent(si) + exponent(sj) > kMaxScaledExponent)
            safe = false;
    });
    if (safe) visit([](double& x, double si, double sj) { x *= si * sj; });
    return c;
}

// In an analysis of correlations the implied variances should be one.
void check_unit_variances(const PROCSTATE* ps, const MODELREC& m, const AllVariableMoments& mo) {
    const int32_t nobs = mo.observed_count;
    const int method = ps->method;
    if (!m.covariance_analysis && method != METHOD_ULS && method != METHOD_DWLS) {
        for (int32_t j = 0; j < nobs; ++j) {
            const double v = mo.observed_cov[static_cast<size_t>(j) * (j + 3) / 2];
            if (is_missing(v) || !std::isgreater(std::fabs(v - 1.0), kUnitVarianceTolerance))
                continue;
            const std::string name = j < static_cast<int32_t>(mo.observed_names.size())
                                         ? trimmed(mo.observed_names[j])
                                         : std::string();
            host_emit_message(msg::kCatalogue, msg::kNotUnitVariance, display_title_length(&m),
                              display_title_text(&m), std::string_view(name));
        }
    }
}

// The variances fixed at zero, by name, in the order of the examined
// variables.
std::string fixed_zero_names(const std::vector<ExaminedVariable>& vars, const ModelFindings& f) {
    std::string names;
    for (size_t j = 0; j < vars.size(); ++j) {
        if (f.marks[j] != MARK_ZERO) continue;
        if (!names.empty()) names += ", ";
        names.append(vars[j].name->name, static_cast<size_t>(vars[j].name->length));
    }
    return names;
}

// Whether the model-implied matrices are singular only because variances are
// fixed at zero, as phantom variables and change scores fix them.  The
// implied covariance matrix of all the variables is T Φ T', Φ the
// covariance matrix of the exogenous variables and the errors, whose
// diagonal holds the variance entries examined here, and T nonsingular
// where every other variable has one error (else the count below differs
// and the warnings stay); so
// it has as many zero and negative eigenvalues as Φ (Sylvester's law of
// inertia).  A variance fixed at zero makes one of them zero (or, with a
// covariance beside it, negative ones).  So when the whole matrix has no
// negative eigenvalue and exactly as many zero ones as variances fixed at
// zero, every zero eigenvalue of it, and of the observed and latent
// matrices within it, is owed to those variances: with them positive it
// would be positive definite.  The implied variances must be positive for
// the correlation form to hold the same count.
bool singular_by_fixed_zeros(const ModelFindings& f, const CorrelationForm& corr, int32_t nobs,
                             int32_t nlat, double tolerance) {
    if (f.fixed_zero == 0 || f.fixed_neg != 0 ||
        f.zero_obs + f.neg_obs + f.zero_lat + f.neg_lat > 0)
        return false;
    EigenCounts all;
    return count_covariance_eigenvalues(nobs, nlat, corr.observed.data(), corr.cross.data(),
                                        corr.latent.data(), tolerance,
                                        nlat > 0 ? EIGENCHECK_JOINT : EIGENCHECK_OBSERVED, &all) &&
           all.negative == 0 && all.zero == f.fixed_zero;
}

// The note that takes the place of the positivity checks' warnings, naming
// the first matrix they would find singular: the observed, the latent, or
// the two together.
void note_fixed_zeros(const MODELREC& m, const std::vector<ExaminedVariable>& vars,
                      const ModelFindings& f, const CorrelationForm& corr, int32_t nobs,
                      int32_t nlat, double tolerance) {
    struct Matrix {
        int32_t first, second, kind;
        const double* a;
    };
    const Matrix matrices[] = {{nobs, 0, EIGENCHECK_OBSERVED, corr.observed.data()},
                               {nlat, 0, EIGENCHECK_LATENT, corr.latent.data()},
                               {nobs, nlat, EIGENCHECK_JOINT, corr.observed.data()}};
    for (const Matrix& x : matrices) {
        if (x.first == 0 || (x.kind == EIGENCHECK_JOINT && nlat == 0)) continue;
        EigenCounts c;
        if (!count_covariance_eigenvalues(x.first, x.second, x.a, corr.cross.data(),
                                          corr.latent.data(), tolerance, x.kind, &c) ||
            c.zero == 0)
            continue;
        note_singular_by_design(&m, fixed_zero_names(vars, f), x.kind, c, tolerance);
        return;
    }
}

void check_model(const PROCSTATE* ps, const MODELREC& m, double tolerance) {
    const int32_t language = effective_language(&m);
    // An exploratory FACTOR model without unique variances has a singular
    // observed matrix by design.
    const FACTORSPEC* factor = language == LANG_FACTOR ? factor_spec(&m) : nullptr;
    const bool zero_unique = factor != nullptr && factor->exploratory && factor->no_unique_var;
    const std::vector<ExaminedVariable> vars = examined_variables(m);
    ModelFindings f;
    f.marks.assign(vars.size(), MARK_NONE);

    AllVariableMoments mo;
    if (compute_all_variable_moments(m, ps->parm_values, mo) != EVAL_OK) {
        host_emit_message(msg::kCatalogue, msg::kNoMoments, display_title_length(&m),
                          display_title_text(&m));
        return;
    }
    if (language != LANG_COSAN && language != LANG_MSTRUCT)
        check_variance_entries(ps, m, language, vars, mo, f);

    const int32_t nobs = mo.observed_count;
    const int32_t nlat = mo.latent_count;
    if (check_diagonal(m, mo.observed_cov, mo.observed_names, nobs, msg::kObservedZero,
                       msg::kObservedNegative, f.zero_obs, f.neg_obs)) {
        f.obs_flag = 1;
    }
    if (check_diagonal(m, mo.latent_cov, mo.latent_names, nlat, msg::kLatentZero,
                       msg::kLatentNegative, f.zero_lat, f.neg_lat)) {
        f.lat_flag = 1;
    }

    const CorrelationForm corr = correlation_form(mo);
    if (language != LANG_COSAN && language != LANG_MSTRUCT && !zero_unique &&
        singular_by_fixed_zeros(f, corr, nobs, nlat, tolerance)) {
        note_fixed_zeros(m, vars, f, corr, nobs, nlat, tolerance);
        check_unit_variances(ps, m, mo);
        return;
    }
    if (f.zero_obs == 0 && f.neg_obs == 0) {
        if (zero_unique) {
            f.obs_flag = 1;
        } else if (nobs > 0) {
            check_covariance_eigenvalues(nobs, 0, corr.observed.data(), nullptr, nullptr,
                                         &f.obs_flag, &m, tolerance, EIGENCHECK_OBSERVED);
        }
    }
    if (nlat >= 1) {
        if (f.zero_lat == 0 && f.neg_lat == 0) {
            check_covariance_eigenvalues(nlat, 0, corr.latent.data(), nullptr, nullptr, &f.lat_flag,
                                         &m, tolerance, EIGENCHECK_LATENT);
        }
        if (f.obs_flag == 0 && f.lat_flag == 0) {
            check_covariance_eigenvalues(nobs, nlat, corr.observed.data(), corr.cross.data(),
                                         corr.latent.data(), &f.joint_flag, &m, tolerance,
                                         EIGENCHECK_JOINT);
        }
    }

    if (language == LANG_COSAN)
        check_cosan_central_matrices(m, ps->parm_values, ps->parm_count, tolerance);
    if (language != LANG_COSAN && language != LANG_MSTRUCT && !zero_unique &&
        (f.obs_flag != 0 || f.lat_flag != 0 || f.joint_flag != 0)) {
        report_fixed_variances(m, language, vars, f);
    }

    check_unit_variances(ps, m, mo);
}

// Whether the model's estimates are admissible: no free variance entry
// negative beyond its near-zero band, no implied variance negative, and the
// implied covariance matrix of all its variables without a negative
// eigenvalue in correlation form.  Zero eigenvalues (variances on their
// bound, or fixed at zero by design) do not count against it.
bool model_admissible(const PROCSTATE* ps, const MODELREC& m, double tolerance) {
    AllVariableMoments mo;
    if (compute_all_variable_moments(m, ps->parm_values, mo) != EVAL_OK) return false;
    const int32_t language = effective_language(&m);
    if (language != LANG_COSAN && language != LANG_MSTRUCT) {
        for (const ExaminedVariable& v : examined_variables(m)) {
            if (!v.has_entry || !v.free || v.parm < 0 || v.parm >= ps->parm_count) continue;
            const double x = ps->parm_values[v.parm];
            if (std::isless(x, -kSmallVariance * reference_variance(ps, m, *v.name, mo)))
                return false;
        }
    }
    const int32_t nobs = mo.observed_count, nlat = mo.latent_count;
    for (int32_t j = 0; j < nobs + nlat; ++j) {
        const double v = j < nobs
                             ? mo.observed_cov[static_cast<size_t>(j) * (j + 3) / 2]
                             : mo.latent_cov[static_cast<size_t>(j - nobs) * (j - nobs + 3) / 2];
        if (std::isless(v, -kSmallestNormal)) return false;
    }
    const CorrelationForm corr = correlation_form(mo);
    EigenCounts counts;
    if (!count_covariance_eigenvalues(nobs, nlat, corr.observed.data(), corr.cross.data(),
                                      corr.latent.data(), tolerance,
                                      nlat > 0 ? EIGENCHECK_JOINT : EIGENCHECK_OBSERVED, &counts))
        return false;
    return counts.negative == 0;
}

}  // namespace

bool estimates_admissible(const PROCSTATE* ps) {
    if (ps == nullptr || ps->models == nullptr || ps->parm_values == nullptr) return false;
    const double tolerance = evaluation_singularity(ps);
    for (int32_t k = 0; k < ps->model_count; ++k) {
        const MODELREC& m = ps->models[k];
        if (model_in_use(m) && !model_admissible(ps, m, tolerance)) return false;
    }
    return true;
}

void check_estimates_admissibility(PROCSTATE* ps) {
    if (ps == nullptr || ps->models == nullptr || ps->parm_values == nullptr) return;
    const double tolerance = evaluation_singularity(ps);
    const bool by_number = ps->options != nullptr && opt_on(ps->options, procopt::kOrderModels) &&
                           ps->model_order != nullptr;
    for (int32_t k = 0; k < ps->model_count; ++k) {
        const MODELREC& m = ps->models[by_number ? ps->model_order[k] : k];
        if (!model_in_use(m)) continue;
        check_model(ps, m, tolerance);
    }
}

void note_flagged_groups(PROCSTATE* ps, RunKind stage) {
    if (ps == nullptr || ps->groups == nullptr) return;
    const int msg = stage == RUNKIND_FIRST_STAGE ? msg::kFlaggedFirstStage : msg::kFlaggedGroup;
    for (int32_t k = 0; k < ps->group_count; ++k) {
        const GROUPREC& g = ps->groups[k];
        if (g.sigma_inverse_status == 0) continue;
        // The stored length counts the title's terminating null.
        const int length = g.title != nullptr && g.title_len > 1 ? g.title_len - 1 : 0;
        host_emit_message(msg::kCatalogue, msg, length, g.title != nullptr ? g.title : "");
    }
}

}  // namespace pelox::estimate
