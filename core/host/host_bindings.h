// The module's bindings to the host services: one small function per service.
// Each reads the host context, marks the service's group used and calls the
// host's function with the caller's arguments unchanged; it adds no checking.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "host/hostctx.h"
#include "host/services.h"

namespace pelox::core {

// The host context, set once by mcn_main.
extern HOSTCTX* g_hostctx;
extern KERNELSVC* g_kernelsvc;

template <class S, class... A>
inline auto call_host(A... args) {
    HOSTCTX* ctx = g_hostctx;
    ctx->used[S::group] = 1;
    auto* fn = reinterpret_cast<typename S::Fn*>(ctx->vector[S::group][S::slot]);
    return fn(args...);
}

// --- typed message arguments -------------------------------------------------
// Message arguments are packed into MSGARG records.  A text is passed as its
// length followed by its pointer; a pointer with no length before it is read
// up to its NUL.  Integers, doubles and single characters pass as such.
namespace msgargs {

struct Packer {
    MSGARG args[24];
    int n = 0;
    void add(int64_t v) { args[n++] = MSGARG{MSGARG_INT, 0, v, 0.0, nullptr}; }
    void add(double v) { args[n++] = MSGARG{MSGARG_REAL, 0, 0, v, nullptr}; }
    void add(char c) {
        args[n++] = MSGARG{MSGARG_CHAR, 1, static_cast<unsigned char>(c), 0.0, nullptr};
    }
    void add(std::string_view s) {
        args[n++] = MSGARG{MSGARG_TEXT, static_cast<int32_t>(s.size()), 0, 0.0, s.data()};
    }
    void add(const char* p) {
        // A text pointer takes the integer just before it as its length.
        if (n > 0 && args[n - 1].kind == MSGARG_INT) {
            MSGARG& prev = args[n - 1];
            prev = MSGARG{MSGARG_TEXT, static_cast<int32_t>(prev.i), 0, 0.0, p};
        } else {
            add(std::string_view(p ? p : ""));
        }
    }
    // By reference: a text argument's characters must outlive the call that
    // reads the packed records, not just this function.
    template <class T>
    void put(const T& v) {
        if constexpr (std::is_same_v<T, char>) {
            add(v);
        } else if constexpr (std::is_same_v<T, bool>) {
            add(static_cast<int64_t>(v));
        } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
            add(static_cast<int64_t>(v));
        } else if constexpr (std::is_floating_point_v<T>) {
            add(static_cast<double>(v));
        } else if constexpr (std::is_convertible_v<T, const char*>) {
            add(static_cast<const char*>(v));
        } else {
            add(std::string_view(v));
        }
    }
};

}  // namespace msgargs

template <class... A>
inline int host_emit_message(int catalogue, int number, const A&... args) {
    msgargs::Packer p;
    (p.put(args), ...);
    return call_host<hostsvc::EmitMessage>(catalogue, number, p.args, p.n);
}

// Formats a catalogue message into buf; returns its length or -1.
template <class... A>
inline int host_get_message_text(int catalogue, int number, char* buf, int cap, const A&... args) {
    msgargs::Packer p;
    (p.put(args), ...);
    return call_host<hostsvc::GetMessageText>(catalogue, number, p.args, p.n, buf, cap);
}

template <class... A>
inline HOSTTEXT* host_make_message_text(int catalogue, int number, const A&... args) {
    msgargs::Packer p;
    (p.put(args), ...);
    return call_host<hostsvc::MakeMessageText>(catalogue, number, p.args, p.n);
}

// --- step control --------------------------------------------------------------
[[noreturn]] void host_stop_step(int rc, int flags);
int host_report_status(int kind, int status);
int host_get_error_count();
void host_set_error_status(int n);
int host_register_end_callback(void (*routine)());
// printf-style log line; "%1z", "%2z", "%3z" at the start make it an error,
// warning or note; "%Nv"/"%*v" and "%Nb" write a blank-padded field trimmed.
int host_log_printf(const char* format, ...);
int host_attach_component(int32_t id, const char* tag, int flag, HOSTTASK* task);
int host_report_internal_error(const char* text, int length);
int host_get_stop_code();

