// The standardized-solution record of one model for the results driver.
#include "output/estimates/standardized_record.h"

#include <new>

#include "core/host/host_bindings.h"
#include "host/message_numbers.h"
#include "proc_options.h"

using namespace pelox::evaluate;
using pelox::core::host_emit_message;

namespace pelox::output {

namespace {

// Fills an evaluator record for one model from the procedure state, has the evaluator set it up,
// and later has the evaluator free what that took. A record whose set-up failed is still returned,
// flagged so that its readers give missing values. The use picks the message numbers, and some
// outcomes are noted for the tables alone.
constexpr int32_t kNoMemory = -1999;

void note(int number, const MODELREC* model) {
    host_emit_message(msg::kCatalogue, number, model->display_name_length,
                      model->display_name != nullptr ? model->display_name : "");
}

}  // namespace

std::unique_ptr<StandardizedRecord> prepare_standardized_record(PROCSTATE* ps, MODELREC* model,
                                                                int use, bool effects) {
    std::unique_ptr<StandardizedRecord> record(new (std::nothrow) StandardizedRecord());
    if (record == nullptr) {
        if (use == STDUSE_TABLES) note(msg::kStdNoRecord, model);
        return record;
    }
    STDSOLEVAL& ev = record->ev;
    ev.n_parameters = ps->parm_count;
    ev.want_variances = true;
    // Standard errors are wanted only when all of these hold: the parameter errors exist, the
    // model's statement has the option on, and the failure option is off.
    ev.want_se = ps->parm_stderr != nullptr && model->statement != nullptr &&
                 opt_on(model->statement, procopt::kStdErr) &&
                 !opt_on(ps->options, procopt::kSeFailed);
    ev.want_effects = effects;
    ev.model = model;
    ev.parameter_values = ps->parm_values;
    ev.estimate_cov = ps->parm_covariance;
    const bool tables = use == STDUSE_TABLES;

    int32_t status = evaluate_standardized_solution(nullptr, ev, STD_MODE_SET_UP, nullptr);
    // Only a memory shortage leads to a second attempt, and only if standard errors were wanted,
    // since dropping them is the one saving available. If the retry fails as well, status stays
    // nonzero and the record is marked as failed below.
    if (status == kNoMemory) {
        note(tables ? msg::kStdMemory : msg::kEffectsMemory, model);
        if (ev.want_se) {
            // Without the standard errors the set-up needs far less storage.
            evaluate_standardized_solution(nullptr, ev, STD_MODE_FREE, nullptr);
            ev.want_se = false;
            status = evaluate_standardized_solution(nullptr, ev, STD_MODE_SET_UP, nullptr);
            if (status == 0) note(tables ? msg::kStdWithoutSe : msg::kEffectsWithoutSe, model);
        }
    } else if (status > 0 && tables) {
        note(msg::kStdNotSetUp, model);
    }
    if (status != 0) {
        // A retry may have released the buffers: whatever the evaluator left,
        // the printers must read missing values from this record.
        ev.set_up_failed = true;
    } else if (tables) {
        report_tiny_variances(ev);
    }
    return record;
}

void release_standardized_record(std::unique_ptr<StandardizedRecord>& record) {
    if (record == nullptr) return;
    // The evaluator works on ev inside the record, so this must come before the reset. The reset
    // leaves the caller's pointer null, and a second call then returns at once.
    evaluate_standardized_solution(nullptr, record->ev, STD_MODE_FREE, nullptr);
    record.reset();
}

}  // namespace pelox::output
