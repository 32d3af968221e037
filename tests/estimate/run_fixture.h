// In-process fixture of the optimization run: a submission set up through
// the parameter table, then the data passes of its groups as the run driver
// makes them, then one optimization run; the test looks at the procedure
// state before the step's pools are freed.
#pragma once

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "core/memory/memory_pools.h"
#include "data/data_phase.h"
#include "data/group_data.h"
#include "estimate/optimization_run.h"
#include "frame/group_data_run.h"
#include "grouprec.h"
#include "modelrec.h"
#include "tests/languages/parmtable/parmtable_fixture.h"
#include "zma/zma.h"

namespace pelox::test {

class RunTest : public ParmTableTest {
  protected:
    void SetUp() override {
        ParmTableTest::SetUp();
        data_set("hs", read_source_file("examples/data/holzinger_swineford_1939.csv"));
    }

    // Readies the groups' moments as the run driver does before a run.
    static void prepare_groups(PROCSTATE* ps) {
        ASSERT_EQ(pelox::zma::zmainit(40, 512, 4096, 2, 90), 0);
        ps->zma_idle = 0;
        ps->zma.output_manager = ps->output_manager;
        ps->zma.singular = ps->options->values[procopt::kSlotSingular].value.number;
        ps->first_free_matrix = 11;
        int h = 11;
        ps->total_moments = 0;
        for (int k = 0; k < ps->group_count; ++k) {
            GROUPREC& g = ps->groups[k];
            g.moment_matrix = ++h;
            if (ps->method != METHOD_NONE && ps->method != METHOD_ULS) g.weight_matrix = ++h;
            const int means = g.model != nullptr ? g.model->mean_structure : 1;
            ASSERT_EQ(pelox::data::read_group_pass(current_procstate(), &g,
                                                   {pelox::data::GroupUse::fitted, means != 0}),
                      0);
            ASSERT_EQ(pelox::frame::describe_group_data(
                          current_procstate(), &g, {pelox::data::GroupUse::fitted, means != 0}),
                      0);
            ps->total_moments += g.nvar * (g.nvar + 1) / 2;
        }
    }

    // Sets up `program`, runs one optimization of `kind` and hands the
    // state to `inspect` with the run's result.
    // `ready`, when given, sees the state just before the run.
    host::StepResult fit(const std::string& program, std::function<void(PROCSTATE*, int)> inspect,
                         pelox::estimate::RunKind kind = pelox::estimate::RUNKIND_SINGLE,
                         std::function<void(PROCSTATE*)> ready = {}) {
        fit_inspect_ = std::move(inspect);
        fit_kind_ = kind;
        fit_ready_ = std::move(ready);
        return run(program, [this](PROCSTATE* ps) {
            // The parameter table as the statement processor builds it, with
            // the programming statements the parser handed on.
            opt_set(ps->options, procopt::kProgramStatements,
                    !host_.step().program_statements.empty());
            run_parameter_table_phase(ps);
            prepare_groups(ps);
            if (fit_ready_) fit_ready_(ps);
            int32_t pool = 0;
            const int rc = pelox::estimate::run_bridge_optimization(ps, fit_kind_, &pool);
            if (fit_inspect_) fit_inspect_(ps, rc);
            if (pool != 0) pelox::core::pmemfre(pelox::core::TEMPMEM, &pool);
        });
    }

    static double value_of(PROCSTATE* ps, const std::string& name) {
        const int i = index_of(ps, name);
        return i >= 0 ? ps->parm_values[i] : -1.0;
    }
    static double stderr_of(PROCSTATE* ps, const std::string& name) {
        const int i = index_of(ps, name);
        return i >= 0 && ps->parm_stderr != nullptr ? ps->parm_stderr[i] : -1.0;
    }
    static int index_of(PROCSTATE* ps, const std::string& name) {
        for (int i = 0; i < ps->parm_count; ++i) {
            if (str(ps->parm_names[i]) == name) return i;
        }
        return -1;
    }
    static inline std::function<void(PROCSTATE*, int)> fit_inspect_;
    static inline pelox::estimate::RunKind fit_kind_ = pelox::estimate::RUNKIND_SINGLE;
    static inline std::function<void(PROCSTATE*)> fit_ready_;
};

}  // namespace pelox::test
