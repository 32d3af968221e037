// One optimization run: the feasible start, the iteration of the technique in
// effect with its working set, and the results record.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/active_set.h"
#include "bridge/bridge_state.h"
#include "bridge/convergence.h"
#include "bridge/flat_direction.h"
#include "bridge/intercept_profile.h"
#include "bridge/objective.h"
#include "bridge/problem_units.h"
#include "bridge/scaling.h"
#include "bridge/stop_check.h"
#include "bridge/technique.h"

namespace pelox::bridge {

// A run and what it carries from step to step: the objective, the problem in
// the data's units, the working sets, the technique, the scaled problem, the
// current iterate and the flags that say what has been done at the current
// point.  Its start and end are in run.cc, the iteration in iteration.cc.
class RunState {
  public:
    // The state is reset for the run (begin_run) before it is constructed.
    RunState(BRIDGEIFACE* iface, BridgeState& st);
    RunState(const RunState&) = delete;
    RunState& operator=(const RunState&) = delete;

    // From the start values to the results record; the run status.
    int32_t run();

  private:
    // What the iteration does after one of its steps.
    enum class Flow {
        Proceed,  // on to the next step of this pass
        Again,    // a new pass, at the point reached (a new one or the same)
        Stop,     // the run ends (status_ and term_ say how)
    };

    // What one pass knows of the current point; `at` points into it.
    struct Pass {
        explicit Pass(MatrixXd& kept_hz) : hz(kept_hz) {}
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

        VectorXd gz;   // reduced gradient
        MatrixXd& hz;  // reduced matrix of the technique (empty without one): the run's hz_
        double max_gz = 0.0;
        ConvergenceInput in;
        int32_t met = TERM_NONE;  // the convergence test passed, if any
        StopPoint at;
    };

    // The start (run.cc).
    int32_t evaluate_only();
    bool feasible_start(VectorXd* x);
    void choose_technique();
    bool evaluate_start(const VectorXd& x);
    bool centre_start();
    enum class ProfileStart { Taken, NotTaken, Failed };
    ProfileStart profile_start(std::vector<uint8_t> intercepts);
    void scale_start();
    void report_start();
    int32_t end_at_start(int32_t status, const WorkingSet* ws);
    int32_t run_nonlinear_rows();
    int32_t run_simplex_search();
    int32_t simplex_run(const Settings& limits, int32_t* term);
    bool limits_left(Settings* left) const;
    bool simplex_stop_stands(int32_t term, BoundedStep* onto);
    void step_onto_constraints(const BoundedStep& onto);
    const double* bound_sizes() const;
    void settle_on_bounds();

    // The iteration (iteration.cc).
    void iterate();
    Flow pass();
    void test_convergence(Pass& p);
    bool renew_secant_matrix_here(const Pass& p);
    bool drop_constraint(const Pass& p);
    bool holds_constraint_to_release();
    Flow judge_met_test(Pass& p);
    StopVerdict judge(Pass& p, int32_t code);
    void earlier_decrease(StopPoint* at) const;
    bool far_from_data_scale(const StopPoint& at);
    bool flat_beyond_data_scale(const StopPoint& at, MatrixXd* hz);
    bool move_along_valley();
    bool gradient_within_rounding(const StopPoint& at);
    double origin_distance();
    TechniqueCurvature technique_curvature() const;
    bool refit_scaling();
    void finishing_step(const Pass& p);
    bool ends_before_step();
    Flow take_step(Pass& p);
    Flow after_stalled_step(Pass& p);
    StopVerdict judge_stalled_point(Pass& p);
    void step_taken(const StepResult& step, double f_before, const VectorXd& x_before);

    // The end (run.cc).
    int32_t finish();
    // A line of the iteration history at cur_, in the procedure's units
    // (f_prev in the run's).
    void record(int iter, double f_prev, int active, double max_grad, double step_param,
                double ratio);
    // The largest projected gradient at cur_ in the procedure's units, and
    // in the data's (that of u).
    double reported_max_gradient();
    double unit_max_gradient();
    // cur_ in the procedure's parameters, whatever terms it is in now.
    Iterate procedure_iterate();
    // The working set of the procedure's parameters taken over from `ws`
    // (one of the run's terms): what the results speak of.
    const WorkingSet* procedure_working_set(const WorkingSet& ws);

