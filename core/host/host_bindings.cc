// One binding per host service (see host_bindings.h).
#include "core/host/host_bindings.h"

#include <cstdlib>

namespace pelox::core {

using namespace hostsvc;

// Gives each host service a plain function, so that other code calls host_ names and need not know
// the service tags. A function hands its arguments in their order to call_host with a tag from
// hostsvc and returns any result unchanged, leaving checks to the caller. The exceptions in form
// are host_stop_step, which ends in abort, and the variadic functions, which pack their arguments
// into a va_list. The two global pointers start null; g_hostctx must be set before get_debug_word
// reads its character tables.
HOSTCTX* g_hostctx = nullptr;
// While this is null, on_worker_thread in blas_load_stop.cc answers false, so a BLAS failure then
// stops the step and does not throw.
KERNELSVC* g_kernelsvc = nullptr;

// Callers rely on control not coming back: stop_blas_out_of_memory is declared noreturn and ends
// in this call. The rc in PROCSTATE is not touched here, so the BLAS stops set it first.
void host_stop_step(int rc, int flags) {
    call_host<StopStep>(rc, flags);
    // The host's stop never returns; reaching here means the host is broken.
    std::abort();
}
int host_report_status(int kind, int status) { return call_host<ReportStatus>(kind, status); }
int host_get_error_count() { return call_host<GetErrorCount>(); }
void host_set_error_status(int n) { call_host<SetErrorStatus>(n); }
// The routine takes no argument, so it has to reach its state through globals or statics.
int host_register_end_callback(void (*routine)()) {
    return call_host<RegisterEndCallback>(routine);
}
// Variable arguments cannot be forwarded as they are, so they travel as a va_list. The result
// waits in rc because va_end must run before the return.
int host_log_printf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const int rc = call_host<LogVPrintf>(format, ap);
    va_end(ap);
    return rc;
}
int host_attach_component(int32_t id, const char* tag, int flag, HOSTTASK* task) {
    return call_host<AttachComponent>(id, tag, flag, task);
}
// report_internal in zbysync.cc passes strlen as the length and then calls host_stop_step to end
// the step.
int host_report_internal_error(const char* text, int length) {
    return call_host<ReportInternalError>(text, length);
}
int host_get_stop_code() { return call_host<GetStopCode>(); }

const char* host_get_option_text(const char* name, int* length) {
    return call_host<GetOptionText>(name, length);
}
// get_debug_word takes a result of 0 or less as no text and otherwise as the text length. It
// passes cap = 1024 for a buffer of 1025 bytes, which leaves room for the terminator it adds
// itself.
int host_get_option_by_id(int id, char* buf, int cap) {
    return call_host<GetOptionById>(id, buf, cap);
}
int host_get_option_number(const char* name, int length, double* value) {
    return call_host<GetOptionNumber>(name, length, value);
}
int host_get_real_memory(int64_t* kilobytes, int zero) {
    return call_host<GetRealMemory>(kilobytes, zero);
}
double host_get_time() { return call_host<GetTime>(); }
void* host_get_task_macro_scope(void* print_handle) {
    return call_host<GetTaskMacroScope>(print_handle);
}
// Name and value each travel with a length of their own; the binding neither measures nor
// terminates them.
int host_set_macro_var(void* scope, const char* name, int nlen, const char* value, int vlen,
                       int kind, int flags) {
    return call_host<SetMacroVar>(scope, name, nlen, value, vlen, kind, flags);
}
void* host_get_macro_lookup_scope() { return call_host<GetMacroLookupScope>(); }
int host_get_macro_number(void* scope, const char* name, int nlen, double* value, int kind,
                          int* work) {
    return call_host<GetMacroNumber>(scope, name, nlen, value, kind, work);
}
int host_get_macro_text(void* scope, const char* name, int nlen, char* buf, int cap) {
    return call_host<GetMacroText>(scope, name, nlen, buf, cap);
}
// No record of the pool is kept here, so the caller must hold the pointer until it goes to
// host_destroy_pool.
HOSTALLOC* host_create_pool(int64_t bytes, int over, int flags) {
    return call_host<CreatePool>(bytes, over, flags);
}
void host_destroy_pool(HOSTALLOC* pool) { call_host<DestroyPool>(pool); }
int64_t host_get_clock_ticks() { return call_host<GetClockTicks>(); }
void host_note_outermost_call() { call_host<NoteOutermostCall>(); }

