// A stand-in for the procedure side of the optimizer interface: it loads the
// module's records through the entry, describes a problem given by plain
// functions, installs callbacks that evaluate them, and calls the module's
// functions with floating-point traps on, as inside a step.
#pragma once

#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <functional>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/fp_guard.h"

extern "C" int32_t qelnlobr_entry(BRIDGEIFACE* iface, void* unused);

namespace pelox::bridge::test {

using Vec = std::vector<double>;

// Invalid, zero-divide and overflow trap while alive.
class TrapScope {
  public:
    TrapScope() {
        std::feclearexcept(FE_ALL_EXCEPT);
        feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    }
    ~TrapScope() {
        fedisableexcept(FE_ALL_EXCEPT);
        std::feclearexcept(FE_ALL_EXCEPT);
    }
};

// The problem as the procedure would see it.
struct Problem {
    int n = 0;
    Vec x;  // the procedure's parameter vector, moved in place by the module
    std::function<double(const Vec&)> f;
    std::function<Vec(const Vec&)> grad;  // null: central differences of f
    std::function<Vec(const Vec&)> hess;  // full row-major; null: no Hessian callback
    // The exact Hessian (full row-major) where hess is an approximation;
    // null: no exact Hessian callback.
    std::function<Vec(const Vec&)> exact_hess;
    Vec lower, upper;       // empty: no bounds
    std::vector<Vec> rows;  // linear rows a'x >= b (= b for the first meq)
    Vec rhs;
    int meq = 0;
    // Nonlinear rows c(x) >= 0 (= 0 for the first nl_meq) and their Jacobian
    // (row-major, rows x n); a null Jacobian is differenced from the values.
    int nl_rows = 0, nl_meq = 0;
    std::function<Vec(const Vec&)> nl;
    std::function<Vec(const Vec&)> nl_jacobian;
};

class Harness {
  public:
    explicit Harness(Problem p) : p_(std::move(p)) {
        std::memset(&iface_, 0, sizeof iface_);
        entry_rc_ = qelnlobr_entry(&iface_, nullptr);
    }
    ~Harness() {
        if (iface_.funcs != nullptr) iface_.funcs->shutdown(&iface_);
    }

    BRIDGEIFACE* iface() { return &iface_; }
    BRIDGEOPTIONS& options() { return *iface_.options; }
    BRIDGEPROBLEM& problem() { return *iface_.problem; }
    BRIDGERESULTS& results() { return *iface_.results; }
    Problem& p() { return p_; }
    int entry_rc() const { return entry_rc_; }
    // While false the objective does not store f (as outside a run).
    bool running = true;
    int value_calls = 0, gradient_calls = 0, hessian_calls = 0, exact_hessian_calls = 0;
    // Install the Hessian callback when the problem has a Hessian.
    bool use_hessian_callback = true;

    // Fills the options as the procedure does before prepare.
    void describe() {
        BRIDGEOPTIONS& o = options();
        o.n = p_.n;
        o.parameters = p_.x.data();
        o.procstate = this;
        o.problem_set = 1;
        if (!p_.lower.empty()) {
            o.bounds_present = 1;
            o.lower = p_.lower.data();
            o.upper = p_.upper.data();
        }
        if (!p_.rows.empty()) {
            o.lincon_present = 1;
            o.lincon_rows = static_cast<int32_t>(p_.rows.size());
            o.lincon_eq_rows = p_.meq;
            iface_.callbacks->linear_constraint_row = &Harness::row_cb;
        }
        if (p_.nl_rows > 0) {
            o.nlcon_present = 1;
            o.nlcon_rows = p_.nl_rows;
            o.nlcon_eq_rows = p_.nl_meq;
            iface_.callbacks->constraint_values = &Harness::nl_values_cb;
            iface_.callbacks->constraint_jacobian = &Harness::nl_jacobian_cb;
        }
        iface_.callbacks->objective = &Harness::value_cb;
        iface_.callbacks->objective_gradient = &Harness::gradient_cb;
        if (p_.hess && use_hessian_callback) {
            iface_.callbacks->objective_hessian = &Harness::hessian_cb;
            iface_.callbacks->objective_hessian2 = &Harness::hessian_cb;
        }
        if (p_.exact_hess) iface_.callbacks->objective_exact_hessian = &Harness::exact_hessian_cb;
    }
    int32_t prepare() {
        TrapScope traps;
        return iface_.funcs->prepare(&iface_);
    }
    int32_t run() {
        TrapScope traps;
        running = true;
        const int32_t s = iface_.funcs->run(&iface_);
        running = false;
        return s;
    }
    int32_t apply_nloptions(STMTNODE* node) {
        TrapScope traps;
        return iface_.funcs->apply_nloptions(&iface_, iface_.options, node);
    }
    int32_t compute(int32_t request) {
        TrapScope traps;
        iface_.problem->request = request;
        return iface_.funcs->compute(&iface_);
    }
    // describe + technique + prepare + run; EXPECTs that prepare succeeds.
    int32_t solve(int32_t technique) {
        describe();
        options().technique = technique;
        const int32_t rc = prepare();
        EXPECT_EQ(rc, BRIDGE_OK) << bridge_error_name(rc) << ": " << results().error.text;
        if (rc != BRIDGE_OK) return rc;
        return run();
    }

