// In-process fixture for the model and group set-up: a private WORK library
// for data sets, and a step whose driver parses the submission and runs the
// set-up routines in the statement processor's order, then lets the test
// look at the records before the step's pools are freed.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/statements/scope_checks.h"
#include "core/statements/statement_scope.h"
#include "frame/grammar/grammar_descriptor.h"
#include "frame/group_data_sets.h"
#include "frame/group_statements.h"
#include "frame/model_builder.h"
#include "frame/model_group_assignment.h"
#include "frame/model_statements.h"
#include "frame/proc_option_checks.h"
#include "grouprec.h"
#include "languages/path_language.h"
#include "modelrec.h"
#include "proc_options.h"
#include "tests/frame/frame_fixture.h"
#include "tests/test_util.h"

namespace pelox::test {

// Runs a submission text through the real parser and set-up routines inside a host step, against
// data sets written to a temporary directory. A test writes its data sets first, then calls run or
// run_ok, which store the inspector in static members and start a step with driver as its body.
// The driver builds the model and group records and calls the inspector last, while those records
// still exist. The log helpers read what the latest run logged, and the record helpers turn
// counted names into strings that can be compared.
class ModelSetupTest : public FrameTest {
  protected:
    // The base set-up binds the module to the host and has to come first. Each test then gets a
    // directory of its own, so data sets with the same name in different tests do not collide.
    void SetUp() override {
        FrameTest::SetUp();
        std::string pattern = ::testing::TempDir() + "pelox-models-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so it needs a writable, terminated copy of the
        // pattern.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        work_ = buf.data();
        // One-level names such as data=raw are looked up in WORK, which is how the programs find
        // the files written by data_set.
        host_.set_option("WORK", work_);
    }
    // Also fails a test whose log counted a message without a text, even if the test itself never
    // looked at that message.
    void TearDown() override {
        EXPECT_EQ(host_.log().missing_texts(), 0) << log_text();
        std::system(("rm -rf '" + work_ + "'").c_str());
    }

    // A WORK member; type gives the sidecar's TYPE= (none when empty).
    void data_set(const std::string& name, const std::string& csv, const std::string& type = "") {
        // Both streams are temporaries that flush and close at the end of their statement, so the
        // files are complete before a step reads them.
        std::ofstream(work_ + "/" + name + ".csv", std::ios::binary) << csv;
        // For type CORR the sidecar reads {"type": "CORR"}.
        if (!type.empty())
            std::ofstream(work_ + "/" + name + ".meta.json") << R"({"type": ")" << type << "\"}";
    }
    // A raw data set with the given numeric columns and a few rows.
    void raw_data_set(const std::string& name, const std::vector<std::string>& columns) {
        std::string csv;
        for (size_t i = 0; i < columns.size(); ++i) csv += (i ? "," : "") + columns[i];
        csv += "\n";
        for (int r = 0; r < 4; ++r) {
            // The values lie between 1 and 10 and differ by row and column: the first column gets
            // 1, 8, 5, 2 and the second 4, 1, 8, 5.
            for (size_t i = 0; i < columns.size(); ++i)
                csv += (i ? "," : "") + std::to_string((r * 7 + i * 3) % 10 + 1);
            csv += "\n";
        }
        data_set(name, csv);
    }

    // Runs the submission; inspect sees PROCSTATE when the set-up completed.
    host::StepResult run(const std::string& program, std::function<void(PROCSTATE*)> inspect = {}) {
        // Clearing here limits count() and args() to the latest run, so a test must read them
        // before it runs another program.
        host_.log().clear();
        host_.step().submission = program;
        host_.step().first_line = 1;
        inspect_ = std::move(inspect);
        // Reset for each run, or a step that stops early would still show the true left by the one
        // before.
        inspected_ = false;
        host::StepResult r = run_step(&driver);
        return r;
    }
    // Runs a submission that must complete the set-up.
    void run_ok(const std::string& program, std::function<void(PROCSTATE*)> inspect) {
        // Return code 0 is not enough: inspected_ also shows that the driver got to its end, so
        // the inspector's checks did run.
        const host::StepResult r = run(program, std::move(inspect));
        EXPECT_EQ(r.rc, 0) << program << "\n" << log_text();
        EXPECT_TRUE(inspected_) << log_text();
    }

