// LM statistics of a RAM-form model's fixed elements from the per-group
// first and information-type second derivatives of ML and GLS:
//   g_c  = -sum_g w_g [tr(W R W dS_c) + 2 dmu_c' W r + (ML, means) e' dS_c e]
//   I_ab =  sum_g w_g [tr(W dS_a W dS_b) + 2 dmu_a' W dmu_b]
// with R = S - Sigma, r = m - mu, e = W r, W = Sigma^-1 (ML) or the GLS
// weight, and w_g = N_g / N (Browne 1984; Sorbom 1989); and of WLS and
// DWLS over the moment vector sigma (the packed covariances, then the means):
//   g_c  = -sum_g w_g 2 dsigma_c' W (s - sigma)
//   I_ab =  sum_g w_g 2 dsigma_a' W dsigma_b
// with W the group's inverted ADF weight or its diagonal (Browne 1984); and
// of FIML as the ML terms of its blocks of observations (the complete ones,
// then one block per missing-data pattern over its present variables).
#include "output/lmtest/lm_ram_statistics.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/data/missing.h"
#include "evaluate/cosan_form.h"
#include "evaluate/fiml_function.h"
#include "evaluate/group_matrix_read.h"
#include "evaluate/model_forms_eval.h"
#include "evaluate/moment_scatter.h"
#include "evaluate/program_dependents.h"
#include "evaluate/ram_access.h"
#include "evaluate/ram_element_derivative.h"
#include "evaluate/wls_discrepancy.h"
#include "languages/cosan_language.h"
#include "languages/matrix_statement.h"
#include "model_forms.h"
#include "numeric/cholesky_packed.h"
#include "output/lmtest/lm_form_names.h"
#include "output/lmtest/lm_pattern_entries.h"
#include "output/lmtest/lm_statistic.h"
#include "packed_index.h"
#include "proc_options.h"

using namespace pelox::evaluate;
using namespace pelox::languages;

namespace pelox::output {

namespace {

using pelox::packed_index;
using pelox::packed_size;

// One group's terms: the weight matrix in full storage, W R W, the weighted
// mean residual, and the derivatives of every free parameter.
struct GroupTerms {
    int32_t r = 0;
    double w = 0.0;
    const int32_t* map = nullptr;
    std::vector<double> weight;      // r x r
    std::vector<double> wrw;         // r x r
    std::vector<double> e;           // W (m - mu), with means
    std::vector<double> mean_resid;  // m - mu
    // Per free parameter, packed r and r; shared by the blocks of
    // observations of a FIML group.
    std::shared_ptr<const std::vector<std::vector<double>>> d_cov;
    std::shared_ptr<const std::vector<std::vector<double>>> d_mean;
    // WLS and DWLS: the weight over the moment vector and W (s - sigma).
    bool wls = false;
    WlsWeight wls_weight;
    std::vector<double> wls_store;
    std::vector<double> wls_resid;
};

// Whether the method weighs the moment vector (WLS, DWLS) rather than the
// covariance matrix (ML, GLS).
bool moment_vector_method(int method) { return method == METHOD_WLS || method == METHOD_DWLS; }

// The methods whose gradient has the quadratic form of the mean residual in
// the covariance derivative (the likelihood kernels).
bool likelihood_method(int method) { return method == METHOD_ML || method == METHOD_FIML; }

// The moment vector of a derivative: the packed covariances, then (with
// means) the means.
void moment_vector(const GroupTerms& g, const double* dcov, const double* dmu,
                   std::vector<double>& out) {
    const int64_t c = packed_size(g.r);
    out.assign(static_cast<size_t>(g.wls_weight.moments()), 0.0);
    std::copy(dcov, dcov + c, out.begin());
    if (g.wls_weight.means) std::copy(dmu, dmu + g.r, out.begin() + c);
}

double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0.0;
    for (size_t k = 0; k < a.size() && k < b.size(); ++k) s += a[k] * b[k];
    return s;
}

// dot(w, moment vector of the derivative), without building that vector:
// it is taken once per candidate and free parameter.
double moment_dot(const GroupTerms& g, const std::vector<double>& w, const double* dcov,
                  const double* dmu) {
    const int64_t c = packed_size(g.r);
    double s = 0.0;
    for (int64_t k = 0; k < c; ++k) s += w[k] * dcov[k];
    if (g.wls_weight.means)
        for (int32_t i = 0; i < g.r; ++i) s += w[c + i] * dmu[i];
    return s;
}

// tr(A X) for a full symmetric A and a packed symmetric X.
double trace_full_packed(const std::vector<double>& a, const double* x, int32_t r) {
    double s = 0.0;
    for (int32_t i = 0; i < r; ++i) {
        s += a[static_cast<size_t>(i) * r + i] * x[packed_index(i, i)];
        for (int32_t j = 0; j < i; ++j)
            s += 2.0 * a[static_cast<size_t>(i) * r + j] * x[packed_index(i, j)];
    }
    return s;
}

// W X W in full storage for a packed X.
void sandwich(const std::vector<double>& w, const double* x, int32_t r, std::vector<double>& out) {
    std::vector<double> wx(static_cast<size_t>(r) * r, 0.0);
    for (int32_t i = 0; i < r; ++i)
        for (int32_t j = 0; j < r; ++j) {
            double s = 0.0;
            for (int32_t k = 0; k < r; ++k)
                s += w[static_cast<size_t>(i) * r + k] * x[packed_index(k, j)];
            wx[static_cast<size_t>(i) * r + j] = s;
        }
    out.assign(static_cast<size_t>(r) * r, 0.0);
    for (int32_t i = 0; i < r; ++i)
        for (int32_t j = 0; j < r; ++j) {
            double s = 0.0;
            for (int32_t k = 0; k < r; ++k)
                s += wx[static_cast<size_t>(i) * r + k] * w[static_cast<size_t>(k) * r + j];
            out[static_cast<size_t>(i) * r + j] = s;
        }
}

double mean_term(const std::vector<double>& w, const double* a, const double* b, int32_t r) {
    double s = 0.0;
    for (int32_t i = 0; i < r; ++i)
        for (int32_t j = 0; j < r; ++j) s += a[i] * w[static_cast<size_t>(i) * r + j] * b[j];
    return s;
}

void full_from_packed(const double* p, int32_t r, std::vector<double>& out) {
    out.assign(static_cast<size_t>(r) * r, 0.0);
    for (int32_t i = 0; i < r; ++i)
        for (int32_t j = 0; j <= i; ++j)
            out[static_cast<size_t>(i) * r + j] = out[static_cast<size_t>(j) * r + i] =
                p[packed_index(i, j)];
}

// One candidate's derivative in one group, weighted once for its terms with
// every free parameter and every other candidate.
class WeightedCandidate {
  public:
    WeightedCandidate(const GroupTerms& g, bool means, bool ml_means,
                      const std::vector<double>& dcov, const std::vector<double>& dmu)
        : g_(g), means_(means), dmu_(dmu) {
        if (g.wls) {
            std::vector<double> v;
            moment_vector(g, dcov.data(), dmu.data(), v);
            weighted_.assign(v.size(), 0.0);
            wls_apply(g.wls_weight, v.data(), weighted_.data());
            gradient_ = 2.0 * dot(v, g.wls_resid);
            return;
        }
        gradient_ = trace_full_packed(g.wrw, dcov.data(), g.r);
        if (means) {
            gradient_ += 2.0 * mean_term(g.weight, dmu.data(), g.mean_resid.data(), g.r);
            if (ml_means)
                for (int32_t i = 0; i < g.r; ++i)
                    for (int32_t j = 0; j < g.r; ++j)
                        gradient_ += g.e[i] * dcov[packed_index(i, j)] * g.e[j];
        }
        sandwich(g.weight, dcov.data(), g.r, weighted_);
    }
    // The group's term of -dF/dc (before the group weight).
    double gradient() const { return gradient_; }
    // The information term with another derivative (before the group weight).
    double information(const double* dcov, const double* dmu) const {
        if (g_.wls) return 2.0 * moment_dot(g_, weighted_, dcov, dmu);
        double t = trace_full_packed(weighted_, dcov, g_.r);
        if (means_) t += 2.0 * mean_term(g_.weight, dmu_.data(), dmu, g_.r);
        return t;
    }

