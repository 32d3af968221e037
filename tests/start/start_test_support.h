// Small RAM forms with their start-value work set for the tests of the
// start-value routines: proposal arrays, a packed moment matrix in matrix
// positions and the position map, under a bare step state.
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "core/missing.h"
#include "start/initial_estimates.h"
#include "start/start_methods.h"
#include "tests/evaluate/eval_fixture.h"
#include "tests/frame/frame_fixture.h"

namespace pelox::test {

inline double na() { return missing_value(); }

// A RAM model with its work set.
struct StartModel {
    evaltest::RamModel rm;
    std::array<std::vector<double>, RAM_BLOCK_COUNT> starts;
    std::vector<int32_t> positions;
    std::vector<int32_t> flags;
    std::vector<double> moments;  // packed, order n, all missing at first
    std::vector<double> working;
    STARTRESULT result{};

    int n() const { return rm.u + rm.m; }
    // Builds the form, hangs the proposal arrays on it and maps the positions.
    void build(int parm_count) {
        rm.build();
        rm.form.model = &rm.model;
        for (int b = 0; b < RAM_BLOCK_COUNT; ++b) {
            starts[b].assign(std::max<size_t>(rm.parms[b].size(), 1), na());
            rm.form.entry_starts[b] = starts[b].data();
        }
        positions.assign(n(), -1);
        fill_position_map(rm.form, positions.data());
        flags.assign(n(), 0);
        moments.assign(static_cast<size_t>(n()) * (n() + 1) / 2, na());
        working.assign(parm_count, na());
    }
    // Moment of two model variables.
    double& m(int a, int b) {
        const int i = positions[a], j = positions[b];
        return moments[i >= j ? i * (i + 1) / 2 + j : j * (j + 1) / 2 + i];
    }
    double* start(int block, int k) { return &starts[block][k]; }
};

// Step state for the routines that take pools or read the step.
class StartKernelTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        ps = bare_procstate();
    }
    PROCSTATE* ps = nullptr;
};

}  // namespace pelox::test