// The handle is read through host_text_content and given up through host_release_text; nothing
// here releases it for the caller.
HOSTTEXT* host_make_text(const char* text, int length) { return call_host<MakeText>(text, length); }
const char* host_text_content(HOSTTEXT* text, int* length) {
    return call_host<TextContent>(text, length);
}
void host_release_text(HOSTTEXT* text) { call_host<ReleaseText>(text); }
// Width and buffer size are separate arguments and are not compared here, so the caller must match
// them.
int host_format_integer(int64_t value, int width, char* buffer, int size) {
    return call_host<FormatInteger>(value, width, buffer, size);
}
int host_format_real(double value, int width, int decimals, char* buffer, int size) {
    return call_host<FormatReal>(value, width, decimals, buffer, size);
}
// plen belongs to prefix and length to out; both are plain ints, so the compiler accepts a swap.
int host_make_numbered_name(int flags, const char* prefix, int plen, int64_t number, int digits,
                            char* out, int length) {
    return call_host<MakeNumberedName>(flags, prefix, plen, number, digits, out, length);
}
int host_compare_names(const char* a, int la, const char* b, int lb, int extra) {
    return call_host<CompareNames>(a, la, b, lb, extra);
}
// Works on the text in place, so a string literal cannot be passed.
void host_upcase(char* text, int length) { call_host<Upcase>(text, length); }
// get_debug_word uses *value only when the result is 0 and the value is not a NaN. "word=12" then
// gives 12, while text that fails either test leaves its answer at 1.
int host_text_to_number(const char* text, int length, double* value) {
    return call_host<TextToNumber>(text, length, value);
}

int host_init_task_print(void* print_handle) { return call_host<InitTaskPrint>(print_handle); }
int host_get_page_info(void* print_handle, int32_t* page) {
    return call_host<GetPageInfo>(print_handle, page);
}
// get_debug_word passes (0, -1) before its notice and (0, 0) after it, putting the control back
// itself.
int host_set_print_control(int what, int value) { return call_host<SetPrintControl>(what, value); }
int host_print_notice(int what, int number, int flag) {
    return call_host<PrintNotice>(what, number, flag);
}
int host_print_text(const char* text, int length) { return call_host<PrintText>(text, length); }
int host_print_integer(int64_t value, int width) { return call_host<PrintInteger>(value, width); }
int host_print_real(double value, int width, int decimals) {
    return call_host<PrintReal>(value, width, decimals);
}
int host_print_repeated(int ch, int count) { return call_host<PrintRepeated>(ch, count); }
// As in host_log_printf, the result is held in n so that va_end runs in the function that ran
// va_start. The arguments must fit the format in number and type.
int host_print_fragment(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = call_host<PrintVFragment>(format, args);
    va_end(args);
    return n;
}
// The same steps as host_print_fragment, but through the PrintVPrintf service.
int host_print_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = call_host<PrintVPrintf>(format, args);
    va_end(args);
    return n;
}
int host_end_print_line(int kind) { return call_host<EndPrintLine>(kind); }
int host_wrap_print_line(int a, int b, int lines) { return call_host<WrapPrintLine>(a, b, lines); }
int host_print_control(int what, int b, int lines) {
    return call_host<PrintControl>(what, b, lines);
}
int host_set_print_position(int position) { return call_host<SetPrintPosition>(position); }
int host_get_print_position() { return call_host<GetPrintPosition>(); }
int host_set_left_margin(int column) { return call_host<SetLeftMargin>(column); }
int host_format_real_width(double largest, int width) {
    return call_host<FormatRealWidth>(largest, width);
}
// All settings travel in the FMTREQ record, which must be filled before the call.
int host_format_with_request(const FMTREQ* request) {
    return call_host<FormatWithRequest>(request);
}
// No buffer size is passed, unlike in host_format_real, so the caller must know that the buffer is
// large enough. The same holds for host_format_hex.
int host_format_missing(double value, int width, char* buffer) {
    return call_host<FormatMissing>(value, width, buffer);
}
int host_format_hex(double value, char* buffer) { return call_host<FormatHex>(value, buffer); }
// The binding keeps no position of its own; what links one call to the next is the caller's
// *cursor.
int host_next_text_piece(int flags, const char* text, int length, int width, int* cursor,
                         int* start, int* piece) {
    return call_host<NextTextPiece>(flags, text, length, width, cursor, start, piece);
}