// --- options, memory, clock, macros ------------------------------------------
const char* host_get_option_text(const char* name, int* length);
int host_get_option_by_id(int id, char* buf, int cap);
int host_get_option_number(const char* name, int length, double* value);
int host_get_real_memory(int64_t* kilobytes, int zero);
double host_get_time();
void* host_get_task_macro_scope(void* print_handle);
int host_set_macro_var(void* scope, const char* name, int nlen, const char* value, int vlen,
                       int kind, int flags);
void* host_get_macro_lookup_scope();
int host_get_macro_number(void* scope, const char* name, int nlen, double* value, int kind,
                          int* work);
int host_get_macro_text(void* scope, const char* name, int nlen, char* buf, int cap);
// Memory pools and the clock of the matrix library.
HOSTALLOC* host_create_pool(int64_t bytes, int over, int flags);
void host_destroy_pool(HOSTALLOC* pool);
int64_t host_get_clock_ticks();
void host_note_outermost_call();

// --- texts, names, numbers -----------------------------------------------------
HOSTTEXT* host_make_text(const char* text, int length);
const char* host_text_content(HOSTTEXT* text, int* length);
void host_release_text(HOSTTEXT* text);
// buffer holds size characters; the host writes no more (hostsvc::FormatReal).
int host_format_integer(int64_t value, int width, char* buffer, int size);
int host_format_real(double value, int width, int decimals, char* buffer, int size);
int host_make_numbered_name(int flags, const char* prefix, int plen, int64_t number, int digits,
                            char* out, int length);
int host_compare_names(const char* a, int la, const char* b, int lb, int extra);
void host_upcase(char* text, int length);
int host_text_to_number(const char* text, int length, double* value);

// --- printing --------------------------------------------------------------------
int host_init_task_print(void* print_handle);
int host_get_page_info(void* print_handle, int32_t* page);
int host_set_print_control(int what, int value);
int host_print_notice(int what, int number, int flag);
// The print line (hostsvc::PrintText and after): text at the position,
// counted from 0 after the left margin.
int host_print_text(const char* text, int length);
int host_print_integer(int64_t value, int width);
int host_print_real(double value, int width, int decimals);
int host_print_repeated(int ch, int count);
// printf-style text on the print line.
int host_print_fragment(const char* format, ...);
// printf-style whole line (a leading "%a" is accepted).
int host_print_printf(const char* format, ...);
int host_end_print_line(int kind);
int host_wrap_print_line(int a, int b, int lines);
int host_print_control(int what, int b, int lines);
int host_set_print_position(int position);
int host_get_print_position();
int host_set_left_margin(int column);
int host_format_real_width(double largest, int width);
int host_format_with_request(const FMTREQ* request);
int host_format_missing(double value, int width, char* buffer);
int host_format_hex(double value, char* buffer);
int host_next_text_piece(int flags, const char* text, int length, int width, int* cursor,
                         int* start, int* piece);

// --- parse and statement session ---------------------------------------------
int64_t host_get_parse_value_a(int which);
int64_t host_get_parse_value_b(int which);
int64_t host_get_parse_value_c(int which);
// Parses the step's statements (see hostsvc::ParseStatements).
int host_parse_statements(const GRAMMARDESC* descriptor, PARSEREC* result, void* a, void* b,
                          void* c, void* d, PARSEWORK* work, int flag, void* session);
// Name index (from 0) of a parsed list slot; null when beyond the list.
const char* host_get_list_name(const OPTSLOT* list, int index, int* length);
int host_expand_name_list(const OPTSLOT* names, const OPTSLOT* a, const OPTSLOT* b);
int host_open_statement_session(void** argrec, void* session, int32_t* error_count, void* manager);
int host_close_statement_session(void* session);

// --- programming statements (see hostsvc::ListProgramSymbols and after) ------
int host_list_program_symbols(PGMSYMLIST* list, int32_t role, int32_t limit, void* session);
int host_free_symbol_list(PGMSYMLIST* list, void* session);
int host_analyze_program(PGMLISTSET* lists, int32_t a, int32_t b, int32_t c, int32_t d,
                         void* session);
