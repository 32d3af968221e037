// The optimizer module's entry point, its function table and the shutdown
// that releases everything a load created.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "bridge/bridge_state.h"
#include "bridge/fp_guard.h"

namespace pelox::bridge {

namespace {

void format_message(BRIDGEMESSAGE& m, int32_t code, const char* fmt, va_list ap) {
    m.code = code;
    std::vsnprintf(m.text, sizeof m.text, fmt, ap);
}

void set_output_defaults(BRIDGEOUTREQ& r) {
    std::memset(&r, 0, sizeof r);
    for (int32_t slot : {TABLE_CONVERGENCE_STATUS, TABLE_ITER_HIST, TABLE_ITER_START,
                         TABLE_ITER_STOP, TABLE_PROBLEM_DESCRIPTION}) {
        r.tables[slot] = bridge_table_name(slot);
    }
}

// Points the interface at the state's records.
void attach(BRIDGEIFACE* iface, BridgeState* st) {
    iface->callbacks = &st->callbacks;
    iface->output = &st->outctx;
    iface->options = &st->options;
    iface->problem = &st->problem;
    iface->funcs = &st->funcs;
    iface->results = &st->results;
    iface->impl = st;
}

void detach(BRIDGEIFACE* iface) {
    iface->callbacks = nullptr;
    iface->output = nullptr;
    iface->options = nullptr;
    iface->problem = nullptr;
    iface->funcs = nullptr;
    iface->results = nullptr;
    iface->impl = nullptr;
}

}  // namespace

int32_t set_error(BridgeState& st, int32_t code, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    format_message(st.results.error, code, fmt, ap);
    va_end(ap);
    return code;
}

void set_note(BridgeState& st, int32_t code, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    format_message(st.results.note, code, fmt, ap);
    va_end(ap);
}

void clear_error(BridgeState& st) {
    st.results.error.code = BRIDGE_OK;
    st.results.error.text[0] = '\0';
}

// Ends the work of this load: releases the state and clears the interface,
// the module handle included, so that the next run loads the module again.
// The module does not unload itself (its code is running); whoever loaded it
// closes the library after this call has returned.  Calling it again, or on
// an interface that was never filled, does nothing.
int32_t bridge_shutdown(BRIDGEIFACE* iface) {
    if (iface == nullptr) return 0;
    delete state_of(iface);
    detach(iface);
    iface->module_handle = nullptr;
    return 0;
}

}  // namespace pelox::bridge

using namespace pelox::bridge;

// Fills the interface with the module's records; 0 on success.
extern "C" __attribute__((visibility("default"))) int32_t qelnlobr_entry(BRIDGEIFACE* iface,
                                                                         void* /*unused*/) {
    if (iface == nullptr) return 1;
    BridgeState* st = nullptr;
    try {
        st = new BridgeState();
    } catch (const std::bad_alloc&) {
        return 1;
    }
    // A state left by an interrupted load is released first.
    delete state_of(iface);
    set_option_defaults(st->options);
    set_output_defaults(st->outreq);
    st->outctx.request = &st->outreq;
    st->problem.technique = &st->technique_in_effect;
    st->problem.ctx.value = st->problem.ctx.value2 = missing_value();
    st->problem.cov.singularity = 1e-15;
    st->problem.cov.scale = 1.0;
    st->funcs.shutdown = bridge_shutdown;
    st->funcs.run = bridge_run;
    st->funcs.apply_nloptions = bridge_apply_nloptions;
    st->funcs.prepare = bridge_prepare;
    st->funcs.compute = bridge_compute;
    st->results.values.lagrange_value = missing_value();
    st->results.objective = missing_value();
    st->results.max_abs_gradient = missing_value();
    attach(iface, st);
    return 0;
}
