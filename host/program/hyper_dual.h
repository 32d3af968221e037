// Hyper-dual numbers over n directions: a value with its gradient and
// Hessian with respect to n seeded inputs, carried through every operation
// by the chain rule, so that one forward pass through the statements yields
// exact first and second derivatives of every assigned symbol.
//
// The classic hyper-dual number a + b e1 + c e2 + d e1e2 (Fike and Alonso
// 2011, AIAA 2011-886) gives one mixed second derivative per pass; carrying
// all n first and n(n+1)/2 second parts at once is the same algebra applied
// to every pair of directions (truncated second-order Taylor arithmetic,
// Griewank and Walther 2008, ch. 13).
#pragma once

#include <vector>

#include "host/program/functions.h"
#include "packed_index.h"

namespace pelox::host::program {

// The directions of one run: n inputs, and whether second derivatives are
// carried (order 2) or only first ones (order 1).
struct DualShape {
    int n = 0;
    int order = 1;
    // Doubles of derivative parts: n, plus n(n+1)/2 Hessian elements at order 2.
    int size() const { return order == 2 ? n + packed_size(n) : n; }
};

// Position of Hessian element (i, j) in the packed lower triangle.
using pelox::packed_index;

struct HyperDual {
    double v = 0;
    // Empty: every derivative is zero (a constant).  Otherwise shape.size()
    // doubles: the gradient, then (order 2) the packed Hessian.
    std::vector<double> d;
};

HyperDual hd_constant(double v);
// The input seeded in direction `dir`: gradient e_dir, Hessian 0.
HyperDual hd_variable(const DualShape& s, double v, int dir);

// f(a) given f, f' and f'' at a's value.
HyperDual hd_unary(const DualShape& s, const HyperDual& a, const Partials1& p);
// f(a, b) given its partials at (a, b).  An operand without derivative parts
// adds no terms, so a partial that does not exist (NaN) with respect to a
// constant operand does no harm.
HyperDual hd_binary(const DualShape& s, const HyperDual& a, const HyperDual& b, const Partials2& p);

// dx/d(input i) and d2x/d(input i)d(input j); 0 for a constant.
double hd_gradient(const DualShape& s, const HyperDual& x, int i);
double hd_hessian(const DualShape& s, const HyperDual& x, int i, int j);

}  // namespace pelox::host::program
