// Relations between symbol lists and the derivative symbols they hold.
#include "host/program/derivative_tables.h"

#include "host/program/missing_values.h"

namespace pelox::host::program {

namespace {

// The ids of a list's symbols, when all are of this table and of `kind`.
bool ids_of(const SymbolTable& symbols, const PGMSYMLIST& list, PgmSymbolKind kind,
            std::vector<int>* out) {
    out->clear();
    // A null symbol array is accepted only with a count of 0, so an empty list passes and yields
    // no ids.
    if (list.count < 0 || (list.count > 0 && list.symbols == nullptr)) return false;
    for (int i = 0; i < list.count; ++i) {
        const int id = symbols.id_of(list.symbols[i]);
        // The id is tested before at() uses it. One bad symbol rejects the whole list, leaving in
        // out the ids gathered before it.
        if (id < 0 || symbols.at(id).rec.kind != kind) return false;
        out->push_back(id);
    }
    return true;
}

}  // namespace

// Resolves both lists to ids, asks deps which inputs each first symbol reaches, and adds one
// derivative symbol per dependent pair. The result is in compressed rows: counts[j] entries for
// each j, laid end to end, with nested parallel to entries. If u depends on x and y, and v on y
// alone, the lists {u, v} and {x, y} give counts 2, 1 and entries 0, 1, 1. The rows are appended,
// so out must start empty; deps must already be built, or no pair is found. On false, out may be
// partly filled.
bool build_relation(SymbolTable& symbols, const Dependencies& deps, const PGMSYMLIST& first,
                    const PGMSYMLIST& second, int first_code, int second_code, Relation* out,
                    Msg* problem) {
    const bool first_order =
        first_code == PGMREL_FIRST_PARAMETERS || first_code == PGMREL_FIRST_FUNCTIONS;
    if ((!first_order && first_code != PGMREL_SECOND) || second_code != PGMREL_INPUTS) {
        *problem = Msg::BadRelationCode;
        return false;
    }
    Relation& r = *out;
    r.first_code = first_code;
    const PgmSymbolKind first_kind = first_order ? PGMKIND_STATEMENT : PGMKIND_FIRST_DERIVATIVE;
    if (!ids_of(symbols, first, first_kind, &r.first) ||
        !ids_of(symbols, second, PGMKIND_STATEMENT, &r.second)) {
        *problem = Msg::ForeignList;
        return false;
    }
    r.flags.assign(r.second.size(), 0);
    r.counts.assign(r.first.size(), 0);
    // A first derivative du/dx depends on what u depends on.
    std::vector<int> of(r.first.size());
    for (size_t j = 0; j < r.first.size(); ++j)
        of[j] = first_order ? r.first[j] : symbols.at(r.first[j]).of;
    const std::vector<std::vector<int>> reached = deps.reached(of, r.second);
    for (size_t j = 0; j < r.first.size(); ++j) {
        const int u = of[j];
        for (int k : reached[j]) {
            // An entry is a position in the second list, not a symbol id; an input listed twice
            // gets an entry for each position.
            r.entries.push_back(static_cast<int32_t>(k));
            r.counts[j] += 1;
            // Inputs that no first symbol depends on keep flag 0.
            r.flags[k] = 1;
            // The -1 marks the absent second variable of a first derivative. In the other case
            // du/dx, reaching input y, gives the derivative of u by x and then y.
            r.nested.push_back(
                first_order ? symbols.add_derivative(u, r.second[k], -1)
                            : symbols.add_derivative(u, symbols.at(r.first[j]).wrt1, r.second[k]));
        }
    }
    for (int id : r.first) r.first_ptrs.push_back(&symbols.at(id).rec);
    for (int id : r.second) r.second_ptrs.push_back(&symbols.at(id).rec);
    for (int id : r.nested) r.nested_ptrs.push_back(&symbols.at(id).rec);
    return true;
}

void fill_table(Relation& r, PGMSYMTABLE* t) {
    *t = PGMSYMTABLE{};
    // The table borrows the relation's arrays, so r must outlive it and its vectors must not grow
    // meanwhile.
    t->first = PGMSYMLIST{static_cast<int32_t>(r.first_ptrs.size()), r.first_ptrs.data(), &r};
    t->second = PGMSYMLIST{static_cast<int32_t>(r.second_ptrs.size()), r.second_ptrs.data(), &r};
    t->nested = PGMSYMLIST{static_cast<int32_t>(r.nested_ptrs.size()), r.nested_ptrs.data(), &r};
    t->entries = r.entries.data();
    t->counts = r.counts.data();
    t->second_flags = r.flags.data();
    t->owner = &r;
}

// Gives each differentiation variable one direction, shared by all relations. Second lists {5, 2}
// and {2, 7} give symbol 5 direction 0, 2 direction 1 and 7 direction 2, so n is 3.
DerivativePlan make_plan(const Relations& relations, int statement_count) {
    DerivativePlan plan;
    plan.direction_of.assign(static_cast<size_t>(statement_count), -1);
    int n = 0;
    for (const auto& r : relations) {
        if (r->first_code == PGMREL_SECOND) plan.shape.order = 2;
        for (int id : r->second) {
            if (id < statement_count && plan.direction_of[id] < 0) plan.direction_of[id] = n++;
        }
    }
    plan.shape.n = n;
    return plan;
}

void store_derivatives(const Relations& relations, SymbolTable& symbols, const DerivativePlan& plan,
                       const std::vector<HyperDual>& values, bool required, RunReport& report) {
    for (const auto& rp : relations) {
        const Relation& r = *rp;
        const bool first_order = r.first_code != PGMREL_SECOND;
        // Runs on across the rows without a reset, matching the order in which build_relation
        // appended them.
        size_t e = 0;
        for (size_t j = 0; j < r.first.size(); ++j) {
            const Symbol& f = symbols.at(r.first[j]);
            const int u = first_order ? r.first[j] : f.of;
            const int x = first_order ? -1 : f.wrt1;
            const bool have_u = u >= 0 && u < static_cast<int>(values.size());
            const double value_u = have_u ? values[static_cast<size_t>(u)].v : missing();
            for (int c = 0; c < r.counts[j]; ++c, ++e) {
                Symbol& d = symbols.at(r.nested[e]);
                const int y = r.second[static_cast<size_t>(r.entries[e])];
                const int line = symbols.at(u).first_assign_line;
                const int column = symbols.at(u).first_assign_column;
                double v = missing();
                if (is_missing(value_u)) {
                    // A missing u makes its derivatives missing too, which is a fault only when
                    // they are required.
                    if (required)
                        report.fault(
                            ProblemRecord{Problem::MissingDerivative, line, column, d.name, {}});
                } else {
                    const HyperDual& hu = values[static_cast<size_t>(u)];
                    const int dy = plan.direction_of[static_cast<size_t>(y)];
                    v = first_order ? hd_gradient(plan.shape, hu, dy)
                                    : hd_hessian(plan.shape, hu,
                                                 plan.direction_of[static_cast<size_t>(x)], dy);
                    // Here u has a value but its derivative does not, which is reported whether or
                    // not it is required.
                    if (is_missing(v)) {
                        report.fault(
                            ProblemRecord{Problem::DerivativeFault, line, column, d.name, {}});
                        v = missing();
                    }
                }
                *d.rec.value = v;
            }
        }
    }
}

}  // namespace pelox::host::program
