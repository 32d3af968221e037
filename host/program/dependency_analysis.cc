// Data-flow dependences of the statements' symbols.
#include "host/program/dependency_analysis.h"

#include <cstdint>
#include <utility>

namespace pelox::host::program {

namespace {

// Appends the symbols expression e reads.  Expressions nest no deeper than
// the parser's height bound, so the recursion stays within the stack.
void collect_reads(const Program& p, int e, std::vector<int>* out) {
    if (e < 0) return;
    const Expr& x = p.exprs[static_cast<size_t>(e)];
    if (x.kind == ExprKind::Symbol) out->push_back(x.symbol);
    for (int a : x.args) collect_reads(p, a, out);
}

// Sets of input positions, one row of `words` 64-bit words per strongly
// connected part.
class PartSets {
  public:
    explicit PartSets(int inputs) : words_((inputs + 63) / 64) {}
    int add() {
        bits_.resize(bits_.size() + static_cast<size_t>(words_), 0);
        return parts_++;
    }
    void set(int part, int k) { row(part)[k / 64] |= uint64_t{1} << (k % 64); }
    void merge(int part, int from) {
        uint64_t* to = row(part);
        const uint64_t* src = row(from);
        for (int w = 0; w < words_; ++w) to[w] |= src[w];
    }
    std::vector<int> positions(int part) const {
        std::vector<int> out;
        const uint64_t* r = bits_.data() + static_cast<size_t>(part) * static_cast<size_t>(words_);
        for (int w = 0; w < words_; ++w) {
            for (uint64_t word = r[w]; word != 0; word &= word - 1)
                out.push_back(w * 64 + __builtin_ctzll(word));
        }
        return out;
    }

  private:
    int words_;
    int parts_ = 0;
    std::vector<uint64_t> bits_;
    uint64_t* row(int part) {
        return bits_.data() + static_cast<size_t>(part) * static_cast<size_t>(words_);
    }
};

}  // namespace

void Dependencies::build(const Program& program, int symbol_count) {
    n_ = symbol_count > 0 ? symbol_count : 0;
    // Direct edges: the target of an assignment depends on what its value
    // reads; a loop index on its start and step (its stop only decides how
    // often the body runs).
    std::vector<std::pair<int, int>> edges;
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
            if (r >= 0 && r < n_) edges.emplace_back(s.target, r);
        }
    }
    // Counting sort into rows.
    first_.assign(static_cast<size_t>(n_) + 1, 0);
    for (const auto& e : edges) ++first_[static_cast<size_t>(e.first) + 1];
    for (int u = 0; u < n_; ++u) first_[u + 1] += first_[u];
    reads_.assign(edges.size(), 0);
    std::vector<int> fill(first_.begin(), first_.end() - 1);
    for (const auto& e : edges) reads_[static_cast<size_t>(fill[e.first]++)] = e.second;
    built_ = true;
}

std::vector<std::vector<int>> Dependencies::reached(std::span<const int> from,
                                                    std::span<const int> inputs) const {
    std::vector<std::vector<int>> out(from.size());
    if (!built_ || n_ == 0) return out;
    const auto valid = [this](int id) { return id >= 0 && id < n_; };

    // The input positions of each symbol, as lists threaded through `next`
    // (a list may name a symbol twice).
    std::vector<int> head(static_cast<size_t>(n_), -1);
    std::vector<int> next(inputs.size(), -1);
    for (size_t k = inputs.size(); k-- > 0;) {
        if (!valid(inputs[k])) continue;
        next[k] = head[inputs[k]];
        head[inputs[k]] = static_cast<int>(k);
    }

    // Tarjan's strongly connected parts, without recursion, from the symbols
    // of `from` only.  A part is finished after every part it reaches, so its
    // set is the union of its direct inputs and the finished parts' sets.
    PartSets sets(static_cast<int>(inputs.size()));
    std::vector<int> order(static_cast<size_t>(n_), -1), low(static_cast<size_t>(n_), 0);
    std::vector<int> part(static_cast<size_t>(n_), -1);
    std::vector<int> stack;
    struct Frame {
        int node;
        int edge;
    };
    std::vector<Frame> frames;
    int counter = 0;
    auto open = [&](int v) {
        order[v] = low[v] = counter++;
        stack.push_back(v);
        frames.push_back(Frame{v, first_[v]});
    };
    auto close = [&](int v) {
        const int p = sets.add();
        const size_t bottom = [&] {
            size_t i = stack.size();
            while (stack[i - 1] != v) --i;
            return i - 1;
        }();
        for (size_t i = bottom; i < stack.size(); ++i) part[stack[i]] = p;
        for (size_t i = bottom; i < stack.size(); ++i) {
            const int a = stack[i];
            for (int e = first_[a]; e < first_[a + 1]; ++e) {
                const int b = reads_[static_cast<size_t>(e)];
                for (int k = head[b]; k >= 0; k = next[k]) sets.set(p, k);
                if (part[b] != p) sets.merge(p, part[b]);
            }
        }
        stack.resize(bottom);
    };
    for (int root : from) {
        if (!valid(root) || order[root] >= 0) continue;
        open(root);
        while (!frames.empty()) {
            Frame& f = frames.back();
            const int v = f.node;
            if (f.edge < first_[v + 1]) {
                const int w = reads_[static_cast<size_t>(f.edge++)];
                if (order[w] < 0) {
                    open(w);
                } else if (part[w] < 0 && order[w] < low[v]) {
                    low[v] = order[w];  // w is on the stack: a back edge
                }
                continue;
            }
            frames.pop_back();
            if (low[v] == order[v]) close(v);
            if (!frames.empty()) {
                const int parent = frames.back().node;
                if (low[v] < low[parent]) low[parent] = low[v];
            }
        }
    }
    for (size_t j = 0; j < from.size(); ++j) {
        if (valid(from[j])) out[j] = sets.positions(part[from[j]]);
    }
    return out;
}

}  // namespace pelox::host::program
