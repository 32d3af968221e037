// The statement session of one step: the compiled statements, their symbols,
// the lists and relations handed to the module, and the state of the code
// (prepared, completed) and of the last run.  Sessions are found by the
// address of the module's session record.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/program/dependency_analysis.h"
#include "host/program/derivative_tables.h"
#include "host/program/program_ast.h"
#include "host/program/program_compiler.h"
#include "host/program/run_report.h"
#include "host/program/symbol_table.h"

namespace pelox::host::program {

class Session {
  public:
    // `failure` and `errors`: the module's failure flag and error count
    // (either may be null).
    Session(int32_t* failure, int32_t* errors) : failure_(failure), errors_(errors) {}

    // Compiles the step's statements on first use (the parser hands them on
    // after the session is opened) and logs the compile errors.
    void ensure_compiled();
    bool compiled_cleanly() { return ensure_compiled(), program_.errors == 0; }
    SymbolTable& symbols() { return ensure_compiled(), symbols_; }
    const Program& program() { return ensure_compiled(), program_; }
    const Dependencies& dependencies();

    // Lists handed out and not yet freed, by owner key.
    PGMSYMLIST make_list(std::vector<PGMSYMBOL*> symbols);
    bool free_list(PGMSYMLIST* list);
    Relations& relations() { return relations_; }

    // Out of memory (or a failure injected in its place): the module's flag.
    void set_failure();

    bool prepared = false;
    bool completed = false;
    RunReport report;

  private:
    int32_t* failure_;
    int32_t* errors_;
    bool compiled_ = false;
    SymbolTable symbols_;
    Program program_;
    Dependencies deps_;
    std::vector<std::unique_ptr<std::vector<PGMSYMBOL*>>> lists_;
    Relations relations_;
};

// The session of a module session record: made by open (replacing any left
// from an earlier step at the same address), found by the services, ended by
// close.
Session* open_session(void* key, int32_t* failure, int32_t* errors);
Session* find_session(void* key);
void close_session(void* key);

}  // namespace pelox::host::program