  private:
    static Harness* self(BRIDGEIFACE* iface) {
        return static_cast<Harness*>(iface->options->procstate);
    }
    static void store_value(BRIDGEIFACE* iface, double f) {
        if (!self(iface)->running) return;
        iface->problem->ctx.value = f;
        iface->problem->ctx.value2 = f;
    }
    static Vec gradient_of(Harness* h) {
        if (h->p_.grad) return h->p_.grad(h->p_.x);
        Vec g(h->p_.n), x = h->p_.x;
        for (int i = 0; i < h->p_.n; ++i) {
            const double step = 1e-6 * std::fmax(1.0, std::fabs(x[i]));
            Vec a = x, b = x;
            a[i] += step;
            b[i] -= step;
            const double fa = h->p_.f(a), fb = h->p_.f(b);
            if (is_special(fa) || is_special(fb)) return Vec(h->p_.n, missing_value());
            g[i] = (fa - fb) / (2 * step);
        }
        return g;
    }
    static int32_t value_cb(BRIDGEIFACE* iface) {
        Harness* h = self(iface);
        ++h->value_calls;
        store_value(iface, h->p_.f(h->p_.x));
        return 0;
    }
    static int32_t gradient_cb(BRIDGEIFACE* iface) {
        Harness* h = self(iface);
        ++h->gradient_calls;
        const double f = h->p_.f(h->p_.x);
        store_value(iface, f);
        Vec g = is_special(f) ? Vec(h->p_.n, missing_value()) : gradient_of(h);
        for (int i = 0; i < h->p_.n; ++i) iface->problem->ctx.gradient[i] = g[i];
        return 0;
    }
    static int32_t hessian_cb(BRIDGEIFACE* iface) {
        Harness* h = self(iface);
        ++h->hessian_calls;
        return matrix_cb(iface, h->p_.hess);
    }
    static int32_t exact_hessian_cb(BRIDGEIFACE* iface) {
        Harness* h = self(iface);
        ++h->exact_hessian_calls;
        return matrix_cb(iface, h->p_.exact_hess);
    }
    static int32_t matrix_cb(BRIDGEIFACE* iface, const std::function<Vec(const Vec&)>& hess) {
        Harness* h = self(iface);
        gradient_cb(iface);
        --h->gradient_calls;
        const int n = h->p_.n;
        const bool missing = is_special(h->p_.f(h->p_.x));
        const Vec m = missing ? Vec() : hess(h->p_.x);
        int k = 0;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j <= i; ++j)
                iface->problem->result.matrix[k++] = missing ? missing_value() : m[i * n + j];
        }
        return 0;
    }
    static int32_t row_cb(BRIDGEIFACE* iface, int32_t row, double* coef, double* rhs) {
        Harness* h = self(iface);
        for (int j = 0; j < h->p_.n; ++j) coef[j] = h->p_.rows[row][j];
        *rhs = h->p_.rhs[row];
        return 0;
    }

    static int32_t nl_values_cb(BRIDGEIFACE* iface) {
        Harness* h = self(iface);
        const Vec c = h->p_.nl(h->p_.x);
        for (int i = 0; i < h->p_.nl_rows; ++i) iface->problem->results.nlc_values[i] = c[i];
        return 0;
    }
    static int32_t nl_jacobian_cb(BRIDGEIFACE* iface) {
        Harness* h = self(iface);
        const int n = h->p_.n, m = h->p_.nl_rows;
        double* jac = iface->problem->results.nlc_jacobian;
        if (h->p_.nl_jacobian) {
            const Vec j = h->p_.nl_jacobian(h->p_.x);
            for (int k = 0; k < m * n; ++k) jac[k] = j[k];
            return 0;
        }
        for (int v = 0; v < n; ++v) {
            const double step = 1e-6 * std::fmax(1.0, std::fabs(h->p_.x[v]));
            Vec a = h->p_.x, b = h->p_.x;
            a[v] += step;
            b[v] -= step;
            const Vec ca = h->p_.nl(a), cb = h->p_.nl(b);
            for (int i = 0; i < m; ++i) jac[i * n + v] = (ca[i] - cb[i]) / (2 * step);
        }
        return 0;
    }

    Problem p_;
    BRIDGEIFACE iface_;
    int entry_rc_ = 0;
};

}  // namespace pelox::bridge::test
