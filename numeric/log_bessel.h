// Logarithm of the modified Bessel function of the first kind, ln I_ν(z),
// for ν ≥ 0 and z ≥ 0, without overflow for large arguments.
#pragma once

namespace pelox::numeric {

// Output mode of BesselRec: the result is ln I_ν(z).
inline constexpr int kBesselLogOutput = 2;

// The question and the work fields of one evaluation.  Callers fill z, order
// and output_mode; the rest is set by compute_log_bessel_i.
struct BesselRec {
    double z = 0;           // argument (input)
    double half_z = 0;      // z/2
    double quarter_z2 = 0;  // (z/2)²
    double order = 0;       // ν (input)
    double fraction = 0;    // ν − trunc(ν)
    double two_over_z = 0;  // 2/z
    double work_order = 0;  // order at which a series or expansion was evaluated
    double high_log = 0;    // ln I at the higher starting order of the recurrence
    double low_log = 0;     // ln I at the lower starting order
    double result = 0;      // ln I_ν(z) (output)
    int integer_order = 0;  // trunc(ν)
    int start_index = 0;    // number of recurrence steps
    int scaled = 0;         // 1 when the large-argument expansion was used
    int output_mode = kBesselLogOutput;
    int not_converged = 0;  // 1 when a series ran out of terms
};

// ln I_ν(z) into r->result, by one of: the power series (z < 2 or
// (z/2)² < ν + 1); backward recurrence (Miller's algorithm) started from the
// series (ν ≤ 35, z ≤ 12) or from the uniform asymptotic expansion (ν ≤ 35,
// z > 12); the large-argument expansion (z ≥ 17, ν < 1.348√z); otherwise
// Debye's uniform asymptotic expansion at ν with eleven terms (Abramowitz
// and Stegun 1964, 9.3.9, 9.3.10 and 9.7.1).  Returns 0, or 1 for ν < 0,
// z < 0 or NaN (result −DBL_MAX) and for a series that ran out of terms
// (its best result stored).  z = 0 gives 0 for ν = 0, else −1.3407807929943e154.
int compute_log_bessel_i(BesselRec* r);

}  // namespace pelox::numeric