    // The statement processor's set-up steps, in its order.
    static void driver(PROCSTATE* ps) {
        // Static storage keeps the parse records alive after the driver returns. It also carries
        // them from one run to the next, so both are cleared before parsing and no error count or
        // tree is left over.
        static PARSEREC pr;
        static PARSEWORK work;
        std::memset(&pr, 0, sizeof pr);
        std::memset(&work, 0, sizeof work);
        pelox::core::host_parse_statements(pelox::frame::make_grammar_descriptor(), &pr, nullptr,
                                           nullptr, nullptr, nullptr, &work, 1, ps->session);
        // Stored before the syntax check, so ps->options is set even when the step stops on a
        // syntax error.
        ps->options = pr.root;
        if (pr.syntax_errors != 0) {
            ps->rc = RC_SYNTAX;
            pelox::core::host_stop_step(RC_SYNTAX, 0);
        }
        pelox::frame::apply_pattern_and_fitindex_options(ps);
        pelox::frame::apply_option_defaults(ps);
        pelox::frame::settle_method_and_analysis(ps);
        pelox::frame::settle_print_levels(ps);
        pelox::frame::settle_plot_requests(ps);
        pelox::frame::check_point(ps);
        STMTNODE* first = ps->options->next;
        // Statement names are blank-padded to eight characters and followed by their true length,
        // here 3 for VAR. The scan starts after the root node, and each of the four calls fills
        // its own list and count.
        pelox::core::read_name_list_statement(ps, &ps->proc_var, &ps->var_count, "VAR     ", 3,
                                              first, 3, pelox::core::kGroupModelBoundaries, nullptr,
                                              pelox::core::SCOPE_PROC);
        pelox::core::read_name_list_statement(ps, &ps->proc_partial, &ps->partial_count, "PARTIAL ",
                                              7, first, 3, pelox::core::kGroupModelBoundaries,
                                              nullptr, pelox::core::SCOPE_PROC);
        pelox::core::read_single_name_statement(ps, &ps->proc_weight, &ps->weight_count, "WEIGHT  ",
                                                6, first, 3, pelox::core::kGroupModelBoundaries,
                                                nullptr, pelox::core::SCOPE_PROC);
        pelox::core::read_single_name_statement(ps, &ps->proc_freq, &ps->freq_count, "FREQ    ", 4,
                                                first, 3, pelox::core::kGroupModelBoundaries,
                                                nullptr, pelox::core::SCOPE_PROC);
        pelox::frame::check_point(ps);
        for (int32_t* c :
             {&ps->var_count, &ps->partial_count, &ps->weight_count, &ps->freq_count}) {
            // A negative count becomes 0, so the routines below see an empty list.
            if (*c < 0) *c = 0;
        }
        const int nm = pelox::core::count_statements("MODEL   ", ps->options);
        const int ng = pelox::core::count_statements("GROUP   ", ps->options);
        const bool patterns = pelox::frame::has_mean_pattern(ps->options) ||
                              pelox::frame::has_cov_pattern(ps->options);
        // Patterns need more room: the MODEL statements plus one record per group, with at least
        // one. With no MODEL and two GROUP statements that is 0 + 2 = 2 records; without patterns
        // it would be 1.
        const int records = patterns ? nm + (ng > 1 ? ng : 1) : (nm > 0 ? nm : 1);
        ps->models = static_cast<MODELREC*>(pelox::core::pmemzer(
            0, pelox::core::kPoolModels, records * static_cast<int>(sizeof(MODELREC)), nullptr, 1));
        if (nm > 0) {
            ps->model_count = nm;
            pelox::frame::model_statements(ps, patterns);
        } else {
            // With patterns and no MODEL statement the count starts at 0, although records are
            // already allocated.
            ps->model_count = patterns ? 0 : 1;
            pelox::frame::single_model_statement(ps, patterns);
        }
        if (patterns) opt_set(ps->options, procopt::kPatternModels, true);
        // There is at least one record, because a program without GROUP statements still uses the
        // default group.
        ps->groups = static_cast<GROUPREC*>(pelox::core::pmemzer(
            0, pelox::core::kPoolGroups, (ng > 1 ? ng : 1) * static_cast<int>(sizeof(GROUPREC)),
            nullptr, 1));
        if (ng > 0) {
            pelox::frame::process_group_variable_statements(ps);
        } else {
            ps->group_count = 1;
            pelox::frame::init_default_group(ps);
        }
        // Tests the option bit set above, after the group records have been filled in.
        if (opt_on(ps->options, procopt::kPatternModels))
            pelox::frame::assign_groups_to_models(ps, nm);
        pelox::frame::open_group_data_sets(ps);
        pelox::frame::check_point(ps);
        pelox::frame::pelmd2(ps);
        pelox::frame::check_group_variable_lists(ps);
        pelox::frame::check_point(ps);
        // Set before the inspector is called. A fatal assertion in the inspector returns from the
        // inspector alone, so the flag keeps its meaning.
        inspected_ = true;
        // run() may be called without an inspector, and calling an empty std::function would
        // throw.
        if (inspect_) inspect_(ps);
    }

