// Which symbols each symbol of the statements may depend on: the data flow
// through assignments (and DO loop indices), followed transitively.  The
// analysis ignores statement order and conditions, so it may name a
// dependence that a particular run does not exercise; the derivative with
// respect to such a symbol is then 0.  A symbol used only in a condition is
// no dependence: the value is piecewise constant in it.
#pragma once

#include <cstdint>
#include <vector>

#include "host/program/program_ast.h"

namespace pelox::host::program {

class Dependencies {
  public:
    // Analyses `program` over statement symbols 0 .. symbol_count - 1.
    void build(const Program& program, int symbol_count);
    bool built() const { return built_; }
    // Whether the value of symbol u may depend on symbol x.
    bool depends(int u, int x) const;

  private:
    bool built_ = false;
    int n_ = 0;
    int words_ = 0;
    std::vector<uint64_t> bits_;  // row u: the symbols u depends on

    uint64_t* row(int u) {
        return bits_.data() + static_cast<size_t>(u) * static_cast<size_t>(words_);
    }
    void set(int u, int x) { row(u)[x / 64] |= uint64_t{1} << (x % 64); }
};

}  // namespace pelox::host::program
