// The procedure entry and the end-of-step callback.
#include "frame/procedure_main.h"

#include <cstring>
#include <string_view>

#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/output/output_folders.h"
#include "core/text/text_utils.h"
#include "debug_words.h"
#include "frame/by_group_status.h"
#include "host/message_numbers.h"
#include "zma/zma.h"

using pelox::zma::zmarset;
using namespace pelox::core;
using pelox::frame::run_analysis;

namespace pelox::frame {

namespace {

constexpr int32_t kCompilerComponentId = 0x7008B;
constexpr int kSessionBytes = 3208;
constexpr int kSessionArgWords = 17;
constexpr int kDebugStackBuffer = 200;
constexpr int kMacroKind = 70;

// The step's records.  They live outside the entry's stack frame so that the
// end-of-step callback can still read them after a stop has unwound the entry.
struct StepFrame {
    PROCSTATE ps;
    alignas(16) unsigned char session[kSessionBytes];
    void* session_args[kSessionArgWords];
};
StepFrame g_step;

PROCINSTANCE* instance() { return g_hostctx->task->instance; }

void set_macro(void* scope, const char* name, const char* value) {
    host_set_macro_var(scope, name, static_cast<int>(std::strlen(name)), value,
                       static_cast<int>(std::strlen(value)), kMacroKind, 0);
}

}  // namespace

void setup_procedure_task() {
    HOSTALLOC* alloc = g_hostctx->allocator;
    auto* pr = static_cast<PARSEREC*>(alloc->allocate(alloc, sizeof(PARSEREC), kAllocParse));
    if (pr == nullptr) {
        host_emit_message(msg::kCatalogue, msg::kOutOfMemory,
                          static_cast<int64_t>(sizeof(PARSEREC)), int64_t{0});
        host_stop_step(RC_MEMORY, 0);
    }
    std::memset(pr, 0, sizeof *pr);
    instance()->slots[kSlotParseRec] = pr;

    void* print = g_hostctx->task->print_handle;
    host_init_task_print(print);
    host_get_page_info(print, pr->page);
    pr->host_a = host_get_parse_value_a(0);
    pr->host_b = host_get_parse_value_b(0);
    pr->host_c = host_get_parse_value_c(0);
    host_set_print_control(0, -2);

    int length = 0;
    const char* debug = host_get_option_text("DEBUG", &length);
    if (debug == nullptr) return;
    if (length <= 0) length = static_cast<int>(std::strlen(debug));
    if (length == 0 || all_bytes_equal(' ', debug, length)) return;

    char stack_buf[kDebugStackBuffer];
    char* buf = stack_buf;
    if (length > kDebugStackBuffer) {
        buf = static_cast<char*>(alloc->allocate(alloc, static_cast<size_t>(length), kAllocParse));
        if (buf == nullptr) return;
    }
    std::memcpy(buf, debug, static_cast<size_t>(length));
    upcase_text(buf, length);
    auto contains = [&](std::string_view word) {
        return find_substring(buf, length, word.data(), static_cast<int>(word.size())) >= 0;
    };
    pr->syn = contains(debugwords::kSyntaxTrace) ? 1 : 0;
    pr->sem = contains(debugwords::kSemanticTrace) ? 1 : 0;
    if (buf != stack_buf) alloc->release(alloc, buf, 0, 4);
}

}  // namespace pelox::frame

extern "C" void procedure_main() { pelox::frame::procedure_step(&run_analysis); }

namespace pelox::frame {

void procedure_step(void (*driver)(PROCSTATE*)) {
    setup_procedure_task();
    PROCSTATE* ps = &g_step.ps;
    instance()->slots[kSlotProcState] = ps;
    host_attach_component(kCompilerComponentId, "QELCMPA ", 1, g_hostctx->task);

    std::memset(ps, 0, sizeof *ps);
    host_register_end_callback(&end_of_step_callback);
    std::memset(g_step.session, 0, sizeof g_step.session);
    std::memset(g_step.session_args, 0, sizeof g_step.session_args);

    ps->elapsed = host_get_time();
    ps->zma_idle = 1;
    ps->underscore = "__";

    const int manager_status = open_output_manager(ps);

    g_step.session_args[0] = &ps->session_failure;
    g_step.session_args[1] = &ps->session_errors;
    g_step.session_args[4] = ps->output_manager;
    ps->session = g_step.session;
    host_open_statement_session(g_step.session_args, g_step.session, &ps->session_errors,
                                ps->output_manager);
    // A session that cannot be opened ends the step as a failure: the return
    // code is still 0 here, which would report the step as successful.
    if (ps->session_failure != 0) {
        host_set_error_status(ps->session_errors);
        ps->rc = RC_OTHER;
        host_stop_step(RC_OTHER, 0);
    }
    ps->session_errors += host_get_error_count();
    if (ps->session_errors != 0) {
        host_set_error_status(ps->session_errors);
        ps->rc = RC_OTHER;
        host_stop_step(RC_OTHER, 0);
    }

    driver(ps);

    ps->elapsed = host_get_time() - ps->elapsed;
    if (ps->options != nullptr && opt_on(ps->options, procopt::kPundoc)) {
        host_emit_message(msg::kCatalogue, msg::kElapsed, ps->elapsed);
    }
    host_report_status(0, manager_status);
    host_stop_step(ps->rc, 0);
}

void end_of_step_callback() {
    PROCSTATE* ps = &g_step.ps;
    HOSTTASK* task = g_hostctx->task;
    HOSTTASK* word =
        g_hostctx->current_task != nullptr ? *g_hostctx->current_task : task->self_or_parent;
    if (word != reinterpret_cast<HOSTTASK*>(1) && word != nullptr) task = word;
    void* scope = host_get_task_macro_scope(task->print_handle);

    // A stop made by the host itself (a floating-point fault, a failed
    // service) carries its own return code; it is the step's return code.
    const int stop_code = host_get_stop_code();
    if (stop_code > 0) ps->rc = stop_code;

    set_macro(scope, "PELOX_RC", return_code_macro_value(ps->rc));
    const StepStatus status = step_status(*ps);
    set_macro(scope, "PELOX_OPT", status.opt);
    set_macro(scope, "PELOX_SE", status.se);
    set_macro(scope, "PELOX_HESS", status.hess);

    if (!ps->zma_idle) {
        // The driver started the matrix library and a stop kept it from
        // resetting it.
        zmarset(1);
        ps->zma_idle = 1;
    }
    // A run cut off while the optimizer module was active: end its work and
    // unload it, so that the next step loads it afresh.
    if (ps->bridge_active) {
        void* module = ps->bridge.module_handle;
        if (ps->bridge.funcs != nullptr && ps->bridge.funcs->shutdown != nullptr)
            ps->bridge.funcs->shutdown(&ps->bridge);
        if (module != nullptr) host_unload_module(module);
        ps->bridge.module_handle = nullptr;
        ps->bridge_active = 0;
    }
    if (ps->session != nullptr) {
        host_close_statement_session(ps->session);
        ps->session = nullptr;
    }
    if (ps->output_manager != nullptr) release_output_manager(ps);
    // Every pool still held is released, the temporary overflow pool and the
    // pools of a step that stopped early included.
    release_all_pools();
}

}  // namespace pelox::frame
