// Completing and checking the PROC options: defaults, conflicts between
// options, the estimation method, robust estimation, print levels and plots.
#pragma once

#include "procstate.h"

namespace pelox::frame {

// The PROC-option steps of the statement processor, in order.  Reads and
// writes the options record (PROC node) and PROCSTATE; raises the return
// code for specification errors and stops the step for fatal ones.
void apply_pattern_and_fitindex_options(PROCSTATE* ps);
void apply_option_defaults(PROCSTATE* ps);
void settle_method_and_analysis(PROCSTATE* ps);
void settle_print_levels(PROCSTATE* ps);
void settle_plot_requests(PROCSTATE* ps);

// The mean-pattern and covariance-pattern requests of the PROC statement.
bool has_mean_pattern(const STMTNODE* proc);
bool has_cov_pattern(const STMTNODE* proc);

// The statement processor's check point: stops the step when the return
// code is above 999.
void check_point(PROCSTATE* ps);

}  // namespace pelox::frame
