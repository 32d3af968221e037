// Running one step of the procedure.
#include "host/step/step_runner.h"

#include "host/message_numbers.h"
#include "host/step/fp_traps.h"

namespace pelox::host {

namespace {

constexpr int kRcOther = 999;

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
            result.rc = kRcOther;
            st.stop_code = kRcOther;
            host_.log().line(Severity::Error, std::string("The step was stopped by a ") +
                                                  f.operation + " in the procedure.");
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
        }
    }
    if (result.rc != 0 && host_.log().errors() == st.errors_at_start)
        say_unexplained_failure(host_, result.rc);
    result.leaked_blocks = host_.task_arena_.live_blocks();
    st.running = false;
    host_.free_step_memory();
    return result;
}

}  // namespace pelox::host
