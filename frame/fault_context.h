// What the step was doing when a floating-point trap stopped it: while a
// FaultContext is alive, a trap that unwinds through it is reported with the
// phase and the value of largest magnitude in the model (a parameter, with
// its name, or a fixed value, with its place), the likeliest cause of an
// overflow in the model's moments; in the data phase, with the largest
// standard deviation of the group's variables, or the smallest when it lies
// farther from 1.
#pragma once

#include <new>
#include <string>

#include "grouprec.h"
#include "procstate.h"

namespace pelox::frame {

enum class FaultPhase { data_statistics, start_values, estimation };
const char* fault_phase_name(FaultPhase phase);

// The value of largest magnitude among the parameter values (independent
// and computed) and the fixed values of the models' RAM forms, and what it
// is ("parameter b1", "the fixed value of x1 ===> x4").  Missing values are
// passed over; `found` is false when the model holds no value at all.
struct LargestModelValue {
    bool found = false;
    double value = 0.0;
    std::string what;
};
LargestModelValue largest_model_value(const PROCSTATE& ps);

// The largest standard deviation of a group's variables (VAR, then PARTIAL)
// and the variable's name; missing values are passed over, `found` is false
// while the group has none.
LargestModelValue largest_standard_deviation(const GROUPREC& group);
// The smallest positive standard deviation of a group's variables, the same
// way: too small a scale overflows as the reciprocal of its square.
LargestModelValue smallest_standard_deviation(const GROUPREC& group);

class FaultContext {
  public:
    FaultContext(PROCSTATE* ps, FaultPhase phase);
    // The data phase of a group.
    FaultContext(PROCSTATE* ps, const GROUPREC* group);
    ~FaultContext();
    FaultContext(const FaultContext&) = delete;
    FaultContext& operator=(const FaultContext&) = delete;

    // Runs `work` in the context and returns its result.  An allocation
    // that fails inside is no trap: std::bad_alloc passes on unreported, and
    // the step ends as out of memory where it is caught.
    template <class Work>
    auto run(Work&& work) {
        try {
            return work();
        } catch (const std::bad_alloc&) {
            memory_ran_out();
            throw;
        }
    }

  private:
    void report() const;
    void memory_ran_out();

    PROCSTATE* ps_;
    FaultPhase phase_;
    const GROUPREC* group_ = nullptr;
    int exceptions_at_entry_;
};

}  // namespace pelox::frame
