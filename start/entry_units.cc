// Sizes of the free entries of RAM-form and pattern-form models from the
// deviations of their variables.
#include "start/entry_units.h"

#include <cmath>

#include "core/data/missing.h"
#include "packed_index.h"
#include "procstate.h"
#include "start/initial_estimates.h"
#include "start/start_support.h"
#include "start/unit_scale.h"

namespace pelox::start {

using namespace startwork;

namespace {

// Marks the rows of a pattern list in packed storage order.
constexpr int32_t kListInOrder = -10000;

// NaN is the mark of an unknown size throughout this code, so a size must be tested here before it
// enters a product or quotient.
bool known(double v) { return !std::isnan(v); }

// The variables' sizes, by matrix position, completed for the latent ones.
class LatentSizes {
  public:
    LatentSizes(const RAMFORM& f, const int32_t* positions, std::vector<double>& sd)
        : f_(f), positions_(positions), sd_(sd) {}

    // The short-circuit order sets the priority: a round ends with the first rule that changes a
    // size, and the next round starts again from the ties. Indicators are thus consulted only when
    // neither ties nor fixed variances can add anything. A size just found can pass along further
    // ties before a weaker rule is tried. Sizes no rule reaches become 1, so the divisions that
    // follow see no unknown.
    void complete() {
        // Each round settles at least one more variable, or none is left.
        for (size_t round = 0; round <= sd_.size(); ++round)
            if (!ties() && !fixed_variances() && !from_indicators()) break;
        for (double& s : sd_)
            if (!known(s)) s = 1.0;
    }

  private:
    // The fixed nonzero paths: an unknown end takes the known one's size.
    bool ties() {
        bool changed = false;
        for (int32_t block : {RAM_B, RAM_GAMMA}) {
            const SPARSEBLOCK& b = ram_block(f_, block);
            for (int32_t e = 0; e < b.fixed_count; ++e) {
                const FIXEDENTRY& fe = b.fixed_entries[e];
                // The path's value serves only to show that there is a tie; a path fixed at 2
                // copies the size just as one fixed at 1 does.
                if (is_missing(fe.value) || fe.value == 0.0) continue;
                double& to = sd_[positions_[fe.row]];
                double& from = sd_[positions_[path_source(f_, block, fe.column)]];
                // Sizes already known are never overwritten. With both ends unknown nothing
                // happens, and a later round retries the pair. The references point into sd_, so
                // later entries of the same pass already see a size set here.
                if (!known(to) && known(from)) to = from, changed = true;
                if (!known(from) && known(to)) from = to, changed = true;
            }
        }
        return changed;
    }

    // A latent variable (or residual) with a fixed variance: its root.
    bool fixed_variances() {
        bool changed = false;
        for (int32_t block : {RAM_PDD, RAM_PII}) {
            const SPARSEBLOCK& b = ram_block(f_, block);
            // Rows of the RAM_PII block count from its own first variable, which follows the
            // n_endo endogenous ones in the model's numbering.
            const int32_t first = block == RAM_PII ? f_.n_endo : 0;
            for (int32_t e = 0; e < b.fixed_count; ++e) {
                const FIXEDENTRY& fe = b.fixed_entries[e];
                // The negated comparison also turns away a NaN value, so the root below is taken
                // of positive numbers only; a variance fixed at 4 gives the size 2.
                if (fe.row != fe.column || is_missing(fe.value) || !(fe.value > 0.0)) continue;
                double& s = sd_[positions_[first + fe.row]];
                if (!known(s)) s = std::sqrt(fe.value), changed = true;
            }
        }
        return changed;
    }

