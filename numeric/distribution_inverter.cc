// Bracketing and secant search for quantiles on the logit scale.
#include "numeric/distribution_inverter.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "numeric/elementary.h"
#include "numeric/machine_constants.h"

namespace pelox::numeric {

// Finds the x at which a caller-supplied distribution function reaches a target value. The search
// first moves geometrically from a start point until the value crosses the target, then takes
// secant steps along the logit of the lower-tail probability. The state shared with the two
// callbacks lives in the caller's record. The target is read from the value slot before the
// evaluator reuses that slot, and the start callback must set the start point and both factors
// before bracketing begins.
const char* invert_status_name(int code) {
    switch (code) {
        case kInvertSolved:
            return "solved";
        case kInvertNoSolution:
            return "no solution within the limits";
        case kInvertUnusableStart:
            return "unusable start";
        default:
            return "unknown";
    }
}

namespace {

constexpr double kMinTolerance = kSqrtUnitRoundoff;
constexpr int kMaxBracketSteps = 70;
constexpr int kMaxSecantSteps = 70;
constexpr double kMaxLogStep = 5.0;

// Logit of the lower-tail probability for a value of the given kind; with
// clamping, values at the ends of the range give large finite logits.
double logit_of(int kind, double v, bool clamp) {
    switch (kind) {
        case kInvertProbability:
            // Clamping keeps a computed P of exactly 0 or 1 from giving an infinite logit, which
            // would ruin the secant slope; the upper end stops near ln(0.999999999/1e-9) = 20.7.
            if (clamp) v = std::fmin(std::fmax(v, kUnitRoundoff), 0.999999999);
            return std::log(v / (1.0 - v));
        case kInvertLogP:
            if (clamp) v = std::fmin(v, -kMachineEpsilon);
            return v - std::log(-compute_expm1(v));
        default:
            if (clamp) v = std::fmin(v, -kMachineEpsilon);
            // With v = ln Q, -expm1(v) is P, so this is ln P - ln Q; Q = 0.5 gives -0.693 + 0.693
            // = 0.
            return std::log(-compute_expm1(v)) - v;
    }
}

bool is_missing_pattern(double v) { return (std::bit_cast<uint64_t>(v) >> 48) == 0xFFFF; }

struct Point {
    double x, value, logit;
};

class Search {
  public:
    explicit Search(InvertRec* r) : r_(r) {}
    int run();

  private:
    // Evaluates at x; false when the evaluator failed.
    bool evaluate(double x, Point* p) {
        r_->trial_x = x;
        if (r_->evaluate(r_) != 0) return false;
        // The evaluator has just overwritten the slot that held the target, so run must save the
        // target before the first evaluation.
        const double v = *r_->value_slot;
        r_->current_value = v;
        r_->current_logit = logit_of(r_->kind, v, true);
        *p = {x, v, r_->current_logit};
        return true;
    }
    bool meets_tolerance(const Point& p) const {
        // P is judged relative to its target: 0.05 with tolerance 1e-7 accepts errors below 5e-9.
        // The log kinds are judged on the logit, absolutely while |target_logit| is below 1 and
        // relatively above.
        if (r_->kind == kInvertProbability)
            return std::fabs(p.value - r_->target) < std::fabs(r_->target) * r_->tolerance;
        return std::fabs(p.logit - r_->target_logit) <
               std::fmax(1.0, std::fabs(r_->target_logit)) * r_->tolerance;
    }
    // The lower-tail probability at p is below the target.
    bool below_target(const Point& p) const {
        // ln Q falls as P rises, so the comparison turns round for that kind.
        return r_->kind == kInvertLogQ ? p.value > r_->target : p.value < r_->target;
    }
    int solved(double x) {
        r_->trial_x = x;
        r_->status = kInvertSolved;
        r_->converged = true;
        return 0;
    }
    int failed(int status) {
        r_->status = status;
        return 1;
    }
    void file(const Point& p) {
        if (below_target(p)) {
            r_->x_below = p.x;
            r_->value_below = p.value;
            r_->logit_below = p.logit;
        } else {
            r_->x_above = p.x;
            r_->value_above = p.value;
            r_->logit_above = p.logit;
        }
    }