// This and the next two functions differ only in their service tag, so a mistaken letter still
// compiles.
int64_t host_get_parse_value_a(int which) { return call_host<GetParseValueA>(which); }
int64_t host_get_parse_value_b(int which) { return call_host<GetParseValueB>(which); }
int64_t host_get_parse_value_c(int which) { return call_host<GetParseValueC>(which); }
// The pointers a to d are untyped and passed by position, so the compiler cannot catch a swapped
// pair.
int host_parse_statements(const GRAMMARDESC* descriptor, PARSEREC* result, void* a, void* b,
                          void* c, void* d, PARSEWORK* work, int flag, void* session) {
    return call_host<ParseStatements>(descriptor, result, a, b, c, d, work, flag, session);
}
const char* host_get_list_name(const OPTSLOT* list, int index, int* length) {
    return call_host<GetListName>(list, index, length);
}
int host_expand_name_list(const OPTSLOT* names, const OPTSLOT* a, const OPTSLOT* b) {
    return call_host<ExpandNameList>(names, a, b);
}
// The caller supplies the session and later hands it to host_close_statement_session. Calls such
// as host_list_program_symbols and host_run_program also take a session, as their last argument.
int host_open_statement_session(void** argrec, void* session, int32_t* error_count, void* manager) {
    return call_host<OpenStatementSession>(argrec, session, error_count, manager);
}
int host_close_statement_session(void* session) {
    return call_host<CloseStatementSession>(session);
}

// The list goes back through host_free_symbol_list, which needs the session as well.
int host_list_program_symbols(PGMSYMLIST* list, int32_t role, int32_t limit, void* session) {
    return call_host<ListProgramSymbols>(list, role, limit, session);
}
int host_free_symbol_list(PGMSYMLIST* list, void* session) {
    return call_host<FreeSymbolList>(list, session);
}
int host_analyze_program(PGMLISTSET* lists, int32_t a, int32_t b, int32_t c, int32_t d,
                         void* session) {
    return call_host<AnalyzeProgram>(lists, a, b, c, d, session);
}
// Both lists come before both codes: first_code goes with first, second_code with second.
int host_relate_symbol_lists(PGMSYMTABLE* table, const PGMSYMLIST* first, const PGMSYMLIST* second,
                             int32_t first_code, int32_t second_code, void* session) {
    return call_host<RelateSymbolLists>(table, first, second, first_code, second_code, session);
}
// The result is a symbol pointer and not a status, so a test for 0 as success does not fit here.
PGMSYMBOL* host_find_program_symbol(const char* name, int32_t length, void* session) {
    return call_host<FindProgramSymbol>(name, length, session);
}
int host_check_program_symbols(int32_t report, int32_t* unresolved, int32_t* unused,
                               int32_t reserved, void* session) {
    return call_host<CheckProgramSymbols>(report, unresolved, unused, reserved, session);
}
int host_prepare_program_code(int32_t reserved, int64_t* statements, int32_t reserved2,
                              void* session) {
    return call_host<PrepareProgramCode>(reserved, statements, reserved2, session);
}
int host_complete_program_code(void* session) { return call_host<CompleteProgramCode>(session); }
int host_prepare_program_run(int32_t kind, int32_t a, int32_t b, void* session) {
    return call_host<PrepareProgramRun>(kind, a, b, session);
}
// Eight int32_t values stand before the two pointers, and the compiler accepts them in any order.
// Note that stop_at_first_fault sits between derivatives and derivatives_required.
int host_run_program(int32_t a1, int32_t a2, int32_t a3, int32_t inputs_required,
                     int32_t results_required, int32_t derivatives, int32_t stop_at_first_fault,
                     int32_t derivatives_required, int32_t* faults, int32_t* notes, void* session) {
    return call_host<RunProgram>(a1, a2, a3, inputs_required, results_required, derivatives,
                                 stop_at_first_fault, derivatives_required, faults, notes, session);
}
int host_report_run_status(int32_t status) { return call_host<ReportRunStatus>(status); }
int host_report_first_run_problems(int32_t first, int32_t count, void* session) {
    return call_host<ReportFirstRunProblems>(first, count, session);
}
int host_report_second_run_problems(void* session) {
    return call_host<ReportSecondRunProblems>(session);
}