  private:
    const GroupTerms& g_;
    bool means_;
    const std::vector<double>& dmu_;
    double gradient_ = 0.0;
    std::vector<double> weighted_;  // W dS W (full r x r), or W dsigma (WLS)
};

// The region shapes of the RAM form: u dependent, m independent variables.
void lay_out_regions(int32_t u, int32_t m, LmSet& set) {
    const int32_t shape[RAMEL_KIND_COUNT][3] = {{u, u, 0}, {u, m, 0}, {u, u, 1},
                                                {m, m, 1}, {m, u, 0}, {u, 1, 0},
                                                {m, 1, 0}, {m, u, 0}, {m, m, 0}};
    set.regions.assign(RAMEL_KIND_COUNT, LmRegion{});
    for (int k = 0; k < RAMEL_KIND_COUNT; ++k) {
        LmRegion& g = set.regions[k];
        g.rows = shape[k][0];
        g.columns = shape[k][1];
        g.symmetric = shape[k][2] != 0;
    }
}

// The methods whose accumulators are built here.
bool lm_method_built(int method) {
    return method == METHOD_ML || method == METHOD_GLS || method == METHOD_FIML ||
           moment_vector_method(method);
}

// du/dtheta of the dependent parameters at the estimates, from one run of
// the programming statements; the parameter values are left as they were.
bool dependent_jacobian(PROCSTATE* ps, std::vector<double>& jacobian) {
    const int32_t n = ps->indep_parm_count, all = ps->parm_count;
    jacobian.assign(static_cast<size_t>(all - n) * n, 0.0);
    if (ps->parm_values == nullptr || ps->session == nullptr) return false;
    std::vector<double> kept(ps->parm_values, ps->parm_values + all);
    const int32_t rc = run_program_dependents(ps, ps->parm_values, jacobian.data(), true);
    std::copy(kept.begin(), kept.end(), ps->parm_values);
    return rc == 0;
}

class ModelTerms {
  public:
    // The model's form (RAM, pattern or COSAN) is taken from its record,
    // which the caller has checked.
    ModelTerms(PROCSTATE* ps, MODELREC& model, ObjectiveContext& ctx, int method)
        : ps_(ps),
          model_(model),
          ctx_(ctx),
          form_(form_of<RAMFORM>(model, FORM_RAM)),
          pattern_(form_of<PATTERNFORM>(model, FORM_PATTERN)),
          cosan_(form_of<COSANSPEC>(model, FORM_COSAN)),
          method_(method) {}

