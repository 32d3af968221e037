// Running one step of the procedure.
#include "host/step/step_runner.h"

#include <new>

#include "host/message_numbers.h"
#include "host/step/fp_traps.h"
#include "host/step/heap_policy.h"
#include "pelox_codes.h"

namespace pelox::host {

namespace {

// The word of PELOX_RC for RC_OTHER.
constexpr const char* kOtherProblem = "OTHER_PROBLEM";

// A step that ends with a return code other than 0 has failed, and its log
// must say why: when the procedure logged no error, the host says that the
// step failed without a reason, so that no failure passes as silence.
void say_unexplained_failure(Host& host, int rc) {
    const MSGARG code{MSGARG_INT, 0, rc, 0.0, nullptr};
    LoggedMessage m;
    catalogue_message(host.catalog(), host.step().number, msg::host::kCatalogue,
                      msg::host::kStepFailedUnexplained, &code, 1, &m);
    host.log().message(std::move(m));
}

// A step that ran out of memory says so.  Said once the step's pools are
// given back, so that the message itself finds memory; a log that cannot
// take even that leaves the status to say it.
void say_out_of_memory(Host& host) {
    try {
        LoggedMessage m;
        catalogue_message(host.catalog(), host.step().number, msg::kCatalogue,
                          msg::kStepOutOfMemory, nullptr, 0, &m);
        host.log().message(std::move(m));
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace

StepResult StepRunner::run(void (*entry)(), bool traps) {
    StepState& st = host_.step();
    st.number += 1;
    st.running = true;
    st.stop_code = -1;
    st.end_callback = nullptr;
    st.error_status = 0;
    st.errors_at_start = host_.log().errors();

    StepResult result;
    {
        TrapScope scope(traps);
        try {
            entry();
            result.rc = st.stop_code > 0 ? st.stop_code : 0;
        } catch (const StepStop& s) {
            result.rc = s.rc;
            result.stopped = true;
        } catch (const FloatFault& f) {
            result.fault = f.operation;
            result.rc = RC_OTHER;
            st.stop_code = RC_OTHER;
            const std::string operation = f.operation;
            const bool vowel = operation.find_first_of("aeiou") == 0;
            host_.log().line(Severity::Error, "The step was stopped by " +
                                                  std::string(vowel ? "an " : "a ") + operation +
                                                  " in the procedure.");
        } catch (const std::bad_alloc&) {
            // Memory ran out where nothing took the failure up: the step ends
            // as out of memory, whichever phase or service the request came from.
            result.rc = RC_MEMORY;
            result.out_of_memory = true;
            st.stop_code = RC_MEMORY;
        }
    }
    // The callback runs exactly once; a stop or fault inside it ends only the callback.
    if (st.end_callback != nullptr) {
        void (*callback)() = st.end_callback;
        st.end_callback = nullptr;
        TrapScope scope(traps);
        try {
            callback();
        } catch (const StepStop&) {
        } catch (const FloatFault&) {
        } catch (const std::bad_alloc&) {
        }
    }
    if (result.out_of_memory)
        say_out_of_memory(host_);
    else if (result.rc != 0 && host_.log().errors() == st.errors_at_start)
        say_unexplained_failure(host_, result.rc);
    result.leaked_blocks = host_.task_arena_.live_blocks();
    st.running = false;
    host_.free_step_memory();
    // Its output data sets are put in place as the step's memory goes, after
    // the procedure set its status: a step whose named output was not
    // written (a full disk, a file-size limit) did not end well, whatever
    // the fit did.
    if (st.output_lost && result.rc == RC_NO_PROBLEM) {
        result.rc = RC_OTHER;
        host_.set_macro("PELOX_RC", kOtherProblem);
    }
    // The next step's mappings (the optimizer module, large blocks) find the
    // room this step's heap took; one that ran short of it most of all.
    give_back_free_heap();
    return result;
}

}  // namespace pelox::host