int host_relate_symbol_lists(PGMSYMTABLE* table, const PGMSYMLIST* first, const PGMSYMLIST* second,
                             int32_t first_code, int32_t second_code, void* session);
PGMSYMBOL* host_find_program_symbol(const char* name, int32_t length, void* session);
int host_check_program_symbols(int32_t report, int32_t* unresolved, int32_t* unused,
                               int32_t reserved, void* session);
int host_prepare_program_code(int32_t reserved, int64_t* statements, int32_t reserved2,
                              void* session);
int host_complete_program_code(void* session);
int host_prepare_program_run(int32_t kind, int32_t a, int32_t b, void* session);
// The eight arguments: include/host/program_records.h, PgmRunArgument.
int host_run_program(int32_t a1, int32_t a2, int32_t a3, int32_t inputs_required,
                     int32_t results_required, int32_t derivatives, int32_t stop_at_first_fault,
                     int32_t derivatives_required, int32_t* faults, int32_t* notes, void* session);
int host_report_run_status(int32_t status);
int host_report_first_run_problems(int32_t first, int32_t count, void* session);
int host_report_second_run_problems(void* session);

// --- data sets (records and codes: include/host/data_records.h) --------------
int host_open_var_list(HOSTDS* ds, int count, VARLIST** list);
int host_bind_variable(VARLIST* list, int number, int mode, void* buffer, int length, int width,
                       int64_t offset, int reserved);
int host_end_var_binding(VARLIST* list);
int host_position_data_set(HOSTDS* ds, int code, OPTSLOT* values = nullptr);
int host_read_next_observation(DSREADREQ* request);
int host_handle_read_status(void* record, int code, int mode);
int host_fetch_variables(VARLIST* list, void* base);
int host_seek_observation(DSREADREQ* request, const void* reference);
int host_close_var_list(VARLIST* list);
int host_access_data_set_attribute(HOSTDS* ds, int code, void* buffer);
int host_find_variable(HOSTDS* ds, const char* name, int length, int* number, int flags);
int host_end_variable_lookup(HOSTDS* ds);
int host_get_variable_info(HOSTDS* ds, int number, VARINFO* info);
int host_get_data_set_info(HOSTDS* ds, int code, OPTSLOT* slot);
int host_close_data_set(HOSTDS* ds);
int host_drop_data_set(HOSTDS* ds, int flags);
int host_next_by_group(HOSTDS* ds, OPTSLOT* values);
int host_by_group_line(HOSTDS* ds, char* buffer, int size);
int host_check_by_variables(HOSTDS* main, HOSTDS* secondary);
int host_sync_by_groups(HOSTDS* main, HOSTDS* secondary);
int host_create_output_var_list(HOSTDS* ds, int total, int flags, VARLIST** list);
int host_add_by_variables(VARLIST* list, HOSTDS* data, const BYINFO* by, int count, int flags);
int host_init_var_definition(VARDEF* def);
int host_define_output_variable(VARLIST* list, const VARDEF* def, const void* cell,
                                int cell_length);
int host_end_output_definition(VARLIST* list);
int host_write_observation(VARLIST* list, int flags);
int host_validate_name(const char* name, int length);
const char* host_get_last_error_text(int* length);
int host_sweep_matrix(double* a, int k, int n, char* status, double* work, double tolerance);

// --- scratch files --------------------------------------------------------------
int host_open_scratch_file(SCRATCHFILE** handle, void* block);
int host_seek_scratch_file(SCRATCHFILE* file, int64_t position);
int host_seek_scratch_file_far(SCRATCHFILE* file, double position);
int host_read_scratch_file(SCRATCHFILE* file, void* buffer, int64_t bytes);
int host_write_scratch_file(SCRATCHFILE* file, const void* buffer, int64_t bytes);
int host_close_scratch_file(SCRATCHFILE* file, int delete_flag);

// --- sibling modules ------------------------------------------------------------
int host_load_module(void** handle, const char* name, int a, int b, int c, int d);
int host_get_module_entry(void* handle, void** entry);
int host_unload_module(void* handle);

// --- output manager ------------------------------------------------------------
int host_get_object_root(OUTOBJ** root, int zero, HOSTTASK* task, PROCINSTANCE* instance);

}  // namespace pelox::core
