// Problem records of a run and their reports.
#include "host/program/run_report.h"

#include "host/program/program_messages.h"
#include "host/program_records.h"

namespace pelox::host::program {

namespace {

// Collects what goes wrong in a run, reduces it to one status and logs it on request. Faults and
// notes are counted without limit, while their records stop at kMaxKept, so totals come from the
// counters and details from the kept records. A report must be cleared before each run, since
// everything else adds to it. Reporting changes nothing and may be repeated, or done in portions.
Msg message_of(Problem p) {
    switch (p) {
        case Problem::DivideByZero:
            return Msg::DivideByZero;
        case Problem::Domain:
            return Msg::DomainError;
        case Problem::NegativeRoot:
            return Msg::NegativeRoot;
        case Problem::LogNotPositive:
            return Msg::LogNotPositive;
        case Problem::OutsideArcRange:
            return Msg::OutsideArcRange;
        case Problem::NegativeBasePower:
            return Msg::NegativeBasePower;
        case Problem::Overflow:
            return Msg::Overflow;
        case Problem::DerivativeFault:
            return Msg::DerivativeFault;
        case Problem::ArithmeticFault:
            return Msg::ArithmeticFault;
        case Problem::MissingInput:
            return Msg::MissingInput;
        case Problem::MissingResult:
            return Msg::MissingResult;
        case Problem::MissingDerivative:
            return Msg::MissingDerivative;
        case Problem::LoopBoundMissing:
            return Msg::LoopBoundMissing;
        case Problem::LoopStepZero:
            return Msg::LoopStepZero;
        case Problem::LoopLimit:
            return Msg::LoopLimit;
        case Problem::NotReady:
            return Msg::NotReady;
        case Problem::BadArguments:
            return Msg::BadRunArguments;
    }
    // Reached only by a value outside the enumeration, as each enumerator returns above.
    return Msg::ArithmeticFault;
}

}  // namespace

const char* problem_name(Problem p) {
    switch (p) {
        case Problem::DivideByZero:
            return "divide-by-zero";
        case Problem::Domain:
            return "domain";
        case Problem::NegativeRoot:
            return "negative-root";
        case Problem::LogNotPositive:
            return "log-not-positive";
        case Problem::OutsideArcRange:
            return "outside-arc-range";
        case Problem::NegativeBasePower:
            return "negative-base-power";
        case Problem::Overflow:
            return "overflow";
        case Problem::DerivativeFault:
            return "derivative-fault";
        case Problem::ArithmeticFault:
            return "arithmetic-fault";
        case Problem::MissingInput:
            return "missing-input";
        case Problem::MissingResult:
            return "missing-result";
        case Problem::MissingDerivative:
            return "missing-derivative";
        case Problem::LoopBoundMissing:
            return "loop-bound-missing";
        case Problem::LoopStepZero:
            return "loop-step-zero";
        case Problem::LoopLimit:
            return "loop-limit";
        case Problem::NotReady:
            return "not-ready";
        case Problem::BadArguments:
            return "bad-arguments";
    }
    return "?";
}

// Such a problem makes the whole run fatal in RunReport::fault, and report_faults logs it under
// its own message even when results are required.
bool problem_is_fatal(Problem p) {
    return p == Problem::LoopStepZero || p == Problem::LoopLimit || p == Problem::NotReady ||
           p == Problem::BadArguments;
}

void RunReport::clear(bool results_required) {
    kept_.clear();
    places_.clear();
    place_of_.clear();
    faults_ = notes_ = missing_results_ = 0;
    fatal_ = false;
    required_ = results_required;
}

void RunReport::fault(ProblemRecord r) {
    ++faults_;
    // Set before the limit is tested, so a fatal problem still decides the status when its record
    // is not kept.
    if (problem_is_fatal(r.kind)) fatal_ = true;
    if (static_cast<int>(kept_.size()) < kMaxKept) kept_.push_back(std::move(r));
}

void RunReport::missing_operand(int line, const std::string& where) {
    ++notes_;
    std::string key = std::to_string(line) + '\0' + where;
    const auto found = place_of_.find(key);
    if (found != place_of_.end()) {
        ++places_[found->second].count;
        return;
    }
    // Past the limit a new place is dropped, but notes_ has counted it and known places go on
    // counting.
    if (static_cast<int>(places_.size()) >= kMaxKept) return;
    // The size before the push is the index the new place will have, so these two steps must keep
    // their order.
    place_of_.emplace(std::move(key), places_.size());
    places_.push_back(NotePlace{line, where, 1});
}

// The gravest finding wins: with no faults, 2 missing results and 5 notes, the status is
// PGMRUN_MISSING_RESULTS. Missing results appear in neither count, only here.
int RunReport::status() const {
    if (fatal_) return PGMRUN_FATAL;
    if (faults_ > 0) return PGMRUN_CANNOT_COMPUTE;
    if (missing_results_ > 0) return PGMRUN_MISSING_RESULTS;
    if (notes_ > 0) return PGMRUN_NOTES;
    return PGMRUN_DONE;
}

void RunReport::report_faults(int first, int count) const {
    if (first < 1) first = 1;
    if (count < 0) count = 0;
    const int kept = static_cast<int>(kept_.size());
    int shown = 0;
    for (int i = first - 1; i < kept && shown < count; ++i, ++shown) {
        const ProblemRecord& r = kept_[static_cast<size_t>(i)];
        const std::vector<MsgValue> args = {mi(r.line), mi(r.column), mt(r.where), mt(r.detail)};
        // Tests for the first fault of the run, not the first one shown: a request starting at
        // fault 2 logs none in this form.
        if (i == 0 && required_ && !problem_is_fatal(r.kind)) {
            emit(Msg::FaultStopsRun,
                 {mi(r.line), mi(r.column), mt(message_text(message_of(r.kind), args))});
        } else {
            emit(message_of(r.kind), args);
        }
    }
    // Counts faults after the requested range, including those never kept. With 1200 faults, first
    // 999 and count 10, records 999 and 1000 are shown and 1200 - 998 - 2 = 200 are left.
    const int left = faults_ - (first - 1) - shown;
    if (left > 0) emit(Msg::MoreProblems, {mi(left)});
}

void RunReport::report_notes() const {
    for (const NotePlace& p : places_)
        emit(Msg::MissingNotes, {mi(p.line), mt(p.where), mi(p.count)});
}

void report_run_status(int status) {
    switch (status) {
        case PGMRUN_NOTES:
            emit(Msg::StatusNotes, {});
            break;
        case PGMRUN_MISSING_RESULTS:
            emit(Msg::StatusMissingResults, {});
            break;
        case PGMRUN_CANNOT_COMPUTE:
            emit(Msg::StatusCannotCompute, {});
            break;
        case PGMRUN_FATAL:
            emit(Msg::StatusFatal, {});
            break;
        default:
            break;
    }
}

}  // namespace pelox::host::program
