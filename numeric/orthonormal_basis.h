// An orthonormal basis grown one vector at a time: what a new vector adds
// to the span of those before it, kept when it is more than the rounding
// of taking their parts out.
#pragma once

#include <vector>

namespace pelox::numeric {

class OrthonormalBasis {
  public:
    // A vector whose part outside the span keeps at most `dependence` of
    // its length lies in the span.
    explicit OrthonormalBasis(double dependence) : dependence_(dependence) {}
    // Adds v's part outside the span, brought to unit length (Gram-Schmidt
    // twice over, so that it keeps no rounding of the parts taken out);
    // false, the basis unchanged, when v lies in the span (or is 0).
    bool add(std::vector<double> v);
    const std::vector<std::vector<double>>& vectors() const { return basis_; }

  private:
    double dependence_;
    std::vector<std::vector<double>> basis_;
};

}  // namespace pelox::numeric
