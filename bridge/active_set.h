// The working set of an active-set method for bounds and linear constraints
// (Gill, Murray & Wright 1981, chapter 5): variables fixed at their bounds,
// the linear rows held at equality, the null space of those rows over the free
// variables, the ratio test for a step and the Lagrange multipliers.
#pragma once

#include "bridge/bridge_state.h"

namespace pelox::bridge {

// A constraint that a step runs into.
enum class BlockKind { None, Lower, Upper, Row };
const char* block_kind_name(BlockKind k);

struct Block {
    BlockKind kind = BlockKind::None;
    int index = -1;      // variable or row
    double alpha = 1.0;  // largest feasible fraction of the step
};

// Multipliers in the orientation of constraints c(x) >= 0 (inequalities:
// a'x - b, lower bounds x - l, upper bounds u - x) and c(x) = b - a'x for
// equality rows and fixed variables, so that g = sum mu grad c at a
// stationary point and an inequality whose multiplier is negative can be left.
struct Multipliers {
    std::vector<double> row;    // per independent working-set row (rows() order)
    std::vector<double> bound;  // per variable; 0 where free
    double worst = 0.0;         // most negative multiplier of a droppable constraint
    BlockKind worst_kind = BlockKind::None;
    int worst_index = -1;
};

class WorkingSet {
  public:
    WorkingSet(const LinearRows& rows, const double* lower, const double* upper, int n,
               double feas_tol, double dep_tol);

    // Equal bounds, kept equality rows, and the bounds and inequality rows that
    // x meets within the feasibility tolerance (x is moved onto such bounds).
    // The distance to a bound is judged against max(size, |bound|), with the
    // variable's own size from `sizes` (n values, NaN where unknown) and 1
    // where it has none, so that a variable measured in small units is not
    // within the tolerance of every bound.
    void start(VectorXd* x, const double* sizes = nullptr);
    // Recomputes the free variables, the independent rows and Z.
    void refresh();
    // Takes over the working set a run ended with.
    void assign(const std::vector<int32_t>& bound_state, const std::vector<int>& rows);

    int free_dim() const { return static_cast<int>(z_.cols()); }
    VectorXd reduce(const VectorXd& g) const;
    MatrixXd reduce(const MatrixXd& h) const;
    // The same into *out, whose storage is kept when it has the size already:
    // the iteration reduces a matrix of order n at every pass.
    void reduce(const MatrixXd& h, MatrixXd* out) const;
    VectorXd expand(const VectorXd& p) const;

    // Largest alpha in [0, 1] for which x + alpha s keeps every constraint
    // outside the working set satisfied, with the constraint that stops it.
    Block ratio_test(const VectorXd& x, const VectorXd& s) const;
    // The point x + alpha s, put exactly on a blocking bound.
    VectorXd advance(const VectorXd& x, const VectorXd& s, double alpha, const Block& b) const;
    void add(const Block& b);
    void drop(BlockKind kind, int index);

    Multipliers multipliers(const VectorXd& g) const;
    // Orientation of a row's multiplier: -1 for equality rows, +1 otherwise.
    double orientation(int row) const { return row < rows_.meq ? -1.0 : 1.0; }

    const std::vector<int32_t>& bound_state() const { return bound_state_; }
    const std::vector<int>& rows() const { return indep_; }          // independent working rows
    const std::vector<int>& dependent_rows() const { return dep_; }  // dependent working rows
    const std::vector<int>& members() const { return members_; }  // working rows, in order of entry
    const std::vector<int>& free_vars() const { return free_; }
    int fixed_count() const;

  private:
    const LinearRows& rows_;
    const double* lower_;
    const double* upper_;
    int n_;
    double feas_tol_;
    double dep_tol_;
    std::vector<int32_t> bound_state_;
    std::vector<int> members_;  // working rows, in order of entry
    std::vector<int> indep_, dep_;
    std::vector<int> free_;
    bool identity_ = true;
    MatrixXd z_;
};

}  // namespace pelox::bridge