// The new list comes back through *list. ReadingPass::open passes its own list_ here and gives it
// up through host_close_var_list unless release was called.
int host_open_var_list(HOSTDS* ds, int count, VARLIST** list) {
    return call_host<OpenVarList>(ds, count, list);
}
// ReadingPass uses this in two ways: with a buffer and offset 0, or with a null buffer and an
// offset that counts from the base given to host_fetch_variables. Both pass mode 0, width 8 and
// reserved 0.
int host_bind_variable(VARLIST* list, int number, int mode, void* buffer, int length, int width,
                       int64_t offset, int reserved) {
    return call_host<BindVariable>(list, number, mode, buffer, length, width, offset, reserved);
}
int host_end_var_binding(VARLIST* list) { return call_host<EndVarBinding>(list); }
// ReadingPass::rewind passes the group-start code and zbysync the before-groups code; both leave
// values to its default.
int host_position_data_set(HOSTDS* ds, int code, OPTSLOT* values) {
    return call_host<PositionDataSet>(ds, code, values);
}
// The request record carries the exchange: ReadingPass::next sets its code first and then looks at
// check and current besides the result.
int host_read_next_observation(DSREADREQ* request) {
    return call_host<ReadNextObservation>(request);
}
// The record is a void pointer, so its type is not checked; ReadingPass::next passes its DSREADREQ
// with the read's return code.
int host_handle_read_status(void* record, int code, int mode) {
    return call_host<HandleReadStatus>(record, code, mode);
}
// base matters for variables bound by offset; ReadingPass::fetch passes null by default, which
// suits variables with buffers of their own.
int host_fetch_variables(VARLIST* list, void* base) {
    return call_host<FetchVariables>(list, base);
}
// ReadingPass::seek sets the seek code in the request before this call and takes 0 as found.
int host_seek_observation(DSREADREQ* request, const void* reference) {
    return call_host<SeekObservation>(request, reference);
}
// Closing is the owner's task: ReadingPass calls this for a list it opened and still owns, not for
// one given to over.
int host_close_var_list(VARLIST* list) { return call_host<CloseVarList>(list); }
// The code decides what buffer must point to: an int32_t for the record size, a DSTEXTCAUSE for
// the text cause. The compiler cannot check the match.
int host_access_data_set_attribute(HOSTDS* ds, int code, void* buffer) {
    return call_host<AccessDataSetAttribute>(ds, code, buffer);
}
// variable_number in text_cause.cc treats a result of 0 or less as not found, and then still
// requires *number to be positive.
int host_find_variable(HOSTDS* ds, const char* name, int length, int* number, int flags) {
    return call_host<FindVariable>(ds, name, length, number, flags);
}
int host_end_variable_lookup(HOSTDS* ds) { return call_host<EndVariableLookup>(ds); }
// Here 0 is success, the reverse of host_find_variable, where a positive result means found.
int host_get_variable_info(HOSTDS* ds, int number, VARINFO* info) {
    return call_host<GetVariableInfo>(ds, number, info);
}
int host_get_data_set_info(HOSTDS* ds, int code, OPTSLOT* slot) {
    return call_host<GetDataSetInfo>(ds, code, slot);
}
int host_close_data_set(HOSTDS* ds) { return call_host<CloseDataSet>(ds); }
int host_drop_data_set(HOSTDS* ds, int flags) { return call_host<DropDataSet>(ds, flags); }
int host_next_by_group(HOSTDS* ds, OPTSLOT* values) { return call_host<NextByGroup>(ds, values); }
int host_by_group_line(HOSTDS* ds, char* buffer, int size) {
    return call_host<ByGroupLine>(ds, buffer, size);
}
// The result is what zbysync later receives as list_rc: 0 leads to matching by group, 1 and 2 to
// reading the secondary data set whole.
int host_check_by_variables(HOSTDS* main, HOSTDS* secondary) {
    return call_host<CheckByVariables>(main, secondary);
}
// zbysync reads the result as 0 positioned, 1 no group and 2 failed, and stops the step on other
// values.
int host_sync_by_groups(HOSTDS* main, HOSTDS* secondary) {
    return call_host<SyncByGroups>(main, secondary);
}
int host_create_output_var_list(HOSTDS* ds, int total, int flags, VARLIST** list) {
    return call_host<CreateOutputVarList>(ds, total, flags, list);
}
int host_add_by_variables(VARLIST* list, HOSTDS* data, const BYINFO* by, int count, int flags) {
    return call_host<AddByVariables>(list, data, by, count, flags);
}
// Belongs before the fields of def are set, since initialising a filled record could overwrite
// them.
int host_init_var_definition(VARDEF* def) { return call_host<InitVarDefinition>(def); }
int host_define_output_variable(VARLIST* list, const VARDEF* def, const void* cell,
                                int cell_length) {
    return call_host<DefineOutputVariable>(list, def, cell, cell_length);
}
int host_end_output_definition(VARLIST* list) { return call_host<EndOutputDefinition>(list); }
int host_write_observation(VARLIST* list, int flags) {
    return call_host<WriteObservation>(list, flags);
}
int host_validate_name(const char* name, int length) {
    return call_host<ValidateName>(name, length);
}
const char* host_get_last_error_text(int* length) { return call_host<GetLastErrorText>(length); }
// The matrix a is not const and no other matrix is passed for a result, so a caller that still
// needs the original must copy it first.
int host_sweep_matrix(double* a, int k, int n, char* status, double* work, double tolerance) {
    return call_host<SweepMatrix>(a, k, n, status, work, tolerance);
}

