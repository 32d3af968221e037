// Convergence tests.  Every relative test is written as a product so that a
// zero denominator needs no guard and no division can overflow.
//   ABSTOL   f <= ABSCONV
//   ABSFTOL  |f_prev - f| <= ABSFCONV
//   ABSGTOL  max |projected gradient| <= ABSGCONV
//   ABSXTOL  |x - x_prev| <= ABSXCONV
//   FTOL     |f_prev - f| <= FCONV max(|f_prev|, FSIZE)
//   GTOL     g'H^-1 g <= GCONV max(|f|, FSIZE)       (projected quantities)
//   XTOL     max |x_i - x_prev,i| <= XCONV max(|x_i|, |x_prev,i|, XSIZE)
//   FTOL2    g'H^-1 g / 2 <= FCONV2                  (predicted reduction)
//   GTOL2    max |g_i| <= GCONV2 sqrt(max(|f|, FSIZE) max H_ii)
#include "bridge/convergence.h"

#include <cmath>

namespace pelox::bridge {

void Convergence::reset() {
    for (int& c : counts_) c = 0;
}

bool Convergence::counted(int code, bool met, int successive) {
    counts_[code] = met ? counts_[code] + 1 : 0;
    return met && counts_[code] >= (successive > 0 ? successive : 1);
}

int32_t Convergence::check(const ConvergenceInput& in) {
    int32_t code = TERM_NONE;
    auto note = [&](int32_t c, bool hit) {
        if (hit && code == TERM_NONE) code = c;
    };
    const double fabsf_ = std::fabs(in.f);
    const double fscale = std::fmax(fabsf_, s_.fsize);

    if (s_.absconv_on) note(TERM_ABSTOL, in.f <= s_.absconv);

    const bool step = in.step_measured && in.x != nullptr && in.x_prev != nullptr;
    const double df = step ? std::fabs(in.f_prev - in.f) : 0.0;
    double dx_norm = 0.0;
    bool xtol_met = step && s_.xconv.tol > 0.0;
    if (step) {
        dx_norm = (*in.x - *in.x_prev).norm();
        for (int i = 0; i < in.x->size() && xtol_met; ++i) {
            const double d = std::fabs((*in.x)[i] - (*in.x_prev)[i]);
            const double scale =
                std::fmax(std::fmax(std::fabs((*in.x)[i]), std::fabs((*in.x_prev)[i])), s_.xsize);
            if (d > s_.xconv.tol * scale) xtol_met = false;
        }
    }

    note(TERM_ABSFTOL, counted(TERM_ABSFTOL, step && s_.absfconv.tol > 0.0 && df <= s_.absfconv.tol,
                               s_.absfconv.successive));
    note(TERM_ABSGTOL, counted(TERM_ABSGTOL, s_.absgconv.tol > 0.0 && in.max_gz <= s_.absgconv.tol,
                               s_.absgconv.successive));
    note(TERM_ABSXTOL,
         counted(TERM_ABSXTOL, step && s_.absxconv.tol > 0.0 && dx_norm <= s_.absxconv.tol,
                 s_.absxconv.successive));
    note(TERM_FTOL, counted(TERM_FTOL,
                            step && s_.fconv.tol > 0.0 &&
                                df <= s_.fconv.tol * std::fmax(std::fabs(in.f_prev), s_.fsize),
                            s_.fconv.successive));
    note(TERM_GTOL,
         counted(TERM_GTOL, in.ghg_known && s_.gconv.tol > 0.0 && in.ghg <= s_.gconv.tol * fscale,
                 s_.gconv.successive));
    note(TERM_XTOL, counted(TERM_XTOL, xtol_met, s_.xconv.successive));
    note(TERM_FTOL2,
         counted(TERM_FTOL2, in.ghg_known && s_.fconv2.tol > 0.0 && 0.5 * in.ghg <= s_.fconv2.tol,
                 s_.fconv2.successive));
    note(TERM_GTOL2,
         counted(TERM_GTOL2,
                 s_.gconv2.tol > 0.0 &&
                     in.max_gz <= s_.gconv2.tol * std::sqrt(fscale * std::fmax(in.max_hdiag, 0.0)),
                 s_.gconv2.successive));

    if (in.iter < s_.miniter) return TERM_NONE;
    if (code != TERM_NONE && in.iter == 0) code += kTermAtStartOffset;
    return code;
}

}  // namespace pelox::bridge