    InvertRec* r_;
};

int Search::run() {
    InvertRec* r = r_;
    if (r->value_slot == nullptr) return 1;
    r->converged = false;
    r->target = *r->value_slot;
    if (r->kind < kInvertProbability || r->kind > kInvertLogQ) return 1;
    if (r->tolerance < kMinTolerance) r->tolerance = kMinTolerance;
    if (r->start(r) != 0) return 1;
    if (r->mode == kInvertSecantX) {
        // Search downward when even x = 0 lies above the target.
        Point zero;
        if (!evaluate(0.0, &zero)) return 1;
        if (!below_target(zero) && zero.value != r->target) {
            // The root is negative, so the factors swap along with the sign: start 1 with factors
            // 2 and 0.5 becomes -1 with 0.5 and 2, and moving down then visits -2, -4 and so on.
            r->start_x = -r->start_x;
            const double w = r->widen_factor;
            r->widen_factor = r->narrow_factor;
            r->narrow_factor = w;
        }
    }
    if (is_missing_pattern(r->target) || std::isnan(r->target) || r->lower_bound > r->start_x) {
        return failed(kInvertUnusableStart);
    }
    // Left unclamped on purpose of the next test: a target P of 0 or 1 gives an infinite logit and
    // is refused, as no finite x need reach it.
    r->target_logit = logit_of(r->kind, r->target, false);
    if (!std::isfinite(r->target_logit)) return failed(kInvertNoSolution);

    Point cur;
    r->x_above = r->start_x;
    if (!evaluate(r->start_x, &cur)) return 1;
    if (meets_tolerance(cur)) return solved(cur.x);
    // An exact hit can still fail the logit test, because the evaluated logit is clamped and the
    // target's is not.
    if (cur.value == r->target) return solved(cur.x);

    // Bracket: move geometrically until the value crosses the target.
    const bool go_up = below_target(cur);
    Point prev = cur;
    bool crossed = false;
    for (int step = 0; step < kMaxBracketSteps && !crossed; ++step) {
        prev = cur;
        const double x = cur.x * (go_up ? r->widen_factor : r->narrow_factor);
        if (!evaluate(x, &cur)) return 1;
        if (meets_tolerance(cur)) return solved(cur.x);
        // Equality needs its own test: when moving down, a value equal to the target does not
        // count as below it, so the side would seem unchanged.
        crossed = below_target(cur) != go_up || cur.value == r->target;
    }
    if (!crossed) return failed(kInvertNoSolution);
    file(prev);
    file(cur);
    const double T = r->target_logit;
    for (const Point& p : {prev, cur}) {
        if (std::fabs(p.logit - T) < std::fabs(T) * r->tolerance) return solved(p.x);
    }

    // Secant steps through the last two points.
    Point p1 = prev, p2 = cur;
    for (int step = 0;; ++step) {
        // Equal logits, as on a flat stretch or where both are clamped, would make the secant
        // divide by zero.
        if (p1.logit == p2.logit) {
            if (std::fabs(p2.logit - T) < std::fabs(T) * r->tolerance) return solved(p2.x);
            return failed(kInvertNoSolution);
        }
        double h, x;
        if (r->mode == kInvertSecantLogX) {
            // Interpolates in ln x from the older point p1: x = 1 and 4 with logits -1 and 1 and T
            // = 0 give h = 1.386/2 = 0.693, so x = 2.
            h = std::fmin(kMaxLogStep,
                          std::log(p2.x / p1.x) * (T - p1.logit) / (p2.logit - p1.logit));
            x = p1.x * std::exp(h);
        } else {
            h = (p2.x - p1.x) * (T - p1.logit) / (p2.logit - p1.logit);
            x = p1.x + h;
        }
        if (std::fabs(x) * r->tolerance > std::fabs(h) ||
            std::fmax(std::fabs(T), std::fabs(p2.logit)) * r->value_tolerance >
                std::fabs(T - p2.logit)) {
            // This x is returned without being evaluated, so the value slot still holds the value
            // of an earlier point.
            return solved(x);
        }
        // Checked after the stopping test, so the 70th evaluated point can still end the search
        // successfully.
        if (step == kMaxSecantSteps) return failed(kInvertNoSolution);
        Point p;
        if (!evaluate(x, &p)) return 1;
        if (meets_tolerance(p)) return solved(p.x);
        if (p.value == r->target) {
            r->x_below = r->x_above = p.x;
            return solved(p.x);
        }
        file(p);
        // The last two points are kept whichever side they lie on, so the pair need not enclose
        // the root.
        p1 = p2;
        p2 = p;
    }
}

}  // namespace

int invert_distribution(InvertRec* r) { return Search(r).run(); }

}  // namespace pelox::numeric
