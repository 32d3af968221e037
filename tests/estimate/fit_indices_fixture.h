// In-process fixture of the fit-index tests: a submission through the
// set-up and the parameter table, then the group data passes as the run
// driver makes them, so that a test can set the parameter values and
// compute the fit vectors.
#pragma once

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "data/data_phase.h"
#include "estimate/fit_indices.h"
#include "frame/group_data_run.h"
#include "grouprec.h"
#include "tests/languages/parmtable/parmtable_fixture.h"
#include "zma/zma.h"

namespace pelox::test {

class FitIndicesTest : public ParmTableTest {
  public:
    // The Holzinger-Swineford (1939) example data as WORK member "hs".
    void holzinger_data() {
        data_set("hs", read_source_file("examples/data/holzinger_swineford_1939.csv"));
    }

    // Runs the program through the parameter table, forms every group's
    // moments and hands the state to `inspect`.
    void run_with_data(const std::string& program, std::function<void(PROCSTATE*)> inspect) {
        bool reached = false;
        run_table_ok(program, [&](PROCSTATE* ps) {
            ASSERT_EQ(pelox::zma::zmainit(11 + 3 * ps->group_count, 512, 4096, 2, 90), 0);
            ps->zma_idle = 0;
            ps->first_free_matrix = 11;
            int h = 11;
            for (int k = 0; k < ps->group_count; ++k) {
                GROUPREC& g = ps->groups[k];
                g.moment_matrix = ++h;
                g.weight_matrix = ++h;
            }
            for (int pass = 0; pass < 2; ++pass) {
                for (int k = 0; k < ps->group_count; ++k) {
                    GROUPREC& g = ps->groups[k];
                    ASSERT_EQ(
                        (pass == 0
                             ? pelox::data::read_group_pass(
                                   current_procstate(), &g,
                                   {pelox::data::GroupUse::fitted, g.model->mean_structure != 0})
                             : pelox::frame::describe_group_data(
                                   current_procstate(), &g,
                                   {pelox::data::GroupUse::fitted, g.model->mean_structure != 0})),
                        0)
                        << log_text();
                }
            }
            reached = true;
            inspect(ps);
            pelox::zma::zmaend();
        });
        EXPECT_TRUE(reached);
    }

    static void set_value(PROCSTATE* ps, const std::string& name, double v) {
        for (int i = 0; i < ps->parm_count; ++i) {
            if (str(ps->parm_names[i]) == name) {
                ps->parm_values[i] = v;
                return;
            }
        }
        ADD_FAILURE() << "no parameter " << name;
    }

    // The vectors of one call at the current values.
    static std::vector<FITVECTOR> fit_vectors(PROCSTATE* ps, int mode = FITMODE_OVERALL,
                                              int method = -1) {
        pelox::estimate::FitInputs in;
        in.method = method < 0 ? ps->method : method;
        in.mode = mode;
        pelox::estimate::gather_fit_inputs(ps, in);
        const pelox::estimate::FitFlags flags = pelox::estimate::derive_fit_flags(in);
        const int k = static_cast<int>(in.groups.size());
        std::vector<FITVECTOR> v(mode == FITMODE_OVERALL ? 1 : k + (k > 1 ? 1 : 0));
        pelox::estimate::fill_fit_vectors(in, flags, v, false);
        return v;
    }
};

}  // namespace pelox::test