    // A latent variable that nothing fixes: the geometric mean of the sizes
    // of the variables it points to.
    bool from_indicators() {
        const int32_t n = variable_count(f_);
        // Indexed by matrix position, like sd_, so the positions must lie in 0 to n - 1.
        std::vector<std::vector<double>> pointed(static_cast<size_t>(n));
        for (int32_t block : {RAM_B, RAM_GAMMA}) {
            const SPARSEBLOCK& b = ram_block(f_, block);
            auto add = [&](int32_t row, int32_t column) {
                const double to = sd_[positions_[row]];
                if (known(to)) pointed[positions_[path_source(f_, block, column)]].push_back(to);
            };
            for (int32_t e = 0; e < b.parm_count; ++e)
                add(b.parm_entries[e].row, b.parm_entries[e].column);
            for (int32_t e = 0; e < b.fixed_count; ++e)
                add(b.fixed_entries[e].row, b.fixed_entries[e].column);
        }
        bool changed = false;
        // Sizes are assigned only after all have been gathered, so the result does not depend on
        // the order of the variables; one set here counts as an indicator from the next round on.
        // Indicators of sizes 2 and 8 give 4, which makes the units of their paths 0.5 and 2,
        // balanced around 1.
        for (int32_t v = 0; v < n; ++v) {
            if (known(sd_[v]) || pointed[v].empty()) continue;
            sd_[v] = signed_geometric_mean(pointed[v]);
            changed = true;
        }
        return changed;
    }

