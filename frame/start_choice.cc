// The choice between FIML's two sets of start values by the fits they lead
// to.
#include "frame/start_choice.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/host/host_bindings.h"
#include "estimate/estimate_phase.h"
#include "frame/fault_context.h"
#include "frame/initial_estimates_run.h"
#include "host/message_numbers.h"
#include "proc_options.h"

using pelox::core::host_emit_message;
using pelox::core::host_get_message_text;
using pelox::estimate::run_trial_fit;
using pelox::estimate::TrialFit;
using pelox::start::StartRequest;

namespace pelox::frame {

namespace {

// Two fits end at one minimum where their values differ by less than this.
// The value is -2 ln L / N as the step reports it, so a difference of two
// values of one data set is free of the data's units; this one is a
// chi-square of 1e-7 N, well below what sets two minima apart and well
// above the convergence tests' reach.
constexpr double kSameMinimum = 1e-7;
// The note speaks of another minimum only where -2 ln L differs by more
// than this: a chi-square of a thousandth sets no two minima apart for a
// reader, while the stop tests of the secant techniques leave two fits of
// one minimum up to some 1e-4 apart in -2 ln L on models of a few dozen
// parameters (and whether they do depends on the path, so on the units).
constexpr double kDistinctMinimumChiSquare = 1e-3;

// One set of start values: the rule it follows, its values and where the
// fit from it ended.
struct Candidate {
    StartRule rule;
    std::vector<double> start;
    TrialFit fit;
    // Every parameter has a start value that the programming statements
    // take without fault.
    bool usable = false;
};

// How a trial fit ended, best first.
enum class TrialEnd { admissible, converged, failed, not_evaluable };

TrialEnd trial_end(const TrialFit& fit) {
    if (fit.admissible) return TrialEnd::admissible;
    if (fit.converged) return TrialEnd::converged;
    return fit.evaluable ? TrialEnd::failed : TrialEnd::not_evaluable;
}

// Whether the fit from a ends better than the one from b: a better kind of
// end, or of two converged ends alike the lower minimum.
bool ends_better(const Candidate& a, const Candidate& b) {
    const TrialEnd ea = trial_end(a.fit), eb = trial_end(b.fit);
    if (ea != eb) return ea < eb;
    return (ea == TrialEnd::admissible || ea == TrialEnd::converged) &&
           std::isless(a.fit.value, b.fit.value - kSameMinimum);
}

// Whether the objective at a's start values is below that at b's (one at
// which it can be evaluated before one at which it cannot).
bool starts_lower(const Candidate& a, const Candidate& b) {
    if (a.fit.evaluable != b.fit.evaluable) return a.fit.evaluable;
    return std::isless(a.fit.start_value, b.fit.start_value);
}

// A catalogue text with its arguments filled in.
template <class... A>
std::string catalogue_text(int number, const A&... args) {
    char buffer[512];
    const int n = host_get_message_text(msg::kCatalogue, number, buffer,
                                        static_cast<int>(sizeof buffer) - 1, args...);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::string rule_text(StartRule rule) {
    return catalogue_text(rule == START_RULE_ORDINARY ? msg::kTextOrdinaryStarts
                                                      : msg::kTextAvailableCaseStarts);
}

// A difference of -2 ln L as the note shows it: to four digits, which set
// two minima apart (the optimizer's digits beyond say nothing of them).
double shown_difference(double difference) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", difference);
    return std::strtod(text, nullptr);
}

// What the note says of the fit not taken; empty where it ended where the
// one taken did.
std::string other_end_text(const PROCSTATE* ps, const Candidate& taken, const Candidate& other) {
    const TrialEnd end = trial_end(other.fit);
    if (end == TrialEnd::failed || end == TrialEnd::not_evaluable)
        return catalogue_text(msg::kTextTrialNotConverged);
    // A difference of -2 ln L is the sample size times that of the values.
    const double exact = (other.fit.value - taken.fit.value) * ps->sample_multiplier;
    const double difference = shown_difference(exact);
    const bool apart =
        !std::islessequal(std::fabs(other.fit.value - taken.fit.value), kSameMinimum) &&
        !std::islessequal(std::fabs(exact), kDistinctMinimumChiSquare);
    if (end == TrialEnd::admissible || trial_end(taken.fit) == TrialEnd::converged)
        return apart ? catalogue_text(msg::kTextTrialHigher, difference) : std::string();
    return std::isless(difference, 0.0)
               ? catalogue_text(msg::kTextTrialInadmissibleLower, -difference)
               : catalogue_text(msg::kTextTrialInadmissibleHigher, difference);
}

void note_choice(const PROCSTATE* ps, const Candidate& taken, const Candidate& other) {
    const std::string from = rule_text(taken.rule);
    if (!taken.fit.converged) {
        host_emit_message(msg::kCatalogue, msg::kStartsTriedNeitherConverged, from);
        return;
    }
    const std::string end = other_end_text(ps, taken, other);
    if (end.empty()) return;
    host_emit_message(msg::kCatalogue, msg::kStartsTried, from, rule_text(other.rule), end);
}

// A quiet fit from the candidate's start values.
TrialFit trial_from(PROCSTATE* ps, const std::vector<double>& start) {
    std::copy(start.begin(), start.end(), ps->parm_values);
    FaultContext fault(ps, FaultPhase::estimation);
    return fault.run([&] { return run_trial_fit(ps); });
}

}  // namespace

void run_start_values(PROCSTATE* ps, StartRequest request) {
    if (!start_rule_matters(ps) || ps->seed != 0 || ps->parm_count <= 0) {
        run_initial_estimates(ps, request);
        return;
    }
    const std::vector<double> given(ps->parm_values, ps->parm_values + ps->parm_count);
    auto restore_given = [&] { std::copy(given.begin(), given.end(), ps->parm_values); };
    StartRequest quiet = request;
    quiet.report_methods = false;
    quiet.quiet = true;
    Candidate candidates[2] = {{START_RULE_AVAILABLE_CASES, {}, {}}, {START_RULE_ORDINARY, {}, {}}};
    for (Candidate& c : candidates) {
        restore_given();
        c.usable = run_initial_estimates(ps, quiet, c.rule);
        c.start.assign(ps->parm_values, ps->parm_values + ps->parm_count);
    }
    // Where one set is unusable the step starts from the other; where
    // neither is, from the available-case one, whose fault it reports.
    if (!candidates[0].usable || !candidates[1].usable ||
        candidates[0].start == candidates[1].start) {
        const bool ordinary_alone = candidates[1].usable && !candidates[0].usable;
        restore_given();
        run_initial_estimates(ps, request,
                              ordinary_alone ? START_RULE_ORDINARY : START_RULE_AVAILABLE_CASES);
        return;
    }
    for (Candidate& c : candidates) c.fit = trial_from(ps, c.start);
    const bool second_first = starts_lower(candidates[1], candidates[0]);
    const Candidate& first = candidates[second_first ? 1 : 0];
    const Candidate& second = candidates[second_first ? 0 : 1];
    const Candidate& taken = ends_better(second, first) ? second : first;
    const Candidate& other = &taken == &first ? second : first;
    // The trials leave their status behind; the step's fit sets its own.
    set_run_failed(ps->options, false);
    restore_given();
    run_initial_estimates(ps, request, taken.rule);
    note_choice(ps, taken, other);
}

}  // namespace pelox::frame
