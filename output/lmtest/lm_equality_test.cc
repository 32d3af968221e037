// The LM test of releasing equality constraints: a parameter named at
// several places, one place released into a parameter of its own while
// the other places keep the parameter.  Table "LagrangeEquality".
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/pool_arena.h"
#include "host/data_records.h"
#include "host/message_numbers.h"
#include "output/lmtest/lm_later_tests.h"
#include "output/lmtest/lm_release_solver.h"
#include "output/lmtest/lm_release_table.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "proc_options.h"
#include "procstate.h"

using namespace pelox::core;

namespace pelox::output {

namespace {

using pelox::packed_index;

constexpr int32_t kSiteEqualityWork = 2232;

struct SplitResult {
    bool singular = true;
    double lm = 0.0;
    double released = 0.0;  // change of the released place
    double rest = 0.0;      // change of the parameter at its other places
};

// Splits parameter k into place w and the rest of its places: the joint
// test of the two with the other free parameters partialled out (c: the
// inverse information swept on k, so that outside row and column k it is
// the inverse information of the others).
SplitResult split_place(const EqParmNode& node, size_t w, const double* c, const double* h,
                        const double* g, int32_t n, double total_n, double tol,
                        double* cross_rows) {
    const int32_t k = node.parameter;
    const size_t l = node.places.size();
    const double* b = node.cross.data() + w * n;
    const double x0 = node.gradient[w];
    const double a00 = node.block[w * l + w];
    // The place's cross term with k holds its own term and its terms with
    // k's other places (and, through dependent parameters, with theirs).
    const double a01 = b[k] - a00;
    double* b0 = cross_rows;
    double* b1 = cross_rows + n;
    for (int32_t i = 0; i < n; ++i) {
        b0[i] = b[i];
        b1[i] = h[packed_index(k, i)] - b[i];
    }
    b0[k] = b1[k] = 0.0;
    const double x[2] = {x0, g[k] - x0};
    const double a[3] = {a00, a01, h[packed_index(k, k)] - a00 - 2.0 * a01};
    LmReleaseBlock blk;
    blk.m = n;
    blk.k = 2;
    blk.x = x;
    blk.b = cross_rows;
    blk.a = a;
    blk.c = c;
    const LmReleaseResult r = solve_lm_release_block(blk, total_n, tol);
    SplitResult out;
    if (r.singular) return out;
    out.singular = false;
    out.lm = r.lm;
    out.released = r.change[0];
    out.rest = r.change[1];
    return out;
}

}  // namespace

int print_lagrange_equality(PROCSTATE* ps, const EqParmList& list, double* v, const double* h,
                            const double* g, int method, int32_t* pool_handle) {
    if (ps == nullptr) return 0;
    const int32_t n = ps->indep_parm_count;
    auto* cross_rows =
        pool_array_or_null<double>(TEMPMEM, std::max(2 * n, 1), kSiteEqualityWork, pool_handle);
    if (cross_rows == nullptr) return -1;
    std::vector<ReleaseLabel> labels;
    ReleaseTableShape shape;
    shape.name = "LagrangeEquality";
    shape.label_text = msg::kTextEqualityLabel;
    shape.model_column = ps->model_count >= 1 && ps->models[0].number >= 1;
    shape.no_p = method == METHOD_ULS || method == METHOD_DWLS;
    for (const EqParmNode& node : list.nodes) {
        if (node.parameter >= n) continue;
        shape.name_width =
            std::max(shape.name_width, static_cast<int>(ps->parm_names[node.parameter].length));
        for (const EqPlace& p : node.places) labels.push_back(label_release_place(ps, p));
    }
    if (labels.empty()) return 0;
    ReleaseTable table(ps, shape, labels);
    char* status = nullptr;
    double* work = nullptr;
    if (n > 0) {
        PoolArena room(TEMPMEM, pool_handle, kSiteEqualityWork, PoolArena::kMayRefuse);
        status = room.take<char>(n);
        work = room.take<double>(n);
        if (status == nullptr || work == nullptr) return -1;
        std::memset(status, hostdata::kUnsweptByte, static_cast<size_t>(n));
    }
    const double tol = ps->options->values[procopt::kSlotSingular].value.number;
    std::vector<double> d0(static_cast<size_t>(std::max(n, 0)));
    for (int32_t i = 0; i < n; ++i) d0[i] = std::fabs(v[packed_index(i, i)]);
    auto sweep_k = [&](int32_t k) {
        host_sweep_matrix(v, k, n, status, work,
                          relative_sweep_tolerance(tol, d0[k], status[k] == hostdata::kSweptByte));
    };
    const double total_n = ps->sample_multiplier;
    ReleaseRow& row = table.cells();
    size_t label_at = 0;
    for (const EqParmNode& node : list.nodes) {
        const int32_t k = node.parameter;
        if (k >= n) continue;
        const NAMEREF& name = ps->parm_names[k];
        fill_fixed_cell(row.name, 32, name.name, static_cast<int>(name.length));
        const double estimate = ps->parm_values[k];
        row.value = estimate;
        if (n > 0) sweep_k(k);
        SplitResult first;
        for (size_t w = 0; w < node.places.size(); ++w) {
            SplitResult r;
            if (node.places.size() == 2 && w == 1) {
                // Two places: releasing either leaves the same two
                // parameters, with the changes exchanged.
                r = first;
                std::swap(r.released, r.rest);
            } else {
                r = split_place(node, w, v, h, g, n, total_n, tol, cross_rows);
            }
            if (w == 0) first = r;
            row.model = node.places[w].model_number;
            row.term = 1;
            table.set_place(labels[label_at++]);
            if (r.singular) {
                row.lm = row.p = row.change = row.rel_change = row.new_value = row.rel_value =
                    missing_value();
            } else {
                row.lm = r.lm;
                row.p = release_p_value(r.lm);
                row.change = r.rest;
                row.rel_change = r.released;
                row.new_value = estimate + r.rest;
                row.rel_value = estimate + r.released;
            }
            table.add_row();
        }
        if (n > 0) sweep_k(k);
    }
    table.finish();
    return 0;
}

}  // namespace pelox::output