    const RAMFORM& f_;
    const int32_t* positions_;
    std::vector<double>& sd_;
};

}  // namespace

namespace {

// A model's n variables' moments pooled over its groups, weighted by their
// observation counts, with each element's weight sum: the packed
// covariances, then with means the n means.
struct PooledMoments {
    int32_t n = 0;
    std::vector<double> values, weights;
    // Element k divided by its weight; NaN where it has none.
    double at(int64_t k) const {
        // The absolute value lets a negative weight sum through, while a zero or NaN sum gives NaN
        // instead of a division.
        return std::isgreater(std::fabs(weights[k]), 0.0) ? values[k] / weights[k] : NAN;
    }
};

PooledMoments pool_model_moments(const MODELREC& model, int32_t n, const int32_t* positions,
                                 bool means) {
    PooledMoments p;
    // A negative n counts as 0, and callers must size their results by p.n, not by their own n.
    // With n = 3 there are 6 packed covariances, and the means take elements 6 to 8.
    p.n = n = std::max(n, 0);
    const int64_t ncov = pelox::packed_size(n);
    p.values.assign(static_cast<size_t>(ncov + (means ? n : 0)), 0.0);
    p.weights.assign(p.values.size(), 0.0);
    // Declared outside the branch because positions may point into it until the pooling loop ends.
    std::vector<int32_t> identity;
    if (positions == nullptr) {
        identity.resize(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) identity[i] = i;
        positions = identity.data();
    }
    // Without a process state no group is pooled; the weights stay 0 and every element reads as
    // NaN.
    const PROCSTATE* ps = current_procstate();
    for (int32_t gi = 0; ps != nullptr && gi < model.group_count; ++gi) {
        const GROUPREC& g = ps->groups[model.group_indices[gi]];
        // A group whose nobs is not positive is weighted by n_incomplete instead.
        const double w = g.nobs > 0.0 ? g.nobs : g.n_incomplete;
        pool_group_moments(p.values.data(), means ? p.values.data() + ncov : nullptr,
                           p.weights.data(), &g, 0, n, positions, w, means);
    }
    return p;
}

}  // namespace

std::vector<double> observed_deviations(const MODELREC& model, int32_t n,
                                        const int32_t* positions) {
    const PooledMoments p = pool_model_moments(model, n, positions, false);
    std::vector<double> sd(static_cast<size_t>(p.n), NAN);
    for (int32_t i = 0; i < p.n; ++i) {
        const double v = p.at(pelox::packed_index(i, i));
        // A zero, negative, infinite or NaN variance leaves the NaN in place, which
        // ram_entry_units later completes and pattern_entry_units takes as 1.
        if (std::isgreater(v, 0.0) && std::isfinite(v)) sd[i] = std::sqrt(v);
    }
    return sd;
}

std::vector<double> observed_means(const MODELREC& model, int32_t n, const int32_t* positions) {
    const PooledMoments p = pool_model_moments(model, n, positions, true);
    const int64_t ncov = pelox::packed_size(p.n);
    std::vector<double> means(static_cast<size_t>(p.n), missing_value());
    for (int32_t i = 0; i < p.n; ++i) {
        // A mean may have any sign, so only finiteness is tested, unlike for the variances.
        const double m = p.at(ncov + i);
        if (std::isfinite(m)) means[i] = m;
    }
    return means;
}

void pattern_entry_position(const PATTERNFORM& f, int32_t e, int32_t* row, int32_t* column) {
    // Entry 0 is read whatever e is, so the list must not be empty.
    const bool in_order = f.parm_cov_entries[0].row == kListInOrder;
    // The row field of a listed entry holds a packed index here, not a matrix row.
    const int64_t c = in_order ? e : f.parm_cov_entries[e].row;
    // The root gives the row or one more, and the loops correct it, also for rounding. For c = 4
    // it is 2.87, so row 2, and column 4 - 3 = 1. For c = 2 it is 2.06, but row 2 starts at 3, so
    // the row steps back to 1, with column 1.
    int32_t r = static_cast<int32_t>(std::floor(std::sqrt(2.0 * static_cast<double>(c) + 0.25)));
    while (r > 0 && pelox::packed_size(r) > c) --r;
    while (pelox::packed_size(r + 1) <= c) ++r;
    *row = r;
    *column = static_cast<int32_t>(c - pelox::packed_size(r));
}

std::vector<std::vector<double>> ram_entry_units(const RAMFORM& f, const int32_t* positions,
                                                 std::vector<double> sd) {
    // sd is this function's own copy, so completing it leaves the caller's sizes unchanged.
    LatentSizes(f, positions, sd).complete();
    std::vector<std::vector<double>> units(RAM_BLOCK_COUNT);
    for (int32_t block = 0; block < RAM_BLOCK_COUNT; ++block) {
        const SPARSEBLOCK& b = ram_block(f, block);
        units[block].resize(std::max(b.parm_count, 0));
        for (int32_t e = 0; e < b.parm_count; ++e) {
            const PARMENTRY& pe = b.parm_entries[e];
            double u = 1.0;
            // With sizes 6 for the row and 2 for the other variable, a path has the unit 3 and a
            // covariance 12. In RAM_PID only the row is shifted by n_endo, since its column is an
            // endogenous variable.
            switch (block) {
                case RAM_B:
                case RAM_GAMMA:
                    u = sd[positions[pe.row]] / sd[positions[path_source(f, block, pe.column)]];
                    break;
                case RAM_PDD:
                    u = sd[positions[pe.row]] * sd[positions[pe.column]];
                    break;
                case RAM_PII:
                    u = sd[positions[f.n_endo + pe.row]] * sd[positions[f.n_endo + pe.column]];
                    break;
                case RAM_PID:
                    u = sd[positions[f.n_endo + pe.row]] * sd[positions[pe.column]];
                    break;
                case RAM_WD:
                    u = sd[positions[pe.row]];
                    break;
                default:
                    u = sd[positions[f.n_endo + pe.row]];
                    break;
            }
            // A product or quotient can overflow or underflow to 0 even for finite sizes; such a
            // unit falls back to 1.
            units[block][e] = std::isfinite(u) && u > 0.0 ? u : 1.0;
        }
    }
    return units;
}

std::vector<double> pattern_entry_units(const PATTERNFORM& f, const std::vector<double>& sd,
                                        bool means) {
    // The range test also covers an sd shorter than the pattern's variables, whose remaining sizes
    // then count as 1.
    auto size = [&](int32_t v) {
        return v >= 0 && v < static_cast<int32_t>(sd.size()) && known(sd[v]) ? sd[v] : 1.0;
    };
    std::vector<double> units;
    for (int32_t e = 0; e < f.parm_cov_count; ++e) {
        int32_t r = 0, c = 0;
        pattern_entry_position(f, e, &r, &c);
        units.push_back(size(r) * size(c));
    }
    if (!means) return units;
    // The count is tested first because an empty list has no entry 0 to read.
    const bool in_order = f.parm_mean_count > 0 && f.parm_mean_entries[0].row == kListInOrder;
    // Mean units follow all covariance units, so mean entry e is found at parm_cov_count + e.
    for (int32_t e = 0; e < f.parm_mean_count; ++e)
        units.push_back(size(in_order ? e : f.parm_mean_entries[e].row));
    return units;
}

}  // namespace pelox::start
