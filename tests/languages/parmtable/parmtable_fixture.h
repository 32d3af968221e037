// In-process fixture for the parameter table: the model set-up of the
// models fixture, then the side statements, the parameter-table phase and
// the moment index maps as the run driver calls them, before the test looks
// at the records.
#pragma once

#include <string>
#include <vector>

#include "constraints.h"
#include "frame/constraint_statements.h"
#include "frame/parameters_statement.h"
#include "frame/statement_processor.h"
#include "languages/parmtable/parameter_table.h"
#include "languages/parmtable/parameter_table_phase.h"
#include "model_forms.h"
#include "tests/frame/model_setup_fixture.h"

namespace pelox::test {

// The side statements, the parameter table and the moment index maps, in
// the order the statement processor and the run driver take them.
inline void run_parameter_table_phase(PROCSTATE* ps) {
    pelox::frame::read_side_statements(ps);
    pelox::languages::pelxstr(ps);
    pelox::languages::resolve_constraint_names(ps);
    pelox::languages::build_moment_index_maps(ps);
}

class ParmTableTest : public ModelSetupTest {
  protected:
    // Runs the set-up and the parameter table; inspect sees the result.
    host::StepResult run_table(const std::string& program,
                               std::function<void(PROCSTATE*)> inspect = {}) {
        table_inspect_ = std::move(inspect);
        table_done_ = false;
        return run(program, [](PROCSTATE* ps) {
            run_parameter_table_phase(ps);
            table_done_ = true;
            if (table_inspect_) table_inspect_(ps);
        });
    }
    void run_table_ok(const std::string& program, std::function<void(PROCSTATE*)> inspect) {
        const host::StepResult r = run_table(program, std::move(inspect));
        EXPECT_EQ(r.rc, 0) << program << "\n" << log_text();
        EXPECT_TRUE(table_done_) << program << "\n" << log_text();
    }

    static RAMFORM* ram_form(PROCSTATE* ps, int model = 0) {
        EXPECT_EQ(ps->models[model].internal_form, FORM_RAM);
        return static_cast<RAMFORM*>(ps->models[model].form_record);
    }
    static std::vector<std::string> parameter_names(const PROCSTATE* ps) {
        std::vector<std::string> v;
        for (int i = 0; i < ps->parm_count; ++i) v.push_back(str(ps->parm_names[i]));
        return v;
    }
    // Entries of a block as (row, column) pairs or (parameter, row, column).
    static std::vector<std::vector<int>> parm_entries(const SPARSEBLOCK& b) {
        std::vector<std::vector<int>> v;
        for (int i = 0; i < b.parm_count; ++i) {
            v.push_back({b.parm_entries[i].parm, b.parm_entries[i].row, b.parm_entries[i].column});
        }
        return v;
    }
    static std::vector<std::vector<int>> fixed_entries(const SPARSEBLOCK& b) {
        std::vector<std::vector<int>> v;
        for (int i = 0; i < b.fixed_count; ++i)
            v.push_back({b.fixed_entries[i].row, b.fixed_entries[i].column});
        return v;
    }
    static std::vector<int> moment_map(const PROCSTATE* ps, int group, int width) {
        int32_t** maps = pelox::languages::group_moment_maps(ps->groups[group]);
        if (maps == nullptr) return {};
        return std::vector<int>(maps[0], maps[0] + width);
    }

    static inline std::function<void(PROCSTATE*)> table_inspect_;
    static inline bool table_done_ = false;
};

}  // namespace pelox::test