    int32_t evaluate();
    void derivative_in_group(const GroupTerms& g, const std::vector<double>& dmom,
                             const std::vector<double>& dmean, std::vector<double>& dcov,
                             std::vector<double>& dmu) const;
    void element_moments(int32_t kind, int32_t row, int32_t column, double scale,
                         std::vector<double>& dmom, std::vector<double>& dmean) const {
        if (cosan_ != nullptr) {
            cosan_element_moments(kind, row, column, scale, dmom, dmean);
        } else if (pattern_ == nullptr) {
            add_ram_element_derivative(frame_, kind, row, column, scale, dmom.data(),
                                       means_ ? dmean.data() : nullptr);
        } else if (kind == kPatternCovKind) {
            dmom[packed_index(std::max(row, column), std::min(row, column))] += scale;
        } else if (means_) {
            dmean[row] += scale;
        }
    }
    size_t moment_count() const {
        return static_cast<size_t>(packed_size(sizes_.n_endo) +
                                   static_cast<int64_t>(sizes_.n_exo) * sizes_.n_endo +
                                   packed_size(sizes_.n_exo));
    }
    size_t mean_count() const { return static_cast<size_t>(sizes_.n_endo + sizes_.n_exo); }
    bool means() const { return means_; }
    std::vector<GroupTerms>& groups() { return groups_; }

  private:
    template <class Form>
    static Form* form_of(MODELREC& model, int32_t kind) {
        return model.internal_form == kind ? static_cast<Form*>(model.form_record) : nullptr;
    }
    // The group's sample moments and GLS weight, those kept on the utility
    // data set read back (null where they cannot be read).
    struct GroupSample {
        const double* s = nullptr;
        const double* means = nullptr;
        const double* gls = nullptr;
        std::vector<double> s_read, m_read, w_read;
    };
    int32_t prepare_group(ObjectiveGroup& og);
    GroupSample read_group_sample(const ObjectiveGroup& og) const;
    // WLS and DWLS: the group's weight over the moment vector; false when it
    // cannot be had.
    bool read_wls_weight(const ObjectiveGroup& og, GroupTerms& g) const;
    // The weight and the residual terms at the implied moments.
    int32_t residual_terms(const GroupSample& sample, GroupTerms& g) const;
    // Every free parameter's derivative of the group's moments.
    void parameter_derivatives(GroupTerms& g) const;
    int32_t add_fiml_blocks(const ObjectiveGroup& og, const double* s, const double* sm,
                            GroupTerms& model_terms);
    void cosan_element_moments(int32_t matrix, int32_t row, int32_t column, double scale,
                               std::vector<double>& dmom, std::vector<double>& dmean) const;

