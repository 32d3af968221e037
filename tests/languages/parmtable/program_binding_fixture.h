// In-process fixture for the binding of programming statements to the
// parameter table: a PATH step over a small data set, run through the
// parameter-table phase as the statement processor runs it (with the
// programming-statements bit set from what the parser handed on), and
// helpers to run the bound statements and read their derivative tables.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "host/program_records.h"
#include "languages/parmtable/program_parameters.h"
#include "proc_options.h"
#include "tests/languages/parmtable/parmtable_fixture.h"

namespace pelox::test {

class ProgramBindingTest : public ParmTableTest {
  protected:
    void SetUp() override {
        ParmTableTest::SetUp();
        raw_data_set("abc", {"x1", "y1", "y2"});
    }

    // Runs "proc pelox data=abc; <statements> run;" through the table.
    host::StepResult run_bound(const std::string& statements,
                               std::function<void(PROCSTATE*)> inspect = {}) {
        bound_ = false;
        return run("proc pelox data=abc; " + statements + " run;", [this, inspect](PROCSTATE* ps) {
            opt_set(ps->options, procopt::kProgramStatements,
                    !host_.step().program_statements.empty());
            pelox::frame::read_side_statements(ps);
            pelox::languages::pelxstr(ps);
            bound_ = true;
            if (inspect) inspect(ps);
        });
    }
    void run_bound_ok(const std::string& statements, std::function<void(PROCSTATE*)> inspect) {
        const host::StepResult r = run_bound(statements, std::move(inspect));
        EXPECT_EQ(r.rc, 0) << statements << "\n" << log_text();
        EXPECT_TRUE(bound_) << statements << "\n" << log_text();
    }

    static int parm_index(const PROCSTATE* ps, const std::string& name) {
        for (int i = 0; i < ps->parm_count; ++i) {
            if (str(ps->parm_names[i]) == name) return i;
        }
        return -1;
    }
    static int parameters_position(const PROCSTATE* ps, const std::string& name) {
        for (int i = 0; i < ps->parameters_count; ++i) {
            if (str(ps->parameters_names[i]) == name) return i;
        }
        return -1;
    }

    // One run of the bound statements, stopping at the first fault.
    static int run_statements(PROCSTATE* ps, bool derivatives) {
        int32_t faults = 0;
        int32_t notes = 0;
        pelox::core::host_prepare_program_run(1, 0, 0, ps->session);
        return pelox::core::host_run_program(0, 0, 0, 0, 0, derivatives ? 1 : 0, 1, 0, &faults,
                                             &notes, ps->session);
    }

    static std::string name(const PGMSYMBOL* s) { return std::string(s->name, s->name_length); }

    // First derivatives of a first-order relation by (result, input) name.
    static std::map<std::pair<std::string, std::string>, double> first_derivatives(
        const PGMSYMTABLE* r) {
        std::map<std::pair<std::string, std::string>, double> out;
        int e = 0;
        for (int j = 0; j < r->first.count; ++j) {
            for (int c = 0; c < r->counts[j]; ++c, ++e) {
                out[{name(r->first.symbols[j]), name(r->second.symbols[r->entries[e]])}] =
                    *r->nested.symbols[e]->value;
            }
        }
        return out;
    }

    bool bound_ = false;
};

}  // namespace pelox::test