    BRIDGEIFACE* iface_;
    BridgeState& st_;
    const Settings& set_;
    const int n_;
    Objective obj_;
    std::chrono::steady_clock::time_point t0_;
    // The problem in the data's units (problem_units.h): every technique
    // moves u = theta / d or parameters scaled from u (sp_), and sees F / v;
    // the bounds and rows in u.  cur_ is in u once in_units_ is set.  The
    // intercepts are seen at the data's centre from the start values on
    // (centre_start).
    ProblemUnits units_;
    // Where the data's origin lies far from its centre, the intercepts are
    // profiled instead (intercept_profile.h): the objective's points are
    // then in the profile's terms between u and the scaling.
    std::optional<InterceptProfile> profile_;
    UnitConstraints ucons_;
    bool in_units_ = false;
    const double* lower_ = nullptr;
    const double* upper_ = nullptr;
    // LCEPSILON= given is a distance in the procedure's parameters: the
    // sizes 1 / d of a bound's range in u (empty when d is 1).
    VectorXd given_range_sizes_;
    // The working set in u (the feasible start, NLopt's end point); the
    // iteration's own is sp_->ws.  The same constraints in the procedure's
    // parameters, which the results and the history speak of.
    std::optional<WorkingSet> ws_;
    std::optional<WorkingSet> procedure_ws_;

    std::unique_ptr<Technique> tech_;
    // NMSIMP has no technique object: NLopt iterates and only values count.
    bool simplex_ = false;
    bool nonlinear_ = false;
    bool first_order_ = false;
    // The Newton techniques take the exact Hessian, where there is one, once
    // they are near the minimum (exact_hessian.h).
    bool exact_available_ = false;
    // The quasi-Newton matrix starts as the identity, or from the callbacks'
    // Hessian beyond kExactCurvatureMaxParameters (start_secant_matrix);
    // conjugate gradients keep no matrix at all (O(n) memory).
    bool secant_start_ = false;
    // That matrix has been taken anew after the first step
    // (renew_secant_matrix).
    bool secant_renewed_ = false;

    // The iterative techniques move parameters scaled from u by their
    // curvature; NLopt's runs move u.  After scale_start `cur_` is in the
    // terms of sp_->scaling.
    std::unique_ptr<ScaledProblem> sp_;
    Iterate cur_;

    // The reduced matrix of each pass and the factor of its Newton
    // decrement, of order n at every pass: kept for the run, so that their
    // storage is taken once rather than at every iteration.
    MatrixXd hz_;
    Eigen::LLT<MatrixXd> decrement_llt_;

    Convergence conv_;
    int iter_ = 0;
    double f_prev_ = 0.0;
    VectorXd x_prev_;
    bool step_measured_ = false;
    int32_t status_ = BRIDGE_RUN_CONVERGED;
    int32_t term_ = TERM_NONE;
    // The last test met and not taken as convergence, and what the stop
    // last refused for a decrease left for the next (StopPoint).
    RefusedStop refused_;
    double refused_decrease_ = 0.0;
    double refused_f_ = 0.0;
    bool refused_crawl_ = false;
    // The decrease the technique's matrix predicted at the last few
    // iterations, beside f there (earlier_decrease).
    struct RecentPoint {
        int iteration = 0;
        double f = 0.0;
        double predicted = 0.0;
    };
    static constexpr size_t kRecentPoints = 16;
    std::vector<RecentPoint> recent_;
    // The technique found no step from the current point.
    bool stalled_ = false;
    // A constraint left at this point may not be left again before a step.
    bool dropped_here_ = false;
    // The curvature was differenced at this point (first-order techniques
    // may do so again only after a step).
    bool curvature_here_ = false;
    // The finishing Newton step on the exact Hessian has been taken.
    bool polished_ = false;
    // The true curvature showed a direction of descent at this point.
    bool saddle_here_ = false;
    // A stop was refused here for want of a positive definite curvature.
    bool unfounded_here_ = false;
    // The lower point of a flat valley found at the stop last refused.
    ValleyProbe valley_;
    // The test met here whose stop waits for a step on the true curvature
    // (a Recheck), TERM_NONE when none does.
    int32_t rechecked_here_ = TERM_NONE;
    // The scaling was refitted at this point, and how often in the run.
    bool refitted_here_ = false;
    int refits_ = 0;
    // The diagonal of the true curvature, when it was differenced at the
    // current point.
    VectorXd true_diagonal_;
};

// Clears what a former run left in the state, before a RunState is made.
void begin_run(BridgeState& st);

// Fills the results and the problem's result record from the final iterate
// and working set.  status is the run status, termination the criterion.
void fill_results(BridgeState& st, const WorkingSet* ws, const Iterate& cur, int32_t status,
                  int32_t termination, int iterations);

// Records the nonlinear rows of a run handed to SLSQP in the results record
// (after fill_results): their values, the active constraints and their
// multipliers, and the bounds active at the solution.
void report_nonlinear(BridgeState& st);

}  // namespace pelox::bridge
