// The factor-analytic start of a FACTOR model: unique variances from the
// inverse of the covariance matrix, principal factors of the reduced matrix
// S - Psi, turned to the echelon form of an exploratory model by a QR
// factorization or towards the known loadings by an orthogonal Procrustes
// rotation (Schoenemann 1966).
#include <algorithm>
#include <cmath>
#include <vector>

#include "languages/factor_language.h"
#include "numeric/cholesky_packed.h"
#include "numeric/qr_pivoted.h"
#include "numeric/symmetric_eigen.h"
#include "start/start_methods.h"
#include "start/start_support.h"
#include "start/target_rotation.h"
#include "start/unit_scale.h"

using pelox::core::memory_request_too_large;
using pelox::languages::factor_spec;

namespace pelox::start {

using namespace startwork;

namespace {

// A diagonal element of S^-1 times its variance (1 / (1 - R^2), at least 1
// for a regular S in any units) below this makes S count as singular.
constexpr double kTinyInverseDiagonal = 1.110223024625157e-16;
// Eigenvalues of the principal factors must lie above this.
constexpr double kTinyEigenvalue = 1.491668147e-154;
// Rank tolerance of the echelon QR.
constexpr double kQrTolerance = 1e-8;
// Proposals: loadings at least this far from 0 (in units of their
// variable's standard deviation, the factors having variance 1), unique
// variances at least the second share of their variable's variance.
constexpr double kMinLoading = 0.01;
constexpr double kMinUnique = 0.1;
// The ridge added to the diagonal when neither S - Psi nor S has k
// positive eigenvalues, as a share of each variance.
constexpr double kRidge = 0.001;

struct Eigen {
    std::vector<double> values, vectors;  // vector j at vectors[j n ..]
};

// The k largest eigenvalues and their vectors of the packed matrix a
// (order n); false when the solver fails or an eigenvalue is not above
// the threshold.
bool leading_eigen(const std::vector<double>& a, int n, int k, double threshold, Eigen* out,
                   double* last) {
    std::vector<double> copy(a), work(static_cast<size_t>(9) * n);
    out->values.assign(static_cast<size_t>(n), 0.0);
    out->vectors.assign(static_cast<size_t>(n) * std::max(k, 1), 0.0);
    const int rc = pelox::numeric::compute_symmetric_eigen_packed(
        n, copy.data(), out->values.data(), k, out->vectors.data(), work.data());
    if (rc < 0) return false;
    *last = k > 0 ? out->values[static_cast<size_t>(k - 1)] : 0.0;
    for (int j = 0; j < k; ++j)
        if (!(out->values[static_cast<size_t>(j)] > threshold)) return false;
    return true;
}

// Inverse diagonal of S, or false when S counts as singular.
bool inverse_diagonal(const std::vector<double>& S, int p, std::vector<double>* d) {
    std::vector<double> inv(S);
    double det[2];
    if (pelox::numeric::invert_packed_spd_scaled(p, singularity_tolerance(), det, inv.data()) != 0)
        return false;
    d->resize(static_cast<size_t>(p));
    for (int i = 0; i < p; ++i) {
        (*d)[static_cast<size_t>(i)] = inv[packed_index(i, i)];
        // (S^-1)_ii s_ii = 1 / (1 - R_i^2) whatever the variable's units.
        if (!((*d)[static_cast<size_t>(i)] * S[packed_index(i, i)] >= kTinyInverseDiagonal))
            return false;
    }
    return true;
}

double& at(std::vector<double>& L, int p, int i, int j) {
    return L[static_cast<size_t>(j) * p + i];
}

// Echelon form: L = R' from the QR factorization of L'; false when a
// column of L' is deficient.
bool echelon(std::vector<double>& L, int p, int k) {
    std::vector<double> B(static_cast<size_t>(k) * p), rdiag(static_cast<size_t>(p) + k),
        work(static_cast<size_t>(p) + 1);
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < p; ++i) B[static_cast<size_t>(j) * p + i] = at(L, p, i, j);
    if (pelox::numeric::factor_qr_pivoted(k, p, 0, p, 0, nullptr, kQrTolerance, B.data(), nullptr,
                                          rdiag.data(), work.data()) != 0) {
        return false;
    }
    for (int c = 0; c < k; ++c) {
        for (int r = 0; r < p; ++r) {
            at(L, p, r, c) = r < c    ? 0.0
                             : r == c ? rdiag[static_cast<size_t>(c)]
                                      : B[static_cast<size_t>(c) * p + r];
        }
    }
    return true;
}

// Each factor of the echelon form with its diagonal loading positive.  The
// signs of the principal factors and of the QR's diagonal are the solvers'
// choice and moved with the units of a single variable; the exploratory
// solution keeps the signs of its start, and a sign of a loading does not
// change with any variable's units.
void positive_diagonal(std::vector<double>& L, int p, int k) {
    for (int c = 0; c < k && c < p; ++c) {
        if (!(at(L, p, c, c) < 0.0)) continue;
        for (int r = 0; r < p; ++r) at(L, p, r, c) = -at(L, p, r, c);
    }
}

// The factor-analytic start of one FACTOR model: p variables (the
// dependent ones), k factors; the model's block S of the working moment
// matrix, and the unique variances psi taken out of its diagonal.
class FactorAnalyticStart {
  public:
    FactorAnalyticStart(const RAMFORM& form, const FACTORSPEC& spec, double* moments,
                        const int32_t* positions, const double* working, int32_t parm_count)
        : form_(form),
          spec_(spec),
          moments_(moments),
          positions_(positions),
          working_(working),
          P_(parm_count),
          p_(form.n_endo),
          k_(form.n_exo),
          Z_(spec.exploratory && spec.no_unique_var) {
        S_.resize(static_cast<size_t>(packed_size(p_)));
        for (int i = 0; i < p_; ++i)
            for (int j = 0; j <= i; ++j)
                S_[packed_index(i, j)] = moments_[packed_index(positions_[i], positions_[j])];
        kept_ = S_;
        psi_.assign(static_cast<size_t>(p_), 0.0);
    }

