// Objective requests through the procedure's callbacks.
#include "bridge/objective.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bridge/fp_environment.h"
#include "bridge/fp_guard.h"

namespace pelox::bridge {

namespace {

const double kEps = std::numeric_limits<double>::epsilon();

// Steps of the gradient differences in the scaled parameters, whose own
// size is 1: the rounding of x itself (eps |x|, the spacing of the doubles
// near it) balanced against the truncation of the difference over the
// scale 1 on which the objective varies, (eps max(|x|, 1))^(1/3) for central
// differences and its square root for one-sided ones (Dennis & Schnabel
// 1983, sections 5.4 and 5.6, with a typical size of 1).  A parameter far
// from 0 beside its size, as the mean of a variable whose origin is shifted
// by 1e8 of its deviations, is thus not differenced over a step of its
// magnitude, whose truncation once showed a false direction of descent.
double central_step(double x) { return std::cbrt(kEps * std::fmax(std::fabs(x), 1.0)); }
double one_sided_scale(double x) { return std::sqrt(std::fmax(std::fabs(x), 1.0)); }
const double kOneSidedStep = std::sqrt(kEps);

// The most requests in a row that skip an exact Hessian found indefinite
// (Objective::hessian): a point where it turns positive definite, near the
// minimum, waits at most this long for it.
constexpr int kMaxExactSkips = 8;

}  // namespace

Objective::Objective(BRIDGEIFACE* iface, BridgeState& st) : iface_(iface), st_(st) {
    if (st_.options.bounds_present) {
        lower_ = st_.options.lower;
        upper_ = st_.options.upper;
    }
}

void Objective::use_units(const ProblemUnits& units, const double* lower, const double* upper) {
    units_ = &units;
    lower_ = lower;
    upper_ = upper;
}

void Objective::use_scaling(const Scaling& scaling, const double* lower, const double* upper) {
    scaling_ = &scaling;
    lower_ = lower;
    upper_ = upper;
}

void Objective::use_profile(InterceptProfile* profile) { profile_ = profile; }

VectorXd Objective::unscaled(const VectorXd& x) const {
    const bool scaled = scaling_ != nullptr && !scaling_->identity();
    return scaled ? VectorXd(x.cwiseProduct(scaling_->factors())) : x;
}

bool Objective::settle_profile(const VectorXd& p) {
    if (profile_ == nullptr || profile_->holds(p)) return true;
    // The curvature and the gradient at the intercepts last found; as the
    // objective is quadratic in them, one Newton step reaches their best.
    const VectorXd ref = profile_->reference(p);
    write_parameters(units_ != nullptr ? units_->original(ref) : ref);
    const BridgeCallbackFn fn = st_.callbacks.objective_hessian != nullptr
                                    ? st_.callbacks.objective_hessian
                                    : st_.callbacks.objective_hessian2;
    if (!call(fn)) return false;
    const double* gb = st_.problem.ctx.gradient;
    const double* hb = st_.problem.result.matrix;
    if (!all_numbers(gb, st_.n) || !all_numbers(hb, packed_size(st_.n))) return false;
    VectorXd g = Eigen::Map<const VectorXd>(gb, st_.n);
    MatrixXd h = unpack_symmetric(hb, st_.n);
    if (units_ != nullptr) {
        g = units_->scaled_gradient(g);
        h = units_->scaled_hessian(h);
    }
    return profile_->take(p, g, h);
}

VectorXd Objective::units_point(const VectorXd& x) {
    const VectorXd p = unscaled(x);
    if (profile_ == nullptr) return p;
    settle_profile(p);
    return profile_->units_point(p);
}

VectorXd Objective::units_gradient(const VectorXd& gp) const {
    return profile_ != nullptr ? profile_->units_gradient(gp) : gp;
}

VectorXd Objective::run_row(const VectorXd& a) const {
    VectorXd r = units_ != nullptr ? units_->scaled_row(a) : a;
    if (profile_ != nullptr) r = profile_->profile_gradient(r);
    return scaling_ != nullptr ? scaling_->scaled_gradient(r) : r;
}

VectorXd Objective::parameter_row(const VectorXd& ar) const {
    VectorXd r = scaling_ != nullptr ? scaling_->original_gradient(ar) : ar;
    if (profile_ != nullptr) r = profile_->units_gradient(r);
    return units_ != nullptr ? units_->original_row(r) : r;
}

VectorXd Objective::parameter_gradient(const VectorXd& g) const {
    VectorXd r = scaling_ != nullptr ? scaling_->original_gradient(g) : g;
    if (profile_ != nullptr) r = profile_->units_gradient(r);
    return units_ != nullptr ? units_->original_gradient(r) : r;
}

void Objective::write_parameters(const VectorXd& theta) {
    double* p = st_.options.parameters;
    for (int i = 0; i < st_.n; ++i) p[i] = theta[i];
}

bool Objective::place_checked(const VectorXd& x) {
    if (profile_ != nullptr) {
        const VectorXd p = unscaled(x);
        if (!settle_profile(p)) return false;
        const VectorXd u = profile_->units_point(p);
        write_parameters(units_ != nullptr ? units_->original(u) : u);
        return true;
    }
    double* p = st_.options.parameters;
    const bool scaled = scaling_ != nullptr && !scaling_->identity();
    const bool in_units = units_ != nullptr && !units_->parameters().identity();
    // The intercepts seen at the data's centre are taken back from there
    // first.
    if (units_ != nullptr && !units_->centring().none()) {
        write_parameters(units_->original(unscaled(x)));
        return true;
    }
    // Products with powers of two: the procedure's parameters come back
    // with the bits they had.
    for (int i = 0; i < st_.n; ++i) {
        double v = x[i];
        if (scaled) v *= scaling_->factors()[i];
        if (in_units) v *= units_->parameters().factors()[i];
        p[i] = v;
    }
    return true;
}

void Objective::place(const VectorXd& x) { place_checked(x); }

bool Objective::call(BridgeCallbackFn fn) {
    if (fn == nullptr) return false;
    ++st_.calls;
    st_.problem.ctx.value = missing_value();
    st_.problem.ctx.value2 = missing_value();
    return in_procedure(fn, iface_) == 0;
}

VectorXd Objective::scaled_gradient(Eigen::Map<const VectorXd> g) const {
    VectorXd gu = units_ != nullptr ? units_->scaled_gradient(g) : VectorXd(g);
    if (profile_ != nullptr) gu = profile_->profile_gradient(gu);
    return scaling_ != nullptr ? scaling_->scaled_gradient(gu) : gu;
}

bool Objective::read_value(double* f) {
    if (f == nullptr) return true;
    *f = st_.problem.ctx.value;
    if (!value_expected) return true;
    if (is_special(*f)) return false;
    if (units_ != nullptr) *f = units_->scaled_value(*f);
    return true;
}

bool Objective::value(const VectorXd& x, double* f) {
    if (!place_checked(x)) return false;
    if (!call(st_.callbacks.objective)) return false;
    return read_value(f);
}

bool Objective::gradient(const VectorXd& x, double* f, VectorXd* g) {
    if (!place_checked(x)) return false;
    if (!call(st_.callbacks.objective_gradient)) return false;
    if (!read_value(f)) return false;
    const double* buf = st_.problem.ctx.gradient;
    if (!all_numbers(buf, st_.n)) return false;
    if (g != nullptr) *g = scaled_gradient(Eigen::Map<const VectorXd>(buf, st_.n));
    return true;
}

bool Objective::has_hessian_callback() const {
    return st_.callbacks.objective_hessian != nullptr ||
           st_.callbacks.objective_hessian2 != nullptr;
}

bool Objective::has_exact_hessian_callback() const {
    return st_.callbacks.objective_exact_hessian != nullptr;
}

bool Objective::exact_hessian(const VectorXd& x, MatrixXd* h) {
    double f = 0.0;
    VectorXd g;
    return has_exact_hessian_callback() &&
           hessian_through(st_.callbacks.objective_exact_hessian, x, &f, &g, h);
}

bool Objective::hessian(const VectorXd& x, double* f, VectorXd* g, MatrixXd* h) {
    last_exact_ = false;
    if (use_exact && has_exact_hessian_callback()) {
        // Where the exact Hessian was indefinite at the points before, it is
        // asked again only after a few requests, doubling while it stays
        // so: each time it is indefinite the callback's Hessian is formed
        // as well, and FIML's Newton techniques, on data where the exact
        // one stayed indefinite for hundreds of iterations, took twice the
        // time an iteration took on the callback's alone.
        if (exact_skips_ > 0 && has_hessian_callback()) {
            --exact_skips_;
            return callback_hessian(x, f, g, h);
        }
        if (!hessian_through(st_.callbacks.objective_exact_hessian, x, f, g, h)) return false;
        // Away from the minimum the exact Hessian may be indefinite, and a
        // step on it may lead out of the bounds a constraint was just left
        // for; the approximation, positive definite by construction, takes
        // its place there.
        if (!has_hessian_callback() || Eigen::LLT<MatrixXd>(*h).info() == Eigen::Success) {
            exact_backoff_ = 0;
            last_exact_ = true;
            return true;
        }
        exact_backoff_ = std::min(std::max(2 * exact_backoff_, 1), kMaxExactSkips);
        exact_skips_ = exact_backoff_;
        return callback_hessian(x, f, g, h);
    }
    if (difference_hessian) {
        VectorXd gx;
        if (!gradient(x, f, &gx)) return false;
        if (g != nullptr) *g = gx;
        return hessian_by_forward_differences(x, gx, h);
    }
    if (!has_hessian_callback()) {
        if (!gradient(x, f, g)) return false;
        return hessian_by_differences(x, h);
    }
    return callback_hessian(x, f, g, h);
}

bool Objective::callback_hessian(const VectorXd& x, double* f, VectorXd* g, MatrixXd* h) {
    return hessian_through(st_.callbacks.objective_hessian != nullptr
                               ? st_.callbacks.objective_hessian
                               : st_.callbacks.objective_hessian2,
                           x, f, g, h);
}

bool Objective::hessian_through(BridgeCallbackFn fn, const VectorXd& x, double* f, VectorXd* g,
                                MatrixXd* h) {
    if (!place_checked(x)) return false;
    if (!call(fn)) return false;
    if (!read_value(f)) return false;
    const double* gb = st_.problem.ctx.gradient;
    const double* hb = st_.problem.result.matrix;
    if (!all_numbers(gb, st_.n) || !all_numbers(hb, packed_size(st_.n))) return false;
    if (g != nullptr) *g = scaled_gradient(Eigen::Map<const VectorXd>(gb, st_.n));
    if (h != nullptr) {
        *h = unpack_symmetric(hb, st_.n);
        if (units_ != nullptr) *h = units_->scaled_hessian(*h);
        if (profile_ != nullptr) *h = profile_->profile_hessian(*h);
        if (scaling_ != nullptr) *h = scaling_->scaled_hessian(*h);
    }
    return true;
}

bool Objective::hessian_by_differences(const VectorXd& x, MatrixXd* h) {
    const int n = st_.n;
    const double* lower = lower_;
    const double* upper = upper_;
    MatrixXd m(n, n);
    VectorXd gp(n), gm(n), g0;
    bool have_g0 = false;
    bool ok = true;
    for (int j = 0; j < n && ok; ++j) {
        const double hc = central_step(x[j]);
        const bool up_ok = upper == nullptr || x[j] + hc <= upper[j];
        const bool down_ok = lower == nullptr || x[j] - hc >= lower[j];
        VectorXd xs = x;
        bool got_plus = false, got_minus = false;
        if (up_ok) {
            xs[j] = x[j] + hc;
            got_plus = gradient(xs, nullptr, &gp);
        }
        if (down_ok) {
            xs[j] = x[j] - hc;
            got_minus = gradient(xs, nullptr, &gm);
        }
        if (got_plus && got_minus) {
            m.col(j) = (gp - gm) / (2.0 * hc);
            continue;
        }
        // One side only: a shorter step from x itself.
        if (!have_g0) {
            if (!gradient(x, nullptr, &g0)) {
                ok = false;
                break;
            }
            have_g0 = true;
        }
        const double h1 = kOneSidedStep * one_sided_scale(x[j]);
        const bool plus_room = upper == nullptr || x[j] + h1 <= upper[j];
        const bool minus_room = lower == nullptr || x[j] - h1 >= lower[j];
        xs = x;
        if (plus_room) {
            xs[j] = x[j] + h1;
            if (gradient(xs, nullptr, &gp)) {
                m.col(j) = (gp - g0) / h1;
                continue;
            }
        }
        if (minus_room) {
            xs[j] = x[j] - h1;
            if (gradient(xs, nullptr, &gm)) {
                m.col(j) = (g0 - gm) / h1;
                continue;
            }
        }
        ok = false;
    }
    place(x);
    if (!ok) return false;
    *h = 0.5 * (m + m.transpose());
    return true;
}

bool Objective::hessian_by_forward_differences(const VectorXd& x, const VectorXd& g, MatrixXd* h) {
    const int n = st_.n;
    MatrixXd m(n, n);
    bool ok = true;
    VectorXd unit = VectorXd::Zero(n), column;
    for (int j = 0; j < n && ok; ++j) {
        unit[j] = 1.0;
        ok = hessian_times(x, g, unit, &column);
        if (ok) m.col(j) = column;
        unit[j] = 0.0;
    }
    place(x);
    if (!ok) return false;
    *h = 0.5 * (m + m.transpose());
    return true;
}

bool Objective::hessian_times(const VectorXd& x, const VectorXd& g, const VectorXd& v,
                              VectorXd* hv) {
    double largest = 0.0;
    for (int i = 0; i < v.size(); ++i)
        largest = std::fmax(largest, std::fabs(v[i]) / one_sided_scale(x[i]));
    if (!(largest > 0.0) || !std::isfinite(largest)) return false;
    const double step = kOneSidedStep / largest;
    const double* lower = lower_;
    const double* upper = upper_;
    auto inside = [&](const VectorXd& y) {
        for (int i = 0; i < y.size(); ++i) {
            if (lower != nullptr && y[i] < lower[i]) return false;
            if (upper != nullptr && y[i] > upper[i]) return false;
        }
        return true;
    };
    VectorXd gs;
    const VectorXd forward = x + step * v;
    // Next to a bound, or to where the objective cannot be evaluated (a
    // model-implied matrix that stops being positive definite), backward.
    if (inside(forward) && gradient(forward, nullptr, &gs)) {
        *hv = (gs - g) / step;
        return true;
    }
    const VectorXd backward = x - step * v;
    if (!inside(backward) || !gradient(backward, nullptr, &gs)) return false;
    *hv = (g - gs) / step;
    return true;
}

}  // namespace pelox::bridge
