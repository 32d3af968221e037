// The chain rule of hyper-dual numbers over n directions.
#include "host/program/hyper_dual.h"

#include "packed_index.h"

namespace pelox::host::program {

HyperDual hd_constant(double v) { return HyperDual{v, {}}; }

HyperDual hd_variable(const DualShape& s, double v, int dir) {
    HyperDual x{v, std::vector<double>(static_cast<size_t>(s.size()), 0.0)};
    x.d[static_cast<size_t>(dir)] = 1;
    return x;
}

// For y = f(a):  grad y = f' grad a;  hess y = f' hess a + f'' grad a grad a'.
HyperDual hd_unary(const DualShape& s, const HyperDual& a, const Partials1& p) {
    HyperDual y{p.f, {}};
    if (a.d.empty()) return y;
    y.d.assign(a.d.size(), 0.0);
    const int n = s.n;
    for (int i = 0; i < n; ++i) y.d[i] = p.d1 * a.d[i];
    if (s.order == 2) {
        const double* ga = a.d.data();
        const double* ha = ga + n;
        double* hy = y.d.data() + n;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j <= i; ++j) {
                const int k = packed_index(i, j);
                hy[k] = p.d1 * ha[k] + p.d2 * ga[i] * ga[j];
            }
        }
    }
    return y;
}

// For y = f(a, b):
//   grad y = fa grad a + fb grad b;
//   hess y = fa hess a + fb hess b + faa ga ga' + fab (ga gb' + gb ga') + fbb gb gb'.
// Terms of an operand without derivative parts are left out, not multiplied by zero.
HyperDual hd_binary(const DualShape& s, const HyperDual& a, const HyperDual& b,
                    const Partials2& p) {
    HyperDual y{p.f, {}};
    const bool da = !a.d.empty();
    const bool db = !b.d.empty();
    if (!da && !db) return y;
    const int n = s.n;
    y.d.assign(static_cast<size_t>(s.size()), 0.0);
    double* gy = y.d.data();
    const double* ga = da ? a.d.data() : nullptr;
    const double* gb = db ? b.d.data() : nullptr;
    for (int i = 0; i < n; ++i) {
        double g = 0;
        if (da) g += p.da * ga[i];
        if (db) g += p.db * gb[i];
        gy[i] = g;
    }
    if (s.order == 2) {
        double* hy = gy + n;
        const double* ha = da ? ga + n : nullptr;
        const double* hb = db ? gb + n : nullptr;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j <= i; ++j) {
                const int k = packed_index(i, j);
                double h = 0;
                if (da) h += p.da * ha[k] + p.daa * ga[i] * ga[j];
                if (db) h += p.db * hb[k] + p.dbb * gb[i] * gb[j];
                if (da && db) h += p.dab * (ga[i] * gb[j] + gb[i] * ga[j]);
                hy[k] = h;
            }
        }
    }
    return y;
}

double hd_gradient(const DualShape& s, const HyperDual& x, int i) {
    if (x.d.empty() || i < 0 || i >= s.n) return 0;
    return x.d[static_cast<size_t>(i)];
}

double hd_hessian(const DualShape& s, const HyperDual& x, int i, int j) {
    if (x.d.empty() || s.order != 2 || i < 0 || j < 0 || i >= s.n || j >= s.n) return 0;
    return x.d[static_cast<size_t>(s.n + packed_index(i, j))];
}

}  // namespace pelox::host::program