    // Unique variances: (1 - k/2p) / (S^-1)_ii, or a share of the variance
    // for a singular S; a confirmatory model keeps those it knows.  They
    // leave the diagonal of S and of the working moment matrix.
    void take_out_unique_variances() {
        if (Z_) return;
        std::vector<double> d;
        const bool singular = !inverse_diagonal(S_, p_, &d);
        for (int i = 0; i < p_; ++i) {
            // A singular S: a share of the variance itself (not of its
            // square, which could exceed the variance and leave S - Psi
            // indefinite from the start).
            psi_[static_cast<size_t>(i)] = singular
                                               ? 0.36 * S_[packed_index(i, i)]
                                               : (1.0 - 0.5 * k_ / p_) / d[static_cast<size_t>(i)];
        }
        if (!spec_.exploratory) {
            const SPARSEBLOCK& unique = form_.pdd;
            for (int32_t e = 0; e < unique.parm_count; ++e) {
                const PARMENTRY& u = unique.parm_entries[e];
                if (u.row == u.column && u.parm >= 0 && u.parm < P_ &&
                    !is_missing(working_[u.parm]))
                    psi_[static_cast<size_t>(u.row)] = working_[u.parm];
            }
            for (int32_t e = 0; e < unique.fixed_count; ++e) {
                const FIXEDENTRY& u = unique.fixed_entries[e];
                if (u.row == u.column) psi_[static_cast<size_t>(u.row)] = u.value;
            }
        }
        for (int i = 0; i < p_; ++i) {
            S_[packed_index(i, i)] -= psi_[static_cast<size_t>(i)];
            const int a = positions_[i];
            moments_[packed_index(a, a)] -= psi_[static_cast<size_t>(i)];
        }
    }

    // The k principal factors of S - Psi; when it has not k positive
    // eigenvalues, those of S itself (the unique variances dropped), else
    // of S with a ridge on its diagonal.  False when none of them serves.
    bool principal_factors() {
        double last = 0;
        if (leading_eigen(S_, p_, k_, kTinyEigenvalue, &e_, &last)) return true;
        double g = last;
        std::fill(psi_.begin(), psi_.end(), 0.0);
        if (!Z_) {
            S_ = kept_;
            for (int i = 0; i < p_; ++i) diagonal_to_moments(i);
            if (leading_eigen(S_, p_, k_, kTinyNormal, &e_, &last)) return true;
            g = last;
        }
        S_ = kept_;
        for (int i = 0; i < p_; ++i) {
            const double ridge = kRidge * variance(i);
            S_[packed_index(i, i)] += g < 0 ? ridge - g : ridge;
            diagonal_to_moments(i);
        }
        return leading_eigen(S_, p_, k_, kTinyNormal, &e_, &last);
    }