int host_open_scratch_file(SCRATCHFILE** handle, void* block) {
    return call_host<OpenScratchFile>(handle, block);
}
int host_seek_scratch_file(SCRATCHFILE* file, int64_t position) {
    return call_host<SeekScratchFile>(file, position);
}
// The position is a double here and an int64_t in host_seek_scratch_file. A double holds every
// whole number only up to 2^53 = 9007199254740992, so beyond that odd positions cannot be given
// exactly.
int host_seek_scratch_file_far(SCRATCHFILE* file, double position) {
    return call_host<SeekScratchFileFar>(file, position);
}
// No position is passed, so the caller has to seek first when the data lie elsewhere; writing
// works the same way.
int host_read_scratch_file(SCRATCHFILE* file, void* buffer, int64_t bytes) {
    return call_host<ReadScratchFile>(file, buffer, bytes);
}
int host_write_scratch_file(SCRATCHFILE* file, const void* buffer, int64_t bytes) {
    return call_host<WriteScratchFile>(file, buffer, bytes);
}
int host_close_scratch_file(SCRATCHFILE* file, int delete_flag) {
    return call_host<CloseScratchFile>(file, delete_flag);
}

// The handle serves host_get_module_entry and finally host_unload_module; an entry obtained from
// it must not be called after the unload.
int host_load_module(void** handle, const char* name, int a, int b, int c, int d) {
    return call_host<LoadModule>(handle, name, a, b, c, d);
}
int host_get_module_entry(void* handle, void** entry) {
    return call_host<GetModuleEntry>(handle, entry);
}
int host_unload_module(void* handle) { return call_host<UnloadModule>(handle); }

// The object comes back through *root, apart from the int result.
int host_get_object_root(OUTOBJ** root, int zero, HOSTTASK* task, PROCINSTANCE* instance) {
    return call_host<GetObjectRoot>(root, zero, task, instance);
}

}  // namespace pelox::core
