// Trapezoidal quadrature with exponential and logistic substitutions.
#include "numeric/quadrature.h"

#include <cfloat>
#include <cmath>

#include "numeric/elementary.h"
#include "numeric/machine_constants.h"

namespace pelox::numeric {

namespace {

constexpr double kHuge = kSqrtHuge;
constexpr int kLevelZeroMaxNodes = 10001;
constexpr int kMinTermLimit = 32767;

// The integration in progress: the record plus the centre node's term,
// which, like every stored term, must follow offset changes.
class Integration {
  public:
    explicit Integration(QuadRec* q) : q_(q) {}

    int run(double* result);

  private:
    // Node position k·step from the centre (in units of the transformed
    // variable); evaluates the weighted term.  Returns false on failure.
    bool term_at(double shift, double* term);
    // Rescales stored quantities after the integrand raised the offset.
    bool follow_offset();
    // One side of level 0: returns false on failure, sets *count.
    bool level_zero_side(int direction, int* count);
    double compared(double estimate) const;

    QuadRec* q_;
    double u0_ = 0;  // centre node in u (kinds 2, 3)
    double centre_term_ = 0;
    // The last three terms of a level-0 side; the two before its first
    // count as huge, so that at least three terms are summed on a side.
    double last3_[3] = {kHuge, kHuge, kHuge};
};

bool Integration::follow_offset() {
    if (!q_->log_scaling || q_->offset == q_->previous_offset) return true;
    const double exponent = -(static_cast<double>(q_->offset) - q_->previous_offset) * q_->log_base;
    if (exponent > kLogDblMax) return false;
    const double factor = exponent < kExpUnderflowArg ? 0.0 : compute_exp(exponent);
    q_->sum *= factor;
    q_->estimate *= factor;
    q_->last_term *= factor;
    centre_term_ *= factor;
    for (double& t : last3_) {
        if (t != kHuge) t *= factor;
    }
    q_->previous_offset = q_->offset;
    return true;
}

bool Integration::term_at(double shift, double* term) {
    double x, weight;
    bool at_limit = false;
    if (q_->kind == kQuadWholeLine) {
        x = q_->centre + shift;
        weight = 1.0;
        if (!(std::fabs(x) <= kHuge)) return false;
    } else {
        const double u = u0_ * std::exp(shift);
        if (!(u <= kHuge)) return false;
        if (q_->kind == kQuadHalfLine) {
            x = q_->a + u;
            weight = u;
            at_limit = x == q_->a;
        } else {
            x = (q_->a + q_->b * u) / (1.0 + u);
            weight = u / ((1.0 + u) * (1.0 + u));
            at_limit = x == q_->a || x == q_->b;
        }
    }
    if (at_limit) {
        // The integrand is not evaluated at a limit; a term that was still
        // significant there means the range was cut short.
        if (q_->strict_limit &&
            std::fabs(q_->last_term) > q_->tolerance * std::fabs(q_->limit_reference)) {
            return false;
        }
        *term = 0.0;
        q_->last_term = 0.0;
        return true;
    }
    double value;
    if (q_->integrand(x, q_->user, &value) != 0) return false;
    if (!follow_offset()) return false;
    *term = value * weight;
    q_->last_term = *term;
    return true;
}

bool Integration::level_zero_side(int direction, int* count) {
    last3_[0] = last3_[1] = last3_[2] = kHuge;
    int k = 0;
    while (k < kLevelZeroMaxNodes) {
        ++k;
        double t;
        q_->limit_reference = q_->sum + centre_term_;
        if (!term_at(direction * k * q_->step, &t)) return false;
        q_->sum += t;
        last3_[0] = last3_[1];
        last3_[1] = last3_[2];
        last3_[2] = t;
        if (std::fabs(q_->sum) > kHuge) {
            q_->abort = 1;
            return false;
        }
        const double recent = std::fabs(last3_[0]) + std::fabs(last3_[1]) + std::fabs(last3_[2]);
        if (std::fabs(q_->term_cutoff * q_->sum) >= recent) break;
    }
    *count = k;
    return true;
}

double Integration::compared(double estimate) const {
    if (!q_->log_scaling) return estimate;
    return std::log(std::fabs(estimate)) * q_->inverse_log_base + q_->offset;
}

int Integration::run(double* result) {
    QuadRec* q = q_;
    if (q->abort) return 1;
    q->term_cutoff = 0.33333333333333 * q->tolerance;
    q->down_count = q->up_count = 10000;
    q->current_step = q->half_step = q->step;
    q->refinements = 0;
    if (q->log_scaling) {
        q->log_base = std::log(q->scale_base);
        q->inverse_log_base = 1.0 / q->log_base;
    }
    q->width = q->b - q->a;
    if (q->kind == kQuadHalfLine) {
        u0_ = q->centre > q->a ? q->centre - q->a : q->step;
    } else if (q->kind == kQuadInterval) {
        // A centre at (or within roundoff of) b cannot be mapped; use u = 1.
        const double gap = q->b - q->centre;
        const bool near_b = gap == 0.0 || std::fabs(q->b) * kSqrtUnitRoundoff > std::fabs(gap);
        const double ratio = near_b ? 1.0 : (q->centre - q->a) / gap;
        u0_ = ratio < 0 ? 1.0 : ratio;
    } else if (q->kind != kQuadWholeLine) {
        return 1;
    }
    const double range_factor = q->kind == kQuadInterval ? q->width : 1.0;

    // Level 0: the centre, then outward until three terms are negligible.
    q->sum = 0.0;
    q->estimate = 0.0;
    q->last_term = 0.0;
    q->limit_reference = 0.0;
    if (!term_at(0.0, &centre_term_)) return 1;
    q->previous_offset = q->offset;
    if (std::fabs(centre_term_) < 1.0 / (q->tolerance * DBL_MAX)) return 1;
    int up = 0, down = 0;
    if (!level_zero_side(+1, &up) || !level_zero_side(-1, &down)) return 1;
    q->up_count = up;
    q->down_count = down;
    double h = q->step;
    q->estimate = (q->sum + centre_term_) * h * range_factor;

    const int term_limit = q->term_limit < kMinTermLimit ? kMinTermLimit : q->term_limit;
    // Node totals per side n, 3n, 7n, … and midpoints per side n·2^(k−1) + 1.
    long total_up = up, total_down = down;
    long mids_up = up, mids_down = down;
    const double root_tol = std::sqrt(q->tolerance);
    for (;;) {
        if (++q->refinements > q->refinement_limit) return 1;
        // Midpoints between the current nodes on both sides.
        const double previous = compared(q->estimate);
        q->sum = 0.0;
        q->half_step = h / 2.0;
        for (int side = 0; side < 2; ++side) {
            const int direction = side == 0 ? +1 : -1;
            const long count = (side == 0 ? mids_up : mids_down) + 1;
            for (long j = 0; j < count; ++j) {
                double t;
                q->limit_reference = q->sum + q->estimate / h;
                if (!term_at(direction * (h / 2.0 + j * h), &t)) return 1;
                q->sum += t;
                if (std::fabs(q->sum) > kHuge) {
                    q->abort = 1;
                    return 1;
                }
            }
        }
        q->estimate = (q->estimate + h * q->sum * range_factor) / 2.0;
        h /= 2.0;
        q->current_step = h;
        if (term_limit < total_up || term_limit < total_down) return 1;
        total_up = 2 * total_up + up;
        total_down = 2 * total_down + down;
        mids_up *= 2;
        mids_down *= 2;

        const double now = compared(q->estimate);
        const double change = std::fabs(now - previous);
        q->relative_change = now == 0.0 ? kHuge : change / std::fabs(now);
        const double threshold = root_tol * std::fabs(now);
        bool done;
        if (q->convergence_mode == 0) {
            done = change < std::fmax(threshold, q->tolerance);
        } else {
            done = change < threshold;
            if (!done && q->log_scaling && q->small_log_stop) done = std::fabs(now) < q->tolerance;
        }
        if (done) break;
    }
    *result = q->estimate;
    return 0;
}

}  // namespace

int integrate_transformed(QuadRec* q, double* result) { return Integration(q).run(result); }

}  // namespace pelox::numeric
