// The host services of the statement-compiler group: the statement session,
// the symbol lists, the dependence analysis and derivative tables, the
// symbol check, the code's preparation and completion, runs and their reports.
#include <new>
#include <string>

#include "host/program/session.h"
#include "host/program_records.h"
#include "host/step/host.h"

namespace pelox::host {

namespace {

using namespace program;

// Serves the module's calls on a statement session, from opening it to running the statements and
// reporting what the run met. State between calls lives in the Session found by the module's key.
// The statements compile when a service first needs their symbols or code; preparing then sets a
// flag that completing checks, and a run demands the completed flag. Relating two lists leaves a
// relation in the session, from which a later run makes its derivative plan. The run's report also
// stays there for the two problem reporters.
Host& H() { return Host::current(); }

// Runs a service's body; memory that cannot be had sets the module's
// failure flag and gives `on_failure`, never an exception across the boundary.
template <class R, class F>
R guarded(Session* s, R on_failure, F&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        // The session outlives the abandoned body, so the module still learns of the failure
        // through its flag; anything the body had already stored in the session stays there.
        if (s != nullptr) s->set_failure();
        return on_failure;
    }
}

// Logs a message when the key has no session, so callers need only turn null into their own
// failure code.
Session* session_of(void* key) {
    Session* s = find_session(key);
    if (s == nullptr) emit(Msg::SessionNotOpen, {});
    return s;
}

// The argument record's first two words point at the module's failure flag
// and error count.
int open_statement_session(void** argrec, void* key, int32_t* error_count, void*) {
    int32_t* failure = argrec != nullptr ? static_cast<int32_t*>(argrec[0]) : nullptr;
    // The record's own error count wins over the separate argument. Either pointer kept by the
    // session may be null, and set_failure tests both before writing.
    int32_t* errors =
        argrec != nullptr && argrec[1] != nullptr ? static_cast<int32_t*>(argrec[1]) : error_count;
    if (H().should_fail("open_statement_session")) {
        // No session exists yet to report through, so the flag and count are written here
        // directly.
        if (failure != nullptr) *failure = 1;
        if (error_count != nullptr) *error_count = 1;
        H().log().line(Severity::Error, "The statement session could not be opened.");
        return -1;
    }
    if (error_count != nullptr) *error_count = 0;
    // Nothing is compiled here: the parser hands the statements on later, and a session already
    // open under this key is replaced.
    open_session(key, failure, errors);
    return 0;
}

int close_statement_session(void* key) {
    close_session(key);
    return 0;
}

int list_program_symbols(PGMSYMLIST* list, int32_t role, int32_t limit, void* key) {
    // Emptied before any check, so a caller that ignores the return code finds no stale pointers.
    if (list != nullptr) *list = PGMSYMLIST{};
    Session* s = session_of(key);
    if (s == nullptr || list == nullptr) return -1;
    if (H().should_fail("list_program_symbols")) {
        s->set_failure();
        return -1;
    }
    return guarded(s, -1, [&] {
        SymbolTable& table = s->symbols();
        std::vector<PGMSYMBOL*> chosen;
        for (int id = 0; id < table.statement_count(); ++id) {
            // A negative limit means no limit, and 0 gives an empty list. With matches at ids 0, 2
            // and 5 and a limit of 2, the list holds 0 and 2.
            if (limit >= 0 && static_cast<int>(chosen.size()) >= limit) break;
            if (table.at(id).rec.role == role) chosen.push_back(&table.at(id).rec);
        }
        *list = s->make_list(std::move(chosen));
        return 0;
    });
}

int free_symbol_list(PGMSYMLIST* list, void* key) {
    Session* s = session_of(key);
    if (s == nullptr || list == nullptr) return -1;
    return s->free_list(list) ? 0 : -1;
}

int analyze_program(PGMLISTSET* lists, int32_t, int32_t, int32_t, int32_t, void* key) {
    if (lists != nullptr) lists->pool = nullptr;
    Session* s = session_of(key);
    if (s == nullptr) return -1;
    if (H().should_fail("analyze_program")) {
        s->set_failure();
        return -1;
    }
    return guarded(s, -1, [&] {
        // The result stays in the session, where relate_symbol_lists reuses it; the caller's list
        // set receives only a null pool.
        s->dependencies();
        return 0;
    });
}

int relate_symbol_lists(PGMSYMTABLE* table, const PGMSYMLIST* first, const PGMSYMLIST* second,
                        int32_t first_code, int32_t second_code, void* key) {
    if (table != nullptr) *table = PGMSYMTABLE{};
    Session* s = session_of(key);
    if (s == nullptr || table == nullptr || first == nullptr || second == nullptr) return -1;
    if (H().should_fail("relate_symbol_lists")) {
        s->set_failure();
        return -1;
    }
    return guarded(s, -1, [&] {
        // Built aside and added to the session only on success, so a rejected pair of lists leaves
        // no half-made relation for a later run to plan from.
        auto r = std::make_unique<Relation>();
        Msg problem = Msg::ForeignList;
        if (!build_relation(s->symbols(), s->dependencies(), *first, *second, first_code,
                            second_code, r.get(), &problem)) {
            emit(problem, {mi(first_code), mi(second_code)});
            return -1;
        }
        s->relations().push_back(std::move(r));
        fill_table(*s->relations().back(), table);
        return 0;
    });
}

// Takes a name by length, so it needs no terminating NUL. An unknown session gives null without a
// message, unlike the services that go through session_of. The record belongs to the session's
// table and is valid only while the session is open.
PGMSYMBOL* find_program_symbol(const char* name, int32_t length, void* key) {
    Session* s = find_session(key);
    if (s == nullptr || name == nullptr || length <= 0) return nullptr;
    SymbolTable& table = s->symbols();
    const int id = table.find(std::string_view(name, static_cast<size_t>(length)));
    return id < 0 ? nullptr : &table.at(id).rec;
}

// First count: what keeps the statements from running (compile errors, and
// symbols read but given a value neither by a statement nor by the module).
// Second count: symbols assigned, never read and of no use to the module.
int check_program_symbols(int32_t report, int32_t* unresolved, int32_t* unused, int32_t,
                          void* key) {
    if (unresolved != nullptr) *unresolved = 0;
    if (unused != nullptr) *unused = 0;
    Session* s = session_of(key);
    if (s == nullptr) return -1;
    SymbolTable& table = s->symbols();
    // Compile errors start the first count: with 2 of them and one symbol read but never given a
    // value, the module receives 3. `report` governs only the messages, not the counts.
    int bad = s->program().errors;
    int idle = 0;
    for (int id = 0; id < table.statement_count(); ++id) {
        const Symbol& sym = table.at(id);
        const uint8_t f = sym.rec.flags;
        const bool bound = table.is_bound(id);
        if ((f & PGMFLAG_READ) && !(f & PGMFLAG_ASSIGNED) && !bound) {
            ++bad;
            if (report) emit(Msg::Undefined, {mt(sym.name), mi(sym.first_read_line)});
        } else if ((f & PGMFLAG_ASSIGNED) && !(f & PGMFLAG_READ) && !bound &&
                   sym.rec.role == PGMROLE_NONE && !(sym.rec.marks & PGMMARK_LISTED)) {
            ++idle;
            if (report) emit(Msg::Unused, {mt(sym.name), mi(sym.first_assign_line)});
        }
    }
    if (unresolved != nullptr) *unresolved = bad;
    if (unused != nullptr) *unused = idle;
    return 0;
}

int prepare_program_code(int32_t, int64_t* statements, int32_t, void* key) {
    if (statements != nullptr) *statements = 0;
    Session* s = session_of(key);
    if (s == nullptr) return -1;
    // 1 means the statements hold errors, as distinct from -1 for a service that failed; the
    // prepared flag stays unset, so completion is refused too.
    if (!s->compiled_cleanly()) return 1;
    if (H().should_fail("prepare_program_code")) {
        s->set_failure();
        return -1;
    }
    s->prepared = true;
    if (statements != nullptr) *statements = static_cast<int64_t>(s->program().stmts.size());
    return 0;
}

int complete_program_code(void* key) {
    Session* s = session_of(key);
    if (s == nullptr) return -1;
    if (!s->prepared) return 1;
    if (H().should_fail("complete_program_code")) {
        s->set_failure();
        return -1;
    }
    s->completed = true;
    return 0;
}

int prepare_program_run(int32_t kind, int32_t a, int32_t b, void* key) {
    Session* s = session_of(key);
    if (s == nullptr) return PGMRUN_FATAL;
    // Cleared even when the run is then refused, so problems of an earlier run cannot be reported
    // as belonging to this one.
    s->report.clear();
    if (kind != 1 || a != 0 || b != 0 || !s->completed || !s->compiled_cleanly())
        return PGMRUN_FATAL;
    return PGMRUN_DONE;
}

// One run with the eight arguments of host_run_program.
int run_in(Session& session, const int32_t (&args)[8], int32_t* faults, int32_t* notes) {
    Session* s = &session;
    RunReport& rep = s->report;
    rep.clear(args[PGMRUN_ARG_RESULTS_REQUIRED - 1] != 0);
    bool args_ok = args[0] == 0 && args[1] == 0 && args[2] == 0;
    // The first three arguments must be 0 and the other five 0 or 1. For 0, 0, 0, 1, 1, 0, 0, 2
    // the last value fails, nothing executes, and the whole list becomes the detail of a fatal
    // fault.
    for (int32_t v : args) args_ok = args_ok && (v == 0 || v == 1);
    if (!args_ok) {
        std::string text;
        for (int32_t v : args) text += (text.empty() ? "" : ", ") + std::to_string(v);
        rep.fault(ProblemRecord{Problem::BadArguments, 0, 0, {}, text});
    } else if (!s->compiled_cleanly()) {
        rep.fault(ProblemRecord{Problem::NotReady, 0, 0, "they hold errors", {}});
    } else if (!s->completed) {
        rep.fault(ProblemRecord{Problem::NotReady, 0, 0, "they have not been completed", {}});
    } else {
        RunOptions o;
        // The PGMRUN_ARG constants count arguments from 1, hence the - 1 on each index.
        o.inputs_required = args[PGMRUN_ARG_INPUTS_REQUIRED - 1] != 0;
        o.results_required = args[PGMRUN_ARG_RESULTS_REQUIRED - 1] != 0;
        o.derivatives = args[PGMRUN_ARG_DERIVATIVES - 1] != 0;
        o.stop_at_first_fault = args[PGMRUN_ARG_STOP_AT_FIRST_FAULT - 1] != 0;
        o.derivatives_required = args[PGMRUN_ARG_DERIVATIVES_REQUIRED - 1] != 0;
        SymbolTable& table = s->symbols();
        if (o.derivatives && !s->relations().empty()) {
            const DerivativePlan plan = make_plan(s->relations(), table.statement_count());
            std::vector<HyperDual> values;
            execute(s->program(), table, o, &plan, rep, &values);
            // After a fatal fault, or a stop at the first one, the values may be incomplete, so no
            // derivatives are stored from them. Faults that did not stop the run do not prevent
            // storing.
            const bool cut_short = rep.fatal() || (o.stop_at_first_fault && rep.fault_count() > 0);
            if (!cut_short)
                store_derivatives(s->relations(), table, plan, values, o.derivatives_required, rep);
        } else {
            execute(s->program(), table, o, nullptr, rep, nullptr);
        }
    }
    if (faults != nullptr) *faults = rep.fault_count();
    if (notes != nullptr) *notes = rep.note_count();
    return rep.status();
}

int run_program(int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5, int32_t a6, int32_t a7,
                int32_t a8, int32_t* faults, int32_t* notes, void* key) {
    if (faults != nullptr) *faults = 0;
    if (notes != nullptr) *notes = 0;
    Session* s = session_of(key);
    if (s == nullptr) {
        // There is no report to count from, so one fault is given to agree with the fatal status.
        if (faults != nullptr) *faults = 1;
        return PGMRUN_FATAL;
    }
    return guarded(s, static_cast<int>(PGMRUN_FATAL), [&] {
        const int32_t args[8] = {a1, a2, a3, a4, a5, a6, a7, a8};
        return run_in(*s, args, faults, notes);
    });
}

int report_run_status(int32_t status) {
    // The qualification is needed: the bare name would find this function first and call itself
    // without end.
    program::report_run_status(status);
    return 0;
}

int report_first_run_problems(int32_t first, int32_t count, void* key) {
    Session* s = session_of(key);
    if (s == nullptr) return -1;
    s->report.report_faults(first, count);
    return 0;
}

int report_second_run_problems(void* key) {
    Session* s = session_of(key);
    if (s == nullptr) return -1;
    s->report.report_notes();
    return 0;
}

}  // namespace

// The handlers have internal linkage, so the module reaches them through the host's table filled
// here.
void install_program_services(Host& h) {
    using namespace hostsvc;
    h.install<OpenStatementSession>(&open_statement_session);
    h.install<CloseStatementSession>(&close_statement_session);
    h.install<ListProgramSymbols>(&list_program_symbols);
    h.install<FreeSymbolList>(&free_symbol_list);
    h.install<AnalyzeProgram>(&analyze_program);
    h.install<RelateSymbolLists>(&relate_symbol_lists);
    h.install<FindProgramSymbol>(&find_program_symbol);
    h.install<CheckProgramSymbols>(&check_program_symbols);
    h.install<PrepareProgramCode>(&prepare_program_code);
    h.install<CompleteProgramCode>(&complete_program_code);
    h.install<PrepareProgramRun>(&prepare_program_run);
    h.install<RunProgram>(&run_program);
    h.install<ReportRunStatus>(&report_run_status);
    h.install<ReportFirstRunProblems>(&report_first_run_problems);
    h.install<ReportSecondRunProblems>(&report_second_run_problems);
}

}  // namespace pelox::host
