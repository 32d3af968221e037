// One binding per host service (see host_bindings.h).
#include "frame/host_bindings.h"

#include <cstdlib>

using namespace hostsvc;

// Gives each host service a plain function that passes its arguments to call_host with the
// service's tag type and hands the result back unchanged. Nothing here checks arguments or
// interprets return codes, so both are the caller's job. Two functions do more: host_stop_step
// aborts if the host comes back, and host_log_printf packs its variable arguments. The two global
// pointers start null, and no function here sets them.
HOSTCTX* g_hostctx = nullptr;
KERNELSVC* g_kernelsvc = nullptr;

void host_stop_step(int rc, int flags) {
    call_host<StopStep>(rc, flags);
    // The host's stop never returns; reaching here means the host is broken.
    std::abort();
}
int host_report_status(int kind, int status) { return call_host<ReportStatus>(kind, status); }
int host_get_error_count() { return call_host<GetErrorCount>(); }
void host_set_error_status(int n) { call_host<SetErrorStatus>(n); }
// The routine takes no argument, so whatever it needs must be reachable through static or global
// state.
int host_register_end_callback(void (*routine)()) { return call_host<RegisterEndCallback>(routine); }
int host_log_printf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    // The result is held in rc because va_end must run in this function before it returns. After
    // the call ap may be used for nothing but va_end.
    const int rc = call_host<LogVPrintf>(format, ap);
    va_end(ap);
    return rc;
}
int host_attach_component(int32_t id, const char* tag, int flag, HOSTTASK* task) {
    return call_host<AttachComponent>(id, tag, flag, task);
}
int host_report_internal_error(const char* text, int length) {
    return call_host<ReportInternalError>(text, length);
}
int host_get_stop_code() { return call_host<GetStopCode>(); }

// The text comes back as a pointer, with its length stored through the second argument; the
// wrapper adds neither a copy nor a terminator.
const char* host_get_option_text(const char* name, int* length) {
    return call_host<GetOptionText>(name, length);
}
int host_get_option_by_id(int id, char* buf, int cap) { return call_host<GetOptionById>(id, buf, cap); }
int host_get_option_number(const char* name, int length, double* value) {
    return call_host<GetOptionNumber>(name, length, value);
}
int host_get_real_memory(int64_t* kilobytes, int zero) { return call_host<GetRealMemory>(kilobytes, zero); }
double host_get_time() { return call_host<GetTime>(); }
void* host_get_task_macro_scope(void* print_handle) { return call_host<GetTaskMacroScope>(print_handle); }
// Name and value each carry their own length. Scopes and print handles are all void pointers, so
// the compiler will not notice one passed for the other.
int host_set_macro_var(void* scope, const char* name, int nlen, const char* value, int vlen, int kind,
                       int flags) {
    return call_host<SetMacroVar>(scope, name, nlen, value, vlen, kind, flags);
}
void* host_get_macro_lookup_scope() { return call_host<GetMacroLookupScope>(); }
int host_get_macro_number(void* scope, const char* name, int nlen, double* value, int kind, int* work) {
    return call_host<GetMacroNumber>(scope, name, nlen, value, kind, work);
}
int host_get_macro_text(void* scope, const char* name, int nlen, char* buf, int cap) {
    return call_host<GetMacroText>(scope, name, nlen, buf, cap);
}

// The handle is not tracked here: the caller keeps it until passing it to host_release_text, and
// should finish with the content pointer before that.
HOSTTEXT* host_make_text(const char* text, int length) { return call_host<MakeText>(text, length); }
const char* host_text_content(HOSTTEXT* text, int* length) { return call_host<TextContent>(text, length); }
void host_release_text(HOSTTEXT* text) { call_host<ReleaseText>(text); }
// Only the width is passed, not the buffer's capacity, so the caller must provide a buffer large
// enough for that width.
int host_format_integer(int64_t value, int width, char* buffer) {
    return call_host<FormatInteger>(value, width, buffer);
}
int host_format_real(double value, int width, int decimals, char* buffer) {
    return call_host<FormatReal>(value, width, decimals, buffer);
}
int host_make_numbered_name(int flags, const char* prefix, int plen, int64_t number, int digits, char* out,
                            int length) {
    return call_host<MakeNumberedName>(flags, prefix, plen, number, digits, out, length);
}
int host_compare_names(const char* a, int la, const char* b, int lb, int extra) {
    return call_host<CompareNames>(a, la, b, lb, extra);
}
// Changes the text in place, so it needs writable storage and not a string literal.
void host_upcase(char* text, int length) { call_host<Upcase>(text, length); }
int host_text_to_number(const char* text, int length, double* value) {
    return call_host<TextToNumber>(text, length, value);
}

int host_init_task_print(void* print_handle) { return call_host<InitTaskPrint>(print_handle); }
int host_get_page_info(void* print_handle, int32_t* page) { return call_host<GetPageInfo>(print_handle, page); }
int host_set_print_control(int what, int value) { return call_host<SetPrintControl>(what, value); }
int host_print_notice(int what, int number, int flag) { return call_host<PrintNotice>(what, number, flag); }

// The three parse values are 64 bits wide; storing one in an int can lose its upper half.
int64_t host_get_parse_value_a(int which) { return call_host<GetParseValueA>(which); }
int64_t host_get_parse_value_b(int which) { return call_host<GetParseValueB>(which); }
int64_t host_get_parse_value_c(int which) { return call_host<GetParseValueC>(which); }
// The session is supplied by the caller rather than returned, so the caller must keep that pointer
// for host_close_statement_session.
int host_open_statement_session(void** argrec, void* session, int32_t* error_count, void* manager) {
    return call_host<OpenStatementSession>(argrec, session, error_count, manager);
}
int host_close_statement_session(void* session) { return call_host<CloseStatementSession>(session); }
