// In-process fixture for the programming statements: a stand-in host with
// the module bound to it, a statement session over statements of the test's
// own, and the module's calls (symbol roles, lists, relations, binding,
// completion, runs under floating-point traps) in a few helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/host/host_bindings.h"
#include "frame/module_records.h"
#include "host/program_records.h"
#include "host/step/fp_traps.h"
#include "host/step/host.h"

namespace pelox::test {

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host_.log().set_stream(nullptr);
        mcn_main(host_.ctx(), nullptr);
    }
    void TearDown() override {
        expect_catalogued();
        pelox::core::host_close_statement_session(session_);
    }

    // Every message logged has its catalogue text, with arguments that fit it.
    void expect_catalogued() {
        for (const host::LoggedMessage& m : host_.log().messages()) {
            EXPECT_FALSE(m.missing_text) << m.number << ": " << m.text;
        }
    }
    void clear_log() {
        expect_catalogued();
        host_.log().clear();
    }

    // Opens the session over `statements` (one per line, as the parser hands
    // them on: each a text ending with ";").
    void open(const std::vector<std::string>& statements) {
        pelox::core::host_close_statement_session(session_);
        host_.step().program_statements.clear();
        int line = 1;
        for (const std::string& s : statements)
            host_.step().program_statements.emplace_back(line++, s);
        failure_ = 0;
        errors_ = 0;
        std::memset(session_, 0, sizeof session_);
        void* args[17] = {&failure_, &errors_};
        ASSERT_EQ(pelox::core::host_open_statement_session(args, session_, &errors_, nullptr), 0);
        clear_log();
    }

    PGMSYMBOL* sym(const char* name) {
        return pelox::core::host_find_program_symbol(name, static_cast<int32_t>(std::strlen(name)),
                                                     session_);
    }

    // Binds a symbol to a cell of the test's, as the module binds parameters.
    void bind(const char* name, double* cell) {
        PGMSYMBOL* s = sym(name);
        ASSERT_NE(s, nullptr) << name;
        s->value = cell;
        s->binding = PGMBIND_BOUND;
    }

    // What the module does for parameters defined by the statements: roles,
    // the lists of inputs (class 1) and results (class 2), the analysis,
    // relations A (first derivatives) and B (second derivatives), the check
    // and the completion of the code.
    void make_derivative_tables(const std::vector<const char*>& inputs,
                                const std::vector<const char*>& results) {
        for (const char* n : inputs) sym(n)->role = PGMROLE_INDEPENDENT;
        for (const char* n : results) sym(n)->role = PGMROLE_DEPENDENT;
        PGMLISTSET lists{};
        ASSERT_EQ(pelox::core::host_list_program_symbols(&lists.lists[0], PGMROLE_INDEPENDENT, -1,
                                                         session_),
                  0);
        ASSERT_EQ(pelox::core::host_list_program_symbols(&lists.lists[1], PGMROLE_DEPENDENT, -1,
                                                         session_),
                  0);
        ASSERT_EQ(
            pelox::core::host_list_program_symbols(&lists.lists[2], PGMROLE_FUNCTION, -1, session_),
            0);
        ASSERT_EQ(pelox::core::host_analyze_program(&lists, 0, 0, 0, 0, session_), 0);
        ASSERT_EQ(
            pelox::core::host_relate_symbol_lists(&first_, &lists.lists[1], &lists.lists[0],
                                                  PGMREL_FIRST_PARAMETERS, PGMREL_INPUTS, session_),
            0);
        ASSERT_EQ(pelox::core::host_relate_symbol_lists(&second_, &first_.nested, &lists.lists[0],
                                                        PGMREL_SECOND, PGMREL_INPUTS, session_),
                  0);
        for (PGMSYMLIST& l : lists.lists)
            ASSERT_EQ(pelox::core::host_free_symbol_list(&l, session_), 0);
        complete();
    }

    void complete() {
        int32_t unresolved = -1, unused = -1;
        ASSERT_EQ(pelox::core::host_check_program_symbols(0, &unresolved, &unused, 0, session_), 0);
        ASSERT_EQ(unresolved, 0);
        int64_t statements = 0;
        ASSERT_EQ(pelox::core::host_prepare_program_code(0, &statements, 0, session_), 0);
        ASSERT_EQ(pelox::core::host_complete_program_code(session_), 0);
    }

    // One run with floating-point traps on; the counts go to faults_ and notes_.
    int run(int derivatives = 0, int stop_at_first = 0, int inputs_required = 0,
            int results_required = 0, int derivatives_required = 0) {
        host::TrapScope traps(true);
        pelox::core::host_prepare_program_run(1, 0, 0, session_);
        return pelox::core::host_run_program(0, 0, 0, inputs_required, results_required,
                                             derivatives, stop_at_first, derivatives_required,
                                             &faults_, &notes_, session_);
    }

    // First derivatives by (result, input) and second ones by (result, input, input).
    std::map<std::pair<std::string, std::string>, double> first_derivatives() const {
        std::map<std::pair<std::string, std::string>, double> out;
        int e = 0;
        for (int j = 0; j < first_.first.count; ++j) {
            for (int c = 0; c < first_.counts[j]; ++c, ++e) {
                out[{name(first_.first.symbols[j]),
                     name(first_.second.symbols[first_.entries[e]])}] =
                    *first_.nested.symbols[e]->value;
            }
        }
        return out;
    }
    std::map<std::tuple<std::string, std::string, std::string>, double> second_derivatives() const {
        std::map<std::tuple<std::string, std::string, std::string>, double> out;
        int e = 0;
        int ea = 0;
        for (int j = 0; j < first_.first.count; ++j) {
            for (int c = 0; c < first_.counts[j]; ++c, ++ea) {
                const std::string u = name(first_.first.symbols[j]);
                const std::string x = name(first_.second.symbols[first_.entries[ea]]);
                for (int c2 = 0; c2 < second_.counts[ea]; ++c2, ++e) {
                    out[{u, x, name(second_.second.symbols[second_.entries[e]])}] =
                        *second_.nested.symbols[e]->value;
                }
            }
        }
        return out;
    }

    static std::string name(const PGMSYMBOL* s) { return std::string(s->name, s->name_length); }

    // Catalogue-352 message numbers logged since the session was opened.
    std::vector<int> messages() {
        std::vector<int> out;
        for (const host::LoggedMessage& m : host_.log().messages()) out.push_back(m.number);
        return out;
    }
    bool logged(int number) {
        for (int m : messages()) {
            if (m == number) return true;
        }
        return false;
    }
    std::string log_text() {
        std::string t;
        for (const host::LoggedMessage& m : host_.log().messages())
            t += std::to_string(m.number) + ": " + m.text + "\n";
        return t;
    }

    host::Host host_;
    alignas(16) unsigned char session_[3208] = {};
    int32_t failure_ = 0;
    int32_t errors_ = 0;
    int32_t faults_ = 0;
    int32_t notes_ = 0;
    PGMSYMTABLE first_{};
    PGMSYMTABLE second_{};
};

}  // namespace pelox::test