    // --- the structured log ---
    int count(int number) {
        int n = 0;
        // The comparison adds 0 or 1; messages from other catalogues do not count even if their
        // number matches.
        for (const auto& m : host_.log().messages()) n += m.catalogue == 352 && m.number == number;
        return n;
    }
    std::vector<std::string> args(int number, int k = 0) {
        for (const auto& m : host_.log().messages()) {
            // k counts down on matching messages only, because && stops before it otherwise. With
            // k = 1 the first match is passed over and the second returned.
            if (m.catalogue == 352 && m.number == number && k-- == 0) return m.args;
        }
        // With no such message the result is empty, so a comparison with expected arguments fails
        // instead of reading past the log.
        return {};
    }
    std::string log_text() {
        std::string s;
        for (const auto& m : host_.log().messages())
            s += std::to_string(m.number) + ": " + m.text + "\n";
        return s;
    }

    // --- records ---
    static std::string str(const NAMEREF& n) {
        // Names are read by their stored length, and a null name gives an empty string.
        return n.name ? std::string(n.name, static_cast<size_t>(n.length)) : "";
    }
    static std::vector<std::string> names(const NAMEREF* list, int n) {
        std::vector<std::string> v;
        for (int i = 0; i < n; ++i) v.push_back(str(list[i]));
        return v;
    }
    // The cast is unchecked: call this only for a model whose language is PATH.
    static PATHSPEC* path_of(PROCSTATE* ps, int model = 0) {
        return static_cast<PATHSPEC*>(ps->models[model].language_record);
    }
    // Distinct free parameters of a PATH model: every named, generated or
    // default entry that is not a fixed value, counted once per name.
    static int free_parameters(const PATHSPEC* s) {
        std::set<std::string> seen;
        auto add = [&](const NAMEREF* parms, int n) {
            for (int i = 0; i < n; ++i) {
                // For parameters, index holds a state code, and these four states mark entries
                // that are not estimated.
                const int32_t st = parms[i].index;
                if (st == PARM_FIXED || st == PARM_UNIT || st == PARM_DELETE || st == PARM_DELETED)
                    continue;
                std::string name = str(parms[i]);
                // Upper-casing makes b and B one parameter. The cast to unsigned char is needed
                // because toupper is undefined for negative values.
                for (char& c : name)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                seen.insert(name);
            }
        };
        // All eight lists feed one set, so a parameter shared between, say, a path and a
        // covariance counts once.
        add(s->path_parm, s->npath);
        add(s->pvar.parms, s->npvar);
        add(s->pcov.parms, s->npcov);
        add(s->mean.parms, s->nmean);
        add(s->def_var_exo.parms, s->ndef_var_exo);
        add(s->def_var_endo.parms, s->ndef_var_endo);
        add(s->def_cov.parms, s->ndef_cov);
        add(s->def_mean.parms, s->ndef_mean);
        return static_cast<int>(seen.size());
    }

    std::string work_;
    // Static because driver is passed as a plain function pointer and cannot reach the fixture
    // object.
    static inline std::function<void(PROCSTATE*)> inspect_;
    static inline bool inspected_ = false;
};

}  // namespace pelox::test
