// Helpers shared by the start-value routines of RAM-form models: packed
// element access, the path lists, sign bytes, the run of the programming
// statements between methods, and a task-pool work area.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/data/missing.h"
#include "core/memory/pool_arena.h"
#include "model_forms.h"
#include "packed_index.h"
#include "procstate.h"

namespace pelox::start {

namespace startwork {

// The smallest positive normal double: coefficients and weights at or below
// it count as zero.
inline constexpr double kTinyNormal = 2.2250738585072014e-308;
// Allocation site of the work areas of this phase.
inline constexpr int32_t kSiteStartWork = 14;

using pelox::packed_index;
using pelox::packed_size;

// The model index of the source of a path entry: a B column is a dependent
// variable, a Gamma column an independent one.
inline int32_t path_source(const RAMFORM& f, int32_t block, int32_t column) {
    return block == RAM_GAMMA ? f.n_endo + column : column;
}
// Whether parameter entry k of a block enters with a minus sign.
inline bool entry_negated(const RAMFORM& f, int32_t block, int32_t k) {
    const SPARSEBLOCK& b = ram_block(f, block);
    return b.signs != nullptr && f.negated_entries &&
           (block == RAM_B || block == RAM_GAMMA || block == RAM_WD) && b.signs[k] != 0;
}
inline int32_t variable_count(const RAMFORM& f) { return f.n_endo + f.n_exo; }
inline int32_t observed_count(const RAMFORM& f) { return f.n_exo_obs + f.n_endo_obs; }

// w_v: 1 at dependent variable v's position, minus each path coefficient
// into v at its source's position, so that w_v' S w_v is the variance of v's
// residual.  False when a free coefficient has no value yet.
bool residual_weights(const RAMFORM& f, int32_t v, const int32_t* positions, const double* working,
                      double* w, int32_t n);

// The normal equations of rows equations A x = r in cols unknowns (A
// row-major with row stride `stride`): A'A packed into square, A'r into out.
void normal_equations(const double* a, int32_t stride, int32_t rows, int32_t cols, const double* r,
                      double* square, double* out);
// Rows m of A (row stride `stride`, `cols` used) and of r divided by
// sizes[m], where that is a positive number; null sizes: none.
void divide_rows(double* a, int32_t stride, int32_t rows, int32_t cols, double* r,
                 const double* sizes);
// The system of the P unknowns of k equations Z x = r (Z row-major, k x P):
// the normal equations when k > P, else Z's lower triangle and r as they
// stand.  Overdetermined equations each in units of their own (a moment
// of the dependent variable with each predictor) are weighed alike: row m
// of Z and r is divided by row_sizes[m] (its size in the data's units;
// null, or an entry that is not a positive number, for none) first, so
// that the solution follows a change of any variable's units.  An
// equation is cov(residual, predictor m) = 0, in the units of predictor m
// and the dependent variable: unweighed, the least squares over them
// weighed the predictors by their units, and paths into growth curves'
// tests with covariates of their own changed sign when one covariate's
// units changed.
void least_squares_system(double* z, int32_t k, int32_t P, double* r, double* square, double* out,
                          const double* row_sizes);

// The singularity tolerance of the PROC statement (positive), else the default.
double singularity_tolerance();

// When the statements compute dependent parameters, runs them once so that
// those follow the values just found; the status is not examined.
void rerun_dependents();

// The transfer of entry proposals: every parameter still without a value
// in working takes the mean of its entries' proposals, which are used up.
class ProposalTransfer {
  public:
    ProposalTransfer(double* working, int32_t parm_count);
    // The proposals of the entries of one block (starts[k] for entry k).
    void add(const SPARSEBLOCK& block, double* starts);
    // The means into the working vector.
    void finish();

  private:
    double* working_;
    int32_t parm_count_;
    std::vector<double> sums_;
    std::vector<int> counts_;
};

// Task-pool blocks for one routine, released when it leaves.  Soft: a block
// that cannot be had is null; an empty one still gets one element.
class TaskArea : public pelox::core::PoolArena {
  public:
    TaskArea()
        : pelox::core::PoolArena(pelox::core::TASKMEM, kSiteStartWork,
                                 {Refusal::kNull, Empty::kOneElement}) {}
};

}  // namespace startwork

}  // namespace pelox::start
