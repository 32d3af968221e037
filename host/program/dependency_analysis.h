// Which symbols each symbol of the statements may depend on: the data flow
// through assignments (and DO loop indices), followed transitively.  The
// analysis ignores statement order and conditions, so it may name a
// dependence that a particular run does not exercise; the derivative with
// respect to such a symbol is then 0.  A symbol used only in a condition is
// no dependence: the value is piecewise constant in it.
#pragma once

#include <span>
#include <vector>

#include "host/program/program_ast.h"

namespace pelox::host::program {

class Dependencies {
  public:
    // Collects the direct dependences of `program` over statement symbols
    // 0 .. symbol_count - 1: time and memory linear in the program's length.
    void build(const Program& program, int symbol_count);
    bool built() const { return built_; }

    // For each symbol u of `from`, the positions k (increasing) of the
    // symbols inputs[k] on which u may depend, through one assignment or a
    // chain of them.  The chains are followed once for all of `from`, over
    // the strongly connected parts of the data flow (a loop that feeds a
    // symbol back into itself is one part), so that the cost is the size of
    // the flow reachable from `from` times the words of a set of the inputs,
    // however long the chains.  Ids outside the symbols depend on nothing.
    std::vector<std::vector<int>> reached(std::span<const int> from,
                                          std::span<const int> inputs) const;

  private:
    bool built_ = false;
    int n_ = 0;
    // The direct dependences in compressed rows: symbol u reads
    // reads_[first_[u] .. first_[u + 1] - 1].
    std::vector<int> first_;
    std::vector<int> reads_;
};

}  // namespace pelox::host::program
