// The report of a floating-point trap that stops the step inside a phase.
#include "frame/fault_context.h"

#include <cmath>
#include <exception>
#include <string_view>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/text/text_utils.h"
#include "evaluate/ram_element_place.h"
#include "host/message_numbers.h"
#include "model_forms.h"
#include "modelrec.h"

namespace pelox::frame {

namespace {

// Whether a small standard deviation (positive) lies farther below 1, in
// orders of magnitude, than the largest lies above it: the likelier end of
// the scale to have overflowed.
bool tinier_than_large(double small, double large) {
    return std::fabs(std::log10(std::fabs(small))) > std::fabs(std::log10(std::fabs(large))) &&
           std::fabs(small) < 1.0;
}

// Contexts alive, and whether a trap unwinding through them was reported:
// only the innermost reports it.
int g_live_contexts = 0;
bool g_fault_reported = false;

}  // namespace

const char* fault_phase_name(FaultPhase phase) {
    switch (phase) {
        case FaultPhase::data_statistics:
            return "data_statistics";
        case FaultPhase::start_values:
            return "start_values";
        case FaultPhase::estimation:
            return "estimation";
    }
    return "unknown";
}

LargestModelValue largest_model_value(const PROCSTATE& ps) {
    LargestModelValue best;
    auto consider = [&best](double v, auto&& what) {
        if (is_missing(v)) return;
        if (best.found && !(std::fabs(v) > std::fabs(best.value))) return;
        best.found = true;
        best.value = v;
        best.what = what();
    };
    for (int i = 0; i < ps.parm_count && ps.parm_values != nullptr; ++i) {
        consider(ps.parm_values[i], [&] {
            std::string s =
                "parameter " +
                evaluate::nameref_text(ps.parm_names != nullptr ? &ps.parm_names[i] : nullptr);
            if (i >= ps.indep_parm_count) s += ", computed by the programming statements";
            return s;
        });
    }
    for (int m = 0; m < ps.model_count && ps.models != nullptr; ++m) {
        const MODELREC& model = ps.models[m];
        if (model.internal_form != FORM_RAM || model.form_record == nullptr) continue;
        const RAMFORM& f = *static_cast<const RAMFORM*>(model.form_record);
        for (int block = 0; block < RAM_BLOCK_COUNT; ++block) {
            const SPARSEBLOCK& b = ram_block(f, block);
            for (int k = 0; k < b.fixed_count && b.fixed_entries != nullptr; ++k) {
                const FIXEDENTRY& e = b.fixed_entries[k];
                consider(e.value, [&] {
                    return evaluate::ram_element_place(f, block, e.row, e.column, true);
                });
            }
        }
    }
    return best;
}

namespace {

// The standard deviation of a group's variables (VAR, then PARTIAL) that
// `first` puts before every other (by magnitude), and the variable's name;
// missing values and those `counts` refuses are passed over.
template <class First, class Counts>
LargestModelValue extreme_standard_deviation(const GROUPREC& g, First first, Counts counts) {
    LargestModelValue best;
    if (g.std_devs_g == nullptr) return best;
    for (int k = 0; k < g.nvar + g.npartial; ++k) {
        const double v = g.std_devs_g[k];
        if (is_missing(v) || !counts(std::fabs(v)) ||
            (best.found && !first(std::fabs(v), std::fabs(best.value))))
            continue;
        const NAMEREF* names = k < g.nvar ? g.var_list : g.partial_list;
        const int at = k < g.nvar ? k : k - g.nvar;
        best.found = true;
        best.value = v;
        best.what = evaluate::nameref_text(names != nullptr ? &names[at] : nullptr);
    }
    return best;
}

}  // namespace

LargestModelValue largest_standard_deviation(const GROUPREC& g) {
    return extreme_standard_deviation(
        g, [](double a, double b) { return a > b; }, [](double) { return true; });
}

LargestModelValue smallest_standard_deviation(const GROUPREC& g) {
    // A constant variable (deviation 0) is refused as such elsewhere.
    return extreme_standard_deviation(
        g, [](double a, double b) { return a < b; }, [](double a) { return a > 0.0; });
}

FaultContext::FaultContext(PROCSTATE* ps, FaultPhase phase)
    : ps_(ps), phase_(phase), exceptions_at_entry_(std::uncaught_exceptions()) {
    if (g_live_contexts++ == 0) g_fault_reported = false;
}

FaultContext::FaultContext(PROCSTATE* ps, const GROUPREC* group)
    : FaultContext(ps, FaultPhase::data_statistics) {
    group_ = group;
}

void FaultContext::memory_ran_out() {
    // The unwinding is accounted for, in this context and in those around it.
    g_fault_reported = true;
}

FaultContext::~FaultContext() {
    // Unwinding past this point without a stop code is a trap: a stop the
    // module or the host asked for sets its code before it unwinds.
    --g_live_contexts;
    if (g_fault_reported || std::uncaught_exceptions() <= exceptions_at_entry_ ||
        core::host_get_stop_code() >= 0)
        return;
    g_fault_reported = true;
    // A trap is unwinding: a message that cannot be made (memory refused)
    // must not end the process, so the report gives way.
    try {
        report();
    } catch (...) {
    }
}

void FaultContext::report() const {
    const int phase_text = phase_ == FaultPhase::data_statistics ? msg::kFaultPhaseDataStatistics
                           : phase_ == FaultPhase::start_values  ? msg::kFaultPhaseStartValues
                                                                 : msg::kFaultPhaseEstimation;
    int length = 0;
    const char* phase =
        core::host_text_content(core::host_make_message_text(msg::kCatalogue, phase_text), &length);
    const std::string_view phase_view(phase != nullptr ? phase : "",
                                      static_cast<size_t>(phase != nullptr ? length : 0));
    // In the data phase the model's values have not entered yet: the size
    // of the data is what overflows there, as a square of a huge value or
    // as the reciprocal of a tiny one's square.
    if (group_ != nullptr) {
        const LargestModelValue largest = largest_standard_deviation(*group_);
        const LargestModelValue smallest = smallest_standard_deviation(*group_);
        if (smallest.found && tinier_than_large(smallest.value, largest.value)) {
            core::host_emit_message(msg::kCatalogue, msg::kFaultWithSmallestDeviation, phase_view,
                                    smallest.value, std::string_view(smallest.what));
            return;
        }
        if (largest.found) {
            core::host_emit_message(msg::kCatalogue, msg::kFaultWithLargestDeviation, phase_view,
                                    largest.value, std::string_view(largest.what));
            return;
        }
    } else if (const LargestModelValue largest = largest_model_value(*ps_); largest.found) {
        core::host_emit_message(msg::kCatalogue, msg::kFaultWithLargestValue, phase_view,
                                largest.value, std::string_view(largest.what));
        return;
    }
    core::host_emit_message(msg::kCatalogue, msg::kFaultInPhase, phase_view);
}

}  // namespace pelox::frame
