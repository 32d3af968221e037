// An NLopt run that releases NLopt's memory and puts back the procedure's
// floating-point environment on every exit path.
//
// NLopt's own arithmetic may meet infinities (unbounded parameters), so it
// works in the default environment with every trap masked, and the
// procedure's environment, traps and all, is put back around each callback.
// A floating-point trap or a stop of the step inside the procedure's
// callbacks arrives as a C++ exception; unwinding it through NLopt's C
// frames would skip NLopt's frees (the optimizer object and the work areas
// of its algorithm).  The callbacks therefore run shielded: an exception is
// kept, NLopt is told to stop, and the exception is thrown again once
// nlopt_optimize has returned and released what it allocated.
#pragma once

#include <cfenv>
#include <exception>
#include <utility>

#include "bridge/nlopt_library.h"

namespace pelox::bridge {

class NloptGuard {
  public:
    // Saves the procedure's environment and masks every trap for NLopt.
    NloptGuard(const NloptApi& nl, nlopt_algorithm algorithm, unsigned n) : nl_(nl) {
        std::fegetenv(&procedure_);
        std::fesetenv(FE_DFL_ENV);
        opt_ = nl_.create(algorithm, n);
    }
    ~NloptGuard() {
        if (opt_ != nullptr) nl_.destroy(opt_);
        leave_nlopt();
    }
    NloptGuard(const NloptGuard&) = delete;
    NloptGuard& operator=(const NloptGuard&) = delete;

    // Null when NLopt could not create the object (out of memory).
    nlopt_opt get() const { return opt_; }

    // Runs `body`, the work of a callback, in the procedure's environment.
    // False when an exception left it, or one did in an earlier callback:
    // the callback then gives NLopt a harmless value.
    template <class Body>
    bool shielded(Body&& body) noexcept {
        if (pending_) return false;
        try {
            ProcedureEnvironment env(procedure_);
            std::forward<Body>(body)();
            return true;
        } catch (...) {
            pending_ = std::current_exception();
            nl_.force_stop(opt_);
            return false;
        }
    }

    // nlopt_optimize; afterwards the procedure's environment is back, and an
    // exception kept by a shielded callback is thrown again.
    nlopt_result optimize(double* x, double* f) {
        const nlopt_result rc = nl_.optimize(opt_, x, f);
        leave_nlopt();
        if (pending_) std::rethrow_exception(std::exchange(pending_, nullptr));
        return rc;
    }

  private:
    // The procedure's environment while alive, NLopt's masked one after.
    class ProcedureEnvironment {
      public:
        explicit ProcedureEnvironment(const fenv_t& procedure) {
            std::fegetenv(&masked_);
            std::fesetenv(&procedure);
            std::feclearexcept(FE_ALL_EXCEPT);
        }
        ~ProcedureEnvironment() {
            std::fesetenv(&masked_);
            std::feclearexcept(FE_ALL_EXCEPT);
        }
        ProcedureEnvironment(const ProcedureEnvironment&) = delete;
        ProcedureEnvironment& operator=(const ProcedureEnvironment&) = delete;

      private:
        fenv_t masked_;
    };

    // The flags NLopt raised under its masks must not trap in the procedure.
    void leave_nlopt() {
        if (!inside_) return;
        inside_ = false;
        std::feclearexcept(FE_ALL_EXCEPT);
        std::fesetenv(&procedure_);
        std::feclearexcept(FE_ALL_EXCEPT);
    }

    const NloptApi& nl_;
    fenv_t procedure_;
    bool inside_ = true;
    nlopt_opt opt_ = nullptr;
    std::exception_ptr pending_;
};

}  // namespace pelox::bridge