    PROCSTATE* ps_;
    MODELREC& model_;
    ObjectiveContext& ctx_;
    RAMFORM* form_;
    PATTERNFORM* pattern_;
    COSANSPEC* cosan_;
    int method_;
    // du/dtheta of the dependent parameters ((P - n) x n, row major), empty
    // when the step has none.
    std::vector<double> jacobian_;
    bool means_ = false;
    FORMSIZES sizes_{};
    std::vector<double> moments_;
    RamWork work_;
    RamElementFrame frame_;
    std::vector<GroupTerms> groups_;
};

// The derivative of the moments with respect to one element of a COSAN
// matrix: the sum over every place the matrix takes in the terms, as a
// factor or as a term's mean vector.
void ModelTerms::cosan_element_moments(int32_t matrix, int32_t row, int32_t column, double scale,
                                       std::vector<double>& dmom,
                                       std::vector<double>& dmean) const {
    std::vector<double> dc(dmom.size(), 0.0), dm(dmean.size(), 0.0);
    MOMENTDERIV d{};
    d.has_means = means_ ? 1 : 0;
    d.d_exo_cov = dc.data();
    d.d_exo_mean = means_ ? dm.data() : nullptr;
    void* kept = cosan_->output;
    cosan_->output = &d;
    for (int32_t t = 0; t < cosan_->nterm; ++t) {
        const COSANTERM& term = cosan_->terms[t];
        if (means_ && term.mean_matrix == matrix)
            compute_cosan_derivatives(*cosan_, COSAN_ONE_ELEMENT, t, -1, row, 0, 0,
                                      ps_->parm_values);
        for (int32_t f = 0; f < term.nfactor; ++f)
            if (term.factors[f] == matrix)
                compute_cosan_derivatives(*cosan_, COSAN_ONE_ELEMENT, t, f, row, column, 0,
                                          ps_->parm_values);
    }
    cosan_->output = kept;
    for (size_t k = 0; k < dmom.size(); ++k) dmom[k] += scale * dc[k];
    for (size_t k = 0; k < dmean.size(); ++k) dmean[k] += scale * dm[k];
}

int32_t ModelTerms::evaluate() {
    if (!lm_method_built(method_)) return LMCOMP_UNSUPPORTED;
    if (cosan_ != nullptr && cosan_->nmat <= 0) return LMCOMP_NOTHING;
    if (ps_->parm_count > ps_->indep_parm_count && !dependent_jacobian(ps_, jacobian_))
        return LMCOMP_FAILED;
    if (pattern_ != nullptr || cosan_ != nullptr) {
        // Their moments are those of the independent block of a RAM form
        // without dependent variables.
        const int32_t p = pattern_ != nullptr ? pattern_->variable_count : cosan_->nvar;
        sizes_ = FORMSIZES{0, p, 0, p, 0};
    } else if (!form_sizes(FORM_RAM, form_, &sizes_)) {
        return LMCOMP_UNSUPPORTED;
    }
    means_ = model_.mean_structure != 0;
    moments_.assign(static_cast<size_t>(moments_buffer_size(sizes_, means_)), 0.0);
    MOMENTDERIV out{};
    out.has_means = means_ ? 1 : 0;
    out.moments = moments_.data();
    out.means = means_ ? moments_.data() + moment_count() : nullptr;
    out.parameter_vector = ps_->parm_values;
    const double tol = ps_->options->values[procopt::kSlotSingular].value.number;
    int32_t rc = EVAL_OK;
    if (pattern_ != nullptr) {
        rc = fill_pattern_moments(*pattern_, &model_, out, false);
    } else if (cosan_ != nullptr) {
        void* kept = cosan_->output;
        rc = compute_cosan_moments(*cosan_, false, out) == 0 ? EVAL_OK : EVAL_NOT_EVALUABLE;
        cosan_->output = kept;
    } else {
        form_->model = &model_;
        form_->output = &out;
        rc = compute_ram_moments(*form_, &model_, out, false, tol, &work_);
        form_->output = nullptr;
    }
    if (rc != EVAL_OK) return LMCOMP_FAILED;
    frame_.u = sizes_.n_endo;
    frame_.m = sizes_.n_exo;
    frame_.t = work_.t.data();
    frame_.t_gamma = work_.t_gamma.data();
    frame_.moments = moments_.data();
    frame_.means = out.means;
    const int64_t self = &model_ - ps_->models;
    for (ObjectiveGroup& og : ctx_.groups) {
        if (og.model != self) continue;
        const int32_t grc = prepare_group(og);
        if (grc != LMCOMP_OK) return grc;
    }
    return groups_.empty() ? LMCOMP_NOTHING : LMCOMP_OK;
}

void ModelTerms::derivative_in_group(const GroupTerms& g, const std::vector<double>& dmom,
                                     const std::vector<double>& dmean, std::vector<double>& dcov,
                                     std::vector<double>& dmu) const {
    dcov.assign(static_cast<size_t>(packed_size(g.r)), 0.0);
    dmu.assign(static_cast<size_t>(g.r), 0.0);
    assemble_implied_moments(sizes_, dmom.data(), means_ ? dmean.data() : nullptr, g.map, means_,
                             dcov.data(), dmu.data());
}

int32_t ModelTerms::prepare_group(ObjectiveGroup& og) {
    GroupTerms g;
    g.r = og.p;
    g.w = og.weight_count / ctx_.total_count;
    g.map = og.index_map;
    const GroupSample sample = read_group_sample(og);
    if (moment_vector_method(method_) && !read_wls_weight(og, g)) return LMCOMP_UNSUPPORTED;
    const bool fiml = method_ == METHOD_FIML;
    if (fiml && !means_) return LMCOMP_UNSUPPORTED;
    if (!fiml && (sample.s == nullptr || (means_ && sample.means == nullptr)))
        return LMCOMP_UNSUPPORTED;
    const int32_t rc = residual_terms(sample, g);
    if (rc != LMCOMP_OK) return rc;
    parameter_derivatives(g);
    if (fiml) return add_fiml_blocks(og, sample.s, sample.means, g);
    groups_.push_back(std::move(g));
    return LMCOMP_OK;
}

ModelTerms::GroupSample ModelTerms::read_group_sample(const ObjectiveGroup& og) const {
    GroupSample sample;
    const int32_t r = og.p;
    const int64_t c = packed_size(r);
    sample.s = og.s;
    sample.means = og.s_means;
    sample.gls = og.gls_weight;
    if (sample.s == nullptr && og.moment_matrix >= 0) {
        sample.s_read = read_group_matrix(og.moment_matrix, 0, c);
        if (means_) sample.m_read = read_group_matrix(og.moment_matrix, c, r);
        sample.s = sample.s_read.size() == static_cast<size_t>(c) ? sample.s_read.data() : nullptr;
        sample.means =
            sample.m_read.size() == static_cast<size_t>(r) ? sample.m_read.data() : nullptr;
    }
    if (!moment_vector_method(method_) && sample.gls == nullptr && og.weight_matrix >= 0) {
        sample.w_read = read_group_matrix(og.weight_matrix, 0, c);
        sample.gls =
            sample.w_read.size() == static_cast<size_t>(c) ? sample.w_read.data() : nullptr;
    }
    return sample;
}

bool ModelTerms::read_wls_weight(const ObjectiveGroup& og, GroupTerms& g) const {
    g.wls = true;
    g.wls_weight.p = g.r;
    g.wls_weight.means = means_;
    g.wls_weight.diagonal = method_ == METHOD_DWLS;
    const int64_t size = g.wls_weight.stored_size();
    if (og.wls_weight != nullptr)
        g.wls_store.assign(og.wls_weight, og.wls_weight + size);
    else if (og.weight_matrix >= 0)
        g.wls_store = read_group_matrix(og.weight_matrix, 0, size);
    if (g.wls_store.size() != static_cast<size_t>(size)) return false;
    g.wls_weight.w = g.wls_store.data();
    return true;
}

int32_t ModelTerms::residual_terms(const GroupSample& sample, GroupTerms& g) const {
    const bool fiml = method_ == METHOD_FIML;
    const int64_t c = packed_size(g.r);
    const double* s = sample.s;
    const double* sm = sample.means;
    std::vector<double> sigma(static_cast<size_t>(c), 0.0), mu(static_cast<size_t>(g.r), 0.0);
    assemble_implied_moments(sizes_, moments_.data(), frame_.means, g.map, means_, sigma.data(),
                             mu.data());
    std::vector<double> w_packed;
    if (g.wls) {
        std::vector<double> r(static_cast<size_t>(g.wls_weight.moments()));
        wls_residuals(g.r, means_, s, sm, sigma.data(), mu.data(), r.data());
        g.wls_resid.assign(r.size(), 0.0);
        wls_apply(g.wls_weight, r.data(), g.wls_resid.data());
        return LMCOMP_OK;
    }
    // The blocks of observations of a FIML group carry their own weights.
    if (fiml) return LMCOMP_OK;
    if (method_ == METHOD_ML) {
        w_packed = sigma;
        double det[2];
        if (pelox::numeric::invert_packed_spd(g.r, 0.0, det, w_packed.data()) != 0)
            return LMCOMP_FAILED;
    } else {
        if (sample.gls == nullptr) return LMCOMP_UNSUPPORTED;
        w_packed.assign(sample.gls, sample.gls + c);
    }
    full_from_packed(w_packed.data(), g.r, g.weight);
    std::vector<double> resid(static_cast<size_t>(c));
    for (int64_t k = 0; k < c; ++k) resid[k] = s[k] - sigma[k];
    sandwich(g.weight, resid.data(), g.r, g.wrw);
    if (means_) {
        g.mean_resid.resize(static_cast<size_t>(g.r));
        g.e.assign(static_cast<size_t>(g.r), 0.0);
        for (int32_t i = 0; i < g.r; ++i) g.mean_resid[i] = sm[i] - mu[i];
        for (int32_t i = 0; i < g.r; ++i)
            for (int32_t j = 0; j < g.r; ++j)
                g.e[i] += g.weight[static_cast<size_t>(i) * g.r + j] * g.mean_resid[j];
    }
    return LMCOMP_OK;
}

void ModelTerms::parameter_derivatives(GroupTerms& g) const {
    // The parameters' derivatives: the sum over their entries.
    const int32_t n = ps_->indep_parm_count;
    const int32_t all = !jacobian_.empty() ? ps_->parm_count : n;
    std::vector<std::vector<double>> dmom(static_cast<size_t>(all)),
        dmean(static_cast<size_t>(all));
    auto touch = [&](int32_t th) {
        if (!dmom[th].empty()) return;
        dmom[th].assign(moment_count(), 0.0);
        dmean[th].assign(mean_count(), 0.0);
    };
    if (pattern_ != nullptr) {
        for_each_pattern_entry(*pattern_, [&](int32_t th, int32_t kind, int32_t row, int32_t col) {
            if (th < 0 || th >= all) return;
            touch(th);
            element_moments(kind, row, col, 1.0, dmom[th], dmean[th]);
        });
    }
    for (int32_t k = 0; cosan_ != nullptr && k < cosan_->nmat; ++k) {
        if (!cosan_matrix_in_model(*cosan_, k, means_)) continue;
        const COSANMATRIX& x = cosan_->matrices[k];
        for (int32_t e = 0; e < x.entries.parm_count; ++e) {
            const PARMENTRY& p = x.entries.parm_entries[e];
            if (p.parm < 0 || p.parm >= all) continue;
            touch(p.parm);
            element_moments(k, p.row, p.column, 1.0, dmom[p.parm], dmean[p.parm]);
        }
    }
    for (int32_t block = 0; pattern_ == nullptr && cosan_ == nullptr && block < RAM_BLOCK_COUNT;
         ++block) {
        for_each_parm_entry(*form_, block, [&](int32_t th, int32_t row, int32_t col, double sign) {
            if (th < 0 || th >= all) return;
            touch(th);
            element_moments(block, row, col, sign, dmom[th], dmean[th]);
        });
    }
    // Dependent parameters reach the moments through the independent ones
    // (chain rule): d/dtheta_j += du_k/dtheta_j d/du_k.
    for (int32_t k = n; k < all; ++k) {
        if (dmom[k].empty()) continue;
        for (int32_t j = 0; j < n; ++j) {
            const double d = jacobian_[static_cast<int64_t>(k - n) * n + j];
            if (d == 0.0) continue;
            touch(j);
            for (size_t t = 0; t < dmom[k].size(); ++t) dmom[j][t] += d * dmom[k][t];
            for (size_t t = 0; t < dmean[k].size(); ++t) dmean[j][t] += d * dmean[k][t];
        }
    }
    auto d_cov = std::make_shared<std::vector<std::vector<double>>>(static_cast<size_t>(n));
    auto d_mean = std::make_shared<std::vector<std::vector<double>>>(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j)
        if (!dmom[j].empty()) derivative_in_group(g, dmom[j], dmean[j], (*d_cov)[j], (*d_mean)[j]);
    g.d_cov = std::move(d_cov);
    g.d_mean = std::move(d_mean);
}

// A FIML group is a sum of ML terms, one per block of observations with the
// same present variables, weighted as in the objective: the complete
// observations on their sample moments, each missing-data pattern on the
// moments of its observations over its present variables.  Each block's
// terms are those of the whole group with the weight matrix Sigma_o^-1 and
// the residuals put at the present variables and zero elsewhere, which
// gives the traces and quadratic forms over the present variables.
int32_t ModelTerms::add_fiml_blocks(const ObjectiveGroup& og, const double* s, const double* sm,
                                    GroupTerms& model_terms) {
    const int32_t p = model_terms.r;
    std::vector<double> sigma(static_cast<size_t>(packed_size(p)), 0.0), mu(p, 0.0);
    assemble_implied_moments(sizes_, moments_.data(), frame_.means, model_terms.map, true,
                             sigma.data(), mu.data());
    const double total = ctx_.total_count;
    if (!(total > 0.0) || !(og.nobs + og.n_incomplete > 0.0)) return LMCOMP_FAILED;
    // An observation of frequency f weighs f / total, as in the objective.
    auto add = [&](const std::vector<int32_t>& present, const double* cov, const double* mean,
                   double weight) {
        const auto po = static_cast<int32_t>(present.size());
        std::vector<double> w(static_cast<size_t>(packed_size(po)));
        for (int32_t a = 0; a < po; ++a)
            for (int32_t b = 0; b <= a; ++b)
                w[packed_index(a, b)] = sigma[packed_index(present[a], present[b])];
        double det[2];
        if (pelox::numeric::invert_packed_spd(po, 0.0, det, w.data()) != 0) return false;
        GroupTerms g;
        g.r = p;
        g.w = weight;
        g.map = model_terms.map;
        g.d_cov = model_terms.d_cov;
        g.d_mean = model_terms.d_mean;
        std::vector<double> resid(static_cast<size_t>(packed_size(p)), 0.0);
        g.weight.assign(static_cast<size_t>(p) * p, 0.0);
        g.mean_resid.assign(static_cast<size_t>(p), 0.0);
        for (int32_t a = 0; a < po; ++a) {
            const int32_t i = present[a];
            g.mean_resid[i] = mean[a] - mu[i];
            for (int32_t b = 0; b < po; ++b) {
                const int32_t j = present[b];
                g.weight[static_cast<size_t>(i) * p + j] =
                    w[packed_index(std::max(a, b), std::min(a, b))];
                if (b <= a)
                    resid[packed_index(i, j)] = cov[packed_index(a, b)] - sigma[packed_index(i, j)];
            }
        }
        sandwich(g.weight, resid.data(), p, g.wrw);
        g.e.assign(static_cast<size_t>(p), 0.0);
        for (int32_t i = 0; i < p; ++i)
            for (int32_t j = 0; j < p; ++j)
                g.e[i] += g.weight[static_cast<size_t>(i) * p + j] * g.mean_resid[j];
        groups_.push_back(std::move(g));
        return true;
    };
    if (og.complete_moments && og.nobs > 0.0) {
        if (s == nullptr || sm == nullptr) return LMCOMP_UNSUPPORTED;
        const FimlBlock all = complete_block(p, og.nobs, s, sm, og.weight_count);
        if (!add(all.present, all.cov.data(), all.mean.data(), all.count / total))
            return LMCOMP_FAILED;
    }
    if (og.fiml_cases != nullptr)
        for (const FimlBlock& b : og.fiml_cases->blocks)
            if (!add(b.present, b.cov.data(), b.mean.data(), b.count / total)) return LMCOMP_FAILED;
    return LMCOMP_OK;
}

// Every element of the set's regions a candidate, without statistics yet.
void reset_regions(LmSet& set) {
    for (LmRegion& g : set.regions) {
        const int64_t k = g.element_count();
        g.status.assign(static_cast<size_t>(k), LMSTAT_CANDIDATE);
        g.lm.assign(static_cast<size_t>(k), missing_value());
        g.change.assign(static_cast<size_t>(k), missing_value());
        g.computed = true;
    }
}

// Marks element (row, col) of region g as parameter th's, with th's Wald
// value (e / s)^2 in its LM cell; an element outside the region is left.
void mark_parameter(const PROCSTATE* ps, LmRegion& g, int32_t th, int32_t row, int32_t col) {
    // A standard error this small against the estimate gives no Wald value.
    constexpr double kTinyRatio = 2.225073858507202e-308;
    if (g.symmetric && col > row) std::swap(row, col);
    if (row < 0 || row >= g.rows || col < 0 || col >= g.columns) return;
    const int64_t at = g.at(row, col);
    g.status[at] = th;
    const double e = ps->parm_values[th];
    const double s = ps->parm_stderr != nullptr ? ps->parm_stderr[th] : missing_value();
    if (!is_missing(e) && !is_missing(s) && s > std::fabs(e) * kTinyRatio)
        g.lm[at] = (e / s) * (e / s);
}

int64_t candidate_count(const LmSet& set) {
    int64_t candidates = 0;
    for (const LmRegion& g : set.regions)
        for (int32_t st : g.status) candidates += st == LMSTAT_CANDIDATE ? 1 : 0;
    return candidates;
}

// Marks the model's parameter entries and the elements that cannot be
// freed; returns the number of candidates left.
int64_t mark_elements(const PROCSTATE* ps, RAMFORM& form, LmSet& set) {
    reset_regions(set);
    for (int32_t block = 0; block < RAM_BLOCK_COUNT; ++block) {
        LmRegion& g = set.regions[block];
        for_each_parm_entry(form, block, [&](int32_t th, int32_t row, int32_t col, double) {
            mark_parameter(ps, g, th, row, col);
        });
    }
    for (int32_t region : {RAMEL_PATH_DD, RAMEL_PATH_II}) {
        LmRegion& g = set.regions[region];
        for (int32_t i = 0; i < g.rows && i < g.columns; ++i)
            g.status[g.at(i, i)] = LMSTAT_STRUCT_ZERO;
    }
    return candidate_count(set);
}

// Puts the dependent-variable dimensions of the regions into the model's
// own order: element (i, j) of form positions goes to (l(i), l(j)) for the
// dimensions that index dependent variables, l the language index of a
// position.
void reorder_to_model_order(const RAMFORM& f, LmSet& set) {
    if (!f.recursive || f.endo_order == nullptr) return;
    std::vector<int32_t> language(static_cast<size_t>(f.n_endo), 0);
    for (int32_t l = f.n_endo - 1; l >= 0; --l) language[f.endo_order[l]] = l;
    const bool* rows = kRamDependentRows;
    const bool* cols = kRamDependentColumns;
    for (int32_t r = 0; r < RAMEL_KIND_COUNT; ++r) {
        if (!rows[r] && !cols[r]) continue;
        LmRegion& g = set.regions[r];
        const LmRegion old = g;
        for (int32_t i = 0; i < g.rows; ++i) {
            const int32_t last = g.symmetric ? i + 1 : g.columns;
            for (int32_t j = 0; j < last; ++j) {
                int32_t ni = rows[r] ? language[i] : i, nj = cols[r] ? language[j] : j;
                if (g.symmetric && nj > ni) std::swap(ni, nj);
                const int64_t from = old.at(i, j), to = g.at(ni, nj);
                g.status[to] = old.status[from];
                g.lm[to] = old.lm[from];
                g.change[to] = old.change[from];
            }
        }
    }
}

// The LM statistic and expected change of every candidate of the set.
void compute_candidates(PROCSTATE* ps, ModelTerms& terms, const ObjectiveContext& ctx,
                        const double* h_inverse, const int32_t* active, int method, LmSet& set) {
    const int32_t n = ps->indep_parm_count;
    const double tol = ps->options->values[procopt::kSlotSingular].value.number;
    const bool ml_means = likelihood_method(method) && terms.means();
    std::vector<double> dmom(terms.moment_count()), dmean(terms.mean_count());
    std::vector<double> dcov, dmu;
    std::vector<double> b(static_cast<size_t>(n));
    for (int32_t region = 0; region < static_cast<int32_t>(set.regions.size()); ++region) {
        LmRegion& reg = set.regions[region];
        for (int32_t row = 0; row < reg.rows; ++row) {
            const int32_t last = reg.symmetric ? row + 1 : reg.columns;
            for (int32_t col = 0; col < last; ++col) {
                const int64_t at = reg.at(row, col);
                if (reg.status[at] != LMSTAT_CANDIDATE) continue;
                std::fill(dmom.begin(), dmom.end(), 0.0);
                std::fill(dmean.begin(), dmean.end(), 0.0);
                terms.element_moments(region, row, col, 1.0, dmom, dmean);
                double g = 0.0, icc = 0.0;
                std::fill(b.begin(), b.end(), 0.0);
                for (const GroupTerms& gt : terms.groups()) {
                    terms.derivative_in_group(gt, dmom, dmean, dcov, dmu);
                    const WeightedCandidate wc(gt, terms.means(), ml_means, dcov, dmu);
                    g -= gt.w * wc.gradient();
                    icc += gt.w * wc.information(dcov.data(), dmu.data());
                    for (int32_t j = 0; j < n; ++j) {
                        const std::vector<double>& dc = (*gt.d_cov)[j];
                        if (dc.empty()) continue;
                        b[j] += gt.w * wc.information(dc.data(), (*gt.d_mean)[j].data());
                    }
                }
                if (active != nullptr)
                    for (int32_t j = 0; j < n; ++j)
                        if (active[j]) b[j] = 0.0;
                const LmValue v =
                    univariate_lm(g, b.data(), icc, h_inverse, n, ctx.total_count, tol);
                if (v.singular) {
                    reg.status[at] = LMSTAT_SINGULAR;
                } else {
                    reg.lm[at] = v.lm;
                    reg.change[at] = v.change;
                }
            }
        }
    }
}

// Lays out the two regions of a pattern form (covariances, symmetric, and
// means) and marks its parameters; returns the number of candidates.
int64_t mark_pattern_elements(const PROCSTATE* ps, const PATTERNFORM& form, LmSet& set) {
    const int32_t p = form.variable_count;
    set.regions.assign(2, LmRegion{});
    set.regions[kPatternCovKind].rows = set.regions[kPatternCovKind].columns = p;
    set.regions[kPatternCovKind].symmetric = true;
    set.regions[kPatternMeanKind].rows = p;
    set.regions[kPatternMeanKind].columns = 1;
    reset_regions(set);
    for_each_pattern_entry(form, [&](int32_t th, int32_t kind, int32_t row, int32_t col) {
        mark_parameter(ps, set.regions[kind], th, row, col);
    });
    return candidate_count(set);
}

// Lays out one region per COSAN matrix (symmetric storage for the
// diagonal and symmetric types), marks its parameters, and fixes the
// elements that the matrix type holds at zero; returns the number of
// candidates.  Identity matrices and mean vectors that do not enter the
// model have no candidate.
int64_t mark_cosan_elements(const PROCSTATE* ps, const MODELREC& model, const COSANSPEC& form,
                            LmSet& set) {
    set.regions.assign(static_cast<size_t>(form.nmat), LmRegion{});
    for (int32_t k = 0; k < form.nmat; ++k) {
        const COSANMATRIX& x = form.matrices[k];
        LmRegion& g = set.regions[k];
        g.rows = x.nrows;
        g.columns = x.ncols;
        g.symmetric = x.type == COSAN_DIA || x.type == COSAN_SYM;
    }
    reset_regions(set);
    const bool means = model.mean_structure != 0;
    for (int32_t k = 0; k < form.nmat; ++k) {
        const COSANMATRIX& x = form.matrices[k];
        LmRegion& g = set.regions[k];
        const bool none = cosan_identity_type(x.type) || !cosan_matrix_in_model(form, k, means);
        for (int32_t i = 0; i < g.rows; ++i) {
            const int32_t last = g.symmetric ? i + 1 : g.columns;
            // The one column a ZDI row keeps.
            int32_t kept = i;
            if (g.rows > g.columns) kept = std::max(0, i - (g.rows - g.columns));
            if (g.columns > g.rows) kept = i + (g.columns - g.rows);
            for (int32_t j = 0; j < last; ++j) {
                bool fixed = none;
                if (x.type == COSAN_DIA) fixed = fixed || j != i;
                if (x.type == COSAN_ZDI) fixed = fixed || j != kept;
                if (x.type == COSAN_LOW) fixed = fixed || j > i;
                if (x.type == COSAN_UPP) fixed = fixed || j < i;
                if (fixed) g.status[g.at(i, j)] = LMSTAT_BY_TYPE;
            }
        }
        for (int32_t e = 0; e < x.entries.parm_count; ++e) {
            const PARMENTRY& p = x.entries.parm_entries[e];
            if (p.parm >= 0) mark_parameter(ps, g, p.parm, p.row, p.column);
        }
    }
    return candidate_count(set);
}

}  // namespace

