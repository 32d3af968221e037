// Running one step of the procedure.
#include "host/step/step_runner.h"

#include "host/step/fp_traps.h"

namespace pelox::host {

namespace {

constexpr int kRcOther = 999;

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
    result.leaked_blocks = host_.task_arena_.live_blocks();
    st.running = false;
    host_.free_step_memory();
    return result;
}

}  // namespace pelox::host
