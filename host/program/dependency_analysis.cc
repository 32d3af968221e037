// Data-flow dependences of the statements' symbols.
#include "host/program/dependency_analysis.h"

namespace pelox::host::program {

namespace {

void collect_reads(const Program& p, int e, std::vector<int>* out) {
    if (e < 0) return;
    const Expr& x = p.exprs[static_cast<size_t>(e)];
    if (x.kind == ExprKind::Symbol) out->push_back(x.symbol);
    for (int a : x.args) collect_reads(p, a, out);
}

}  // namespace

void Dependencies::build(const Program& program, int symbol_count) {
    n_ = symbol_count;
    words_ = (n_ + 63) / 64;
    bits_.assign(static_cast<size_t>(n_) * static_cast<size_t>(words_), 0);

    // Direct edges: the target of an assignment depends on what its value
    // reads; a loop index on its start and step (its stop only decides how
    // often the body runs).
    std::vector<int> reads;
    for (const Stmt& s : program.stmts) {
        reads.clear();
        if (s.kind == StmtKind::Assign) {
            collect_reads(program, s.expr, &reads);
        } else if (s.kind == StmtKind::Loop) {
            collect_reads(program, s.start, &reads);
            collect_reads(program, s.step, &reads);
        } else {
            continue;
        }
        if (s.target < 0 || s.target >= n_) continue;
        for (int r : reads) {
            if (r >= 0 && r < n_) set(s.target, r);
        }
    }

    // Transitive closure: row u takes in the rows of the symbols it holds,
    // until nothing changes.
    bool changed = true;
    while (changed) {
        changed = false;
        for (int u = 0; u < n_; ++u) {
            uint64_t* ru = row(u);
            for (int w = 0; w < words_; ++w) {
                uint64_t word = ru[w];
                while (word != 0) {
                    const int bit = __builtin_ctzll(word);
                    word &= word - 1;
                    const int x = w * 64 + bit;
                    if (x == u) continue;
                    const uint64_t* rx = row(x);
                    for (int k = 0; k < words_; ++k) {
                        const uint64_t merged = ru[k] | rx[k];
                        if (merged != ru[k]) {
                            ru[k] = merged;
                            changed = true;
                        }
                    }
                }
            }
        }
    }
    built_ = true;
}

bool Dependencies::depends(int u, int x) const {
    if (!built_ || u < 0 || x < 0 || u >= n_ || x >= n_) return false;
    return (bits_[static_cast<size_t>(u) * static_cast<size_t>(words_) +
                  static_cast<size_t>(x / 64)] >>
            (x % 64)) &
           1;
}

}  // namespace pelox::host::program