const char* lm_compute_status_name(int32_t status) {
    switch (status) {
        case LMCOMP_OK:
            return "computed";
        case LMCOMP_NOTHING:
            return "nothing to compute";
        case LMCOMP_UNSUPPORTED:
            return "unsupported";
        case LMCOMP_FAILED:
            return "model not evaluable";
        case LMCOMP_NO_MEMORY:
            return "no memory";
        default:
            return "unknown";
    }
}

const char* lm_status_name(int32_t status) {
    if (status >= 0) return "parameter";
    switch (status) {
        case LMSTAT_CANDIDATE:
            return "candidate";
        case LMSTAT_SINGULAR:
            return "singular";
        case LMSTAT_STRUCT_ZERO:
            return "structural zero";
        case LMSTAT_MASKED:
            return "masked";
        case LMSTAT_MASKED_SINGULAR:
            return "masked singular";
        case LMSTAT_BY_TYPE:
            return "fixed by type";
        default:
            return "unknown";
    }
}

int32_t compute_ram_lm_set(PROCSTATE* ps, MODELREC& model, ObjectiveContext& ctx,
                           const double* h_inverse, const int32_t* active, int method, LmSet& set) {
    if (model.internal_form != FORM_RAM || model.form_record == nullptr) return LMCOMP_UNSUPPORTED;
    ModelTerms terms(ps, model, ctx, method);
    const int32_t rc = terms.evaluate();
    if (rc != LMCOMP_OK) return rc;
    RAMFORM& form = *static_cast<RAMFORM*>(model.form_record);
    lay_out_regions(form.n_endo, form.n_exo, set);
    if (mark_elements(ps, form, set) == 0) return LMCOMP_NOTHING;

    compute_candidates(ps, terms, ctx, h_inverse, active, method, set);
    reorder_to_model_order(form, set);
    return LMCOMP_OK;
}