    // The loadings of the principal factors, turned to echelon form for an
    // exploratory model, else towards the loadings the model knows.
    void loadings() {
        L_.resize(static_cast<size_t>(p_) * k_);
        for (int j = 0; j < k_; ++j) {
            const double root = std::sqrt(e_.values[static_cast<size_t>(j)]);
            for (int i = 0; i < p_; ++i)
                at(L_, p_, i, j) = e_.vectors[static_cast<size_t>(j) * p_ + i] * root;
        }
        bool rotated = false;
        if (spec_.exploratory) {
            bool echelon_already = true;
            for (int c = 1; c < k_ && echelon_already; ++c)
                for (int r = 0; r < c && echelon_already; ++r)
                    echelon_already = at(L_, p_, r, c) == 0.0;
            rotated = k_ == 1 || echelon_already || echelon(L_, p_, k_);
            if (rotated) positive_diagonal(L_, p_, k_);
        }
        if (!rotated && k_ > 0) rotate_to_known_loadings();
    }

    // Proposals of the free loadings and unique variances still without a
    // value; whether there was one.
    bool propose() const {
        bool done = false;
        const SPARSEBLOCK& loadings = form_.gamma;
        double* load_starts = form_.entry_starts[RAM_GAMMA];
        for (int32_t q = 0; load_starts != nullptr && q < loadings.parm_count; ++q) {
            const PARMENTRY& x = loadings.parm_entries[q];
            if (x.parm < 0 || x.parm >= P_ || !is_missing(working_[x.parm])) continue;
            load_starts[q] = at_least(L_[static_cast<size_t>(x.column) * p_ + x.row],
                                      kMinLoading * std::sqrt(variance(x.row)));
            done = true;
        }
        const SPARSEBLOCK& unique = form_.pdd;
        double* unique_starts = form_.entry_starts[RAM_PDD];
        for (int32_t q = 0; !Z_ && unique_starts != nullptr && q < unique.parm_count; ++q) {
            const PARMENTRY& x = unique.parm_entries[q];
            if (x.row != x.column || x.parm < 0 || x.parm >= P_ || !is_missing(working_[x.parm]))
                continue;
            unique_starts[q] =
                std::max(kMinUnique * variance(x.row), psi_[static_cast<size_t>(x.row)]);
            done = true;
        }
        return done;
    }

  private:
    // The sample variance of variable i (1 when not positive).
    double variance(int i) const {
        const double v = kept_[packed_index(i, i)];
        return std::isgreater(v, 0.0) ? v : 1.0;
    }

    void diagonal_to_moments(int i) {
        moments_[packed_index(positions_[i], positions_[i])] = S_[packed_index(i, i)];
    }

    // The target: the known loadings (values of free ones, fixed ones),
    // the principal-factor loadings where none is known.
    void rotate_to_known_loadings() {
        const SPARSEBLOCK& loadings = form_.gamma;
        std::vector<double> T(static_cast<size_t>(p_) * k_, 0.0);
        for (int32_t q = 0; q < loadings.parm_count; ++q) {
            const PARMENTRY& x = loadings.parm_entries[q];
            T[static_cast<size_t>(x.column) * p_ + x.row] =
                x.parm >= 0 && x.parm < P_ ? working_[x.parm] : missing_value();
        }
        for (int32_t q = 0; q < loadings.fixed_count; ++q) {
            const FIXEDENTRY& x = loadings.fixed_entries[q];
            T[static_cast<size_t>(x.column) * p_ + x.row] = x.value;
        }
        for (size_t q = 0; q < T.size(); ++q)
            if (is_missing(T[q])) T[q] = L_[q];
        rotate_towards_target(p_, k_, L_.data(), T.data());
    }

    const RAMFORM& form_;
    const FACTORSPEC& spec_;
    double* moments_;
    const int32_t* positions_;
    const double* working_;
    int32_t P_;
    int p_, k_;
    bool Z_;  // exploratory without unique variances
    std::vector<double> S_, kept_, psi_, L_;
    Eigen e_;
};

}  // namespace

int compute_factor_analytic_start(int* done, RAMFORM* form, double* moments,
                                  const int32_t* positions, double* working, STARTRESULT* result) {
    *done = 0;
    MODELREC* model = form->model;
    if (model == nullptr || effective_language(model) != LANG_FACTOR) return 1;
    const int p = form->n_endo, k = form->n_exo;
    if (p <= 0) return 0;
    if (memory_request_too_large((2.0 * p + 2.0 * k) * k * 8 + 88.0 * p)) {
        result->slot[START_NO_MEMORY] = 1;
        return 0;
    }
    FactorAnalyticStart start(*form, *factor_spec(model), moments, positions, working,
                              current_procstate()->parm_count);
    start.take_out_unique_variances();
    if (!start.principal_factors()) return 0;
    start.loadings();
    if (start.propose()) *done = 1;
    return 0;
}

}  // namespace pelox::start
