// The floating-point environment of the optimizer's own arithmetic.
//
// The procedure runs with the invalid, zero-divide and overflow traps
// unmasked, so that a fault in its formulas stops the step with a message
// that names it.  In the optimizer's arithmetic an infinity is an outcome,
// not a fault: a variance started at 1e-150 has a curvature of 1e300, and a
// trust-region step, a secant update or a Newton decrement formed from it
// overflows.  That arithmetic therefore runs with every trap masked and
// tests what it forms (all_numbers, fp_guard.h), as it does in a step run
// with traps off, and a step that cannot be formed fails the run as one
// that finds no progress does; each call back into the procedure runs in
// the procedure's own environment again.
#pragma once

#include <cfenv>
#include <utility>

namespace pelox::bridge {

// While alive, every trap is masked for the optimizer; afterwards the
// procedure's environment (its traps and its flags) is back.  Scopes nest:
// an inner one leaves the outermost in charge.
class OptimizerArithmetic {
  public:
    OptimizerArithmetic();
    ~OptimizerArithmetic();
    OptimizerArithmetic(const OptimizerArithmetic&) = delete;
    OptimizerArithmetic& operator=(const OptimizerArithmetic&) = delete;

  private:
    friend class ProcedureArithmetic;
    fenv_t procedure_;
    bool owner_ = false;
};

// Around a call into the procedure (its objective, constraints and checks):
// inside an OptimizerArithmetic scope, the procedure's environment while
// alive, and the optimizer's masked one after, with the flags the call
// raised cleared.  Outside one, or nested in another, it changes nothing.
class ProcedureArithmetic {
  public:
    ProcedureArithmetic();
    ~ProcedureArithmetic();
    ProcedureArithmetic(const ProcedureArithmetic&) = delete;
    ProcedureArithmetic& operator=(const ProcedureArithmetic&) = delete;

  private:
    fenv_t optimizer_;
    bool switched_ = false;
};

// A callback of the procedure, fn(args...), in the procedure's environment.
template <class Fn, class... Args>
auto in_procedure(Fn fn, Args&&... args) {
    const ProcedureArithmetic env;
    return fn(std::forward<Args>(args)...);
}

}  // namespace pelox::bridge