int32_t compute_pattern_lm_set(PROCSTATE* ps, MODELREC& model, ObjectiveContext& ctx,
                               const double* h_inverse, const int32_t* active, int method,
                               LmSet& set) {
    if (model.internal_form != FORM_PATTERN || model.form_record == nullptr)
        return LMCOMP_UNSUPPORTED;
    ModelTerms terms(ps, model, ctx, method);
    const int32_t rc = terms.evaluate();
    if (rc != LMCOMP_OK) return rc;
    const auto& form = *static_cast<const PATTERNFORM*>(model.form_record);
    if (mark_pattern_elements(ps, form, set) == 0) return LMCOMP_NOTHING;
    compute_candidates(ps, terms, ctx, h_inverse, active, method, set);
    return LMCOMP_OK;
}

int32_t compute_cosan_lm_set(PROCSTATE* ps, MODELREC& model, ObjectiveContext& ctx,
                             const double* h_inverse, const int32_t* active, int method,
                             LmSet& set) {
    if (model.internal_form != FORM_COSAN || model.form_record == nullptr)
        return LMCOMP_UNSUPPORTED;
    ModelTerms terms(ps, model, ctx, method);
    const int32_t rc = terms.evaluate();
    if (rc != LMCOMP_OK) return rc;
    const auto& form = *static_cast<const COSANSPEC*>(model.form_record);
    if (mark_cosan_elements(ps, model, form, set) == 0) return LMCOMP_NOTHING;
    compute_candidates(ps, terms, ctx, h_inverse, active, method, set);
    return LMCOMP_OK;
}

int32_t accumulate_ram_place_terms(PROCSTATE* ps, MODELREC& model, ObjectiveContext& ctx,
                                   int method, const std::vector<LmPlace>& places, double* gradient,
                                   double* block, double* cross) {
    const int32_t kind = model.internal_form;
    if ((kind != FORM_RAM && kind != FORM_PATTERN && kind != FORM_COSAN) ||
        model.form_record == nullptr)
        return LMCOMP_UNSUPPORTED;
    ModelTerms terms(ps, model, ctx, method);
    const int32_t rc = terms.evaluate();
    if (rc != LMCOMP_OK) return rc;
    const int32_t n = ps->indep_parm_count;
    const size_t count = places.size();
    const bool ml_means = likelihood_method(method) && terms.means();
    std::vector<double> dmom(terms.moment_count()), dmean(terms.mean_count());
    for (const GroupTerms& gt : terms.groups()) {
        // Every place's derivatives in this group, then their terms.
        std::vector<std::vector<double>> dcov(count), dmu(count);
        for (size_t q = 0; q < count; ++q) {
            std::fill(dmom.begin(), dmom.end(), 0.0);
            std::fill(dmean.begin(), dmean.end(), 0.0);
            const LmPlace& p = places[q];
            terms.element_moments(p.region, p.row, p.column, p.sign, dmom, dmean);
            terms.derivative_in_group(gt, dmom, dmean, dcov[q], dmu[q]);
        }
        for (size_t q = 0; q < count; ++q) {
            const WeightedCandidate wc(gt, terms.means(), ml_means, dcov[q], dmu[q]);
            gradient[q] -= gt.w * wc.gradient();
            for (size_t o = 0; o < count; ++o)
                block[q * count + o] += gt.w * wc.information(dcov[o].data(), dmu[o].data());
            for (int32_t j = 0; j < n; ++j) {
                const std::vector<double>& dc = (*gt.d_cov)[j];
                if (dc.empty()) continue;
                cross[q * n + j] += gt.w * wc.information(dc.data(), (*gt.d_mean)[j].data());
            }
        }
    }
    return LMCOMP_OK;
}

}  // namespace pelox::output
