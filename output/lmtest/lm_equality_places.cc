// The list of parameters at several places and their accumulated terms.
#include "output/lmtest/lm_equality_places.h"

#include <algorithm>

#include "evaluate/ram_access.h"
#include "host/program_records.h"
#include "languages/cosan_language.h"
#include "model_forms.h"
#include "modelrec.h"
#include "output/lmtest/lm_pattern_entries.h"
#include "pelox_codes.h"

using pelox::evaluate::for_each_parm_entry;
using pelox::evaluate::ObjectiveContext;
using pelox::languages::cosan_matrix_in_model;

namespace pelox::output {

namespace {

// Collects the parameters that occur at two or more places of the fitted models and sums the
// statistics of those places over the models. build_eq_parm_list walks the models, sorts the
// places by parameter and gives each node zeroed arrays. accumulate_eq_places then takes one model
// at a time and adds its share to the nodes, so the list must be built first and a model passed
// twice would count twice. dependent_parameter_terms supplies the independent parameters behind a
// dependent node.
bool fitted(const MODELREC& m) { return m.linked != 0; }

}  // namespace

void build_eq_parm_list(PROCSTATE* ps, EqParmList& list) {
    list = EqParmList{};
    const int32_t n = ps->indep_parm_count, total = ps->parm_count;
    if (total <= 0) return;
    // Every place of every parameter, in model order and entry-list order.
    std::vector<std::vector<EqPlace>> places(static_cast<size_t>(total));
    for (int32_t mi = 0; mi < ps->model_count; ++mi) {
        MODELREC& m = ps->models[mi];
        if (!fitted(m)) continue;
        if (m.internal_form == FORM_PATTERN && m.form_record != nullptr) {
            const auto& form = *static_cast<const PATTERNFORM*>(m.form_record);
            for_each_pattern_entry(form, [&](int32_t th, int32_t kind, int32_t row, int32_t col) {
                // A parameter number outside 0 to total - 1 would index past the places table, so
                // such an entry is dropped here and in the other two branches.
                if (th < 0 || th >= total) return;
                places[th].push_back(EqPlace{mi, m.number, LmPlace{kind, row, col, 1.0}});
            });
            continue;
        }
        if (m.internal_form == FORM_COSAN && m.form_record != nullptr) {
            // A COSAN place is one element of one matrix, whatever number
            // of terms the matrix enters.
            const auto& form = *static_cast<const COSANSPEC*>(m.form_record);
            for (int32_t k = 0; k < form.nmat; ++k) {
                if (!cosan_matrix_in_model(form, k, m.mean_structure != 0)) continue;
                const COSANMATRIX& x = form.matrices[k];
                for (int32_t e = 0; e < x.entries.parm_count; ++e) {
                    const PARMENTRY& p = x.entries.parm_entries[e];
                    if (p.parm < 0 || p.parm >= total) continue;
                    places[p.parm].push_back(
                        EqPlace{mi, m.number, LmPlace{k, p.row, p.column, 1.0}});
                }
            }
            continue;
        }
        if (m.internal_form != FORM_RAM || m.form_record == nullptr) {
            // A form whose places this test cannot take apart: leave the
            // test out rather than show partial constraints.
            list.nodes.clear();
            // The places gathered so far sit in a local table and no node exists yet, so the
            // caller gets an empty list with dependent_count still 0.
            list.unsupported = true;
            return;
        }
        const auto& form = *static_cast<const RAMFORM*>(m.form_record);
        for (int32_t block = 0; block < RAM_BLOCK_COUNT; ++block)
            for_each_parm_entry(
                form, block, [&](int32_t th, int32_t row, int32_t col, double sign) {
                    if (th < 0 || th >= total) return;
                    places[th].push_back(EqPlace{mi, m.number, LmPlace{block, row, col, sign}});
                });
    }
    for (int32_t k = 0; k < total; ++k) {
        if (places[k].size() < 2) continue;
        // Bound codes are read for independent parameters (k < n) only; a code of 1 or -1 drops
        // the node, while dependent parameters pass unchecked.
        if (k < n && ps->active_bound_count >= 1 && ps->active_bound_codes != nullptr &&
            (ps->active_bound_codes[k] == 1 || ps->active_bound_codes[k] == -1))
            continue;
        EqParmNode node;
        node.parameter = k;
        // The move empties places[k], so the count is read from the node afterwards. With 3 places
        // and n = 5 the block gets 9 zeros and the cross terms 15, one row per place.
        node.places = std::move(places[k]);
        const size_t l = node.places.size();
        node.gradient.assign(l, 0.0);
        node.block.assign(l * l, 0.0);
        node.cross.assign(l * static_cast<size_t>(n), 0.0);
        if (k >= n) {
            node.terms = dependent_parameter_terms(ps, k);
            ++list.dependent_count;
        }
        list.nodes.push_back(std::move(node));
    }
}

int32_t accumulate_eq_places(PROCSTATE* ps, int32_t model, ObjectiveContext& ctx, int method,
                             EqParmList& list) {
    const int32_t n = ps->indep_parm_count;
    // This model's places of every node, and where each came from.
    std::vector<LmPlace> places;
    std::vector<std::pair<size_t, size_t>> from;  // node, place within the node
    for (size_t e = 0; e < list.nodes.size(); ++e)
        for (size_t q = 0; q < list.nodes[e].places.size(); ++q)
            if (list.nodes[e].places[q].model == model) {
                places.push_back(list.nodes[e].places[q].place);
                from.emplace_back(e, q);
            }
    if (places.empty()) return LMCOMP_OK;
    const size_t count = places.size();
    std::vector<double> gradient(count, 0.0), block(count * count, 0.0),
        cross(count * static_cast<size_t>(n), 0.0);
    const int32_t rc = accumulate_ram_place_terms(ps, ps->models[model], ctx, method, places,
                                                  gradient.data(), block.data(), cross.data());
    // The terms went to local buffers, and nothing has been added to the nodes yet, so a failed
    // model leaves no partial share in the list.
    if (rc != LMCOMP_OK) return rc;
    for (size_t a = 0; a < count; ++a) {
        EqParmNode& node = list.nodes[from[a].first];
        const size_t qa = from[a].second, l = node.places.size();
        node.gradient[qa] += gradient[a];
        for (int32_t j = 0; j < n; ++j) node.cross[qa * n + j] += cross[a * n + j];
        // The computed block also holds terms between places of different nodes, which are
        // dropped. If places 1 and 2 of a node with 3 places lie in this model, their term goes to
        // block[1 * 3 + 2] = block[5]. Places in different models are not computed together, so
        // their mutual terms stay 0.
        for (size_t b = 0; b < count; ++b)
            if (from[b].first == from[a].first)
                node.block[qa * l + from[b].second] += block[a * count + b];
    }
    return LMCOMP_OK;
}

std::vector<int32_t> dependent_parameter_terms(const PROCSTATE* ps, int32_t k) {
    std::vector<int32_t> terms;
    const int32_t n = ps->indep_parm_count;
    const PGMSYMTABLE* a = ps->dependent_first_derivatives;
    if (a == nullptr || ps->dependent_parameter_map == nullptr ||
        ps->derivative_input_map == nullptr)
        return terms;
    int32_t e = 0;
    for (int32_t j = 0; j < a->first.count; ++j)
        for (int32_t c = 0; c < a->counts[j]; ++c, ++e) {
            // The running index e must advance through skipped j as well, which the loop header
            // does: with counts 2 and 1 and k at j = 1, entries 0 and 1 are passed over and entry
            // 2 is read.
            if (ps->dependent_parameter_map[j] != k) continue;
            const int32_t t = ps->derivative_input_map[a->entries[e]];
            // Inputs that map outside the free parameters are skipped, and a repeated one is kept
            // once, at its first appearance.
            if (t >= 0 && t < n && std::find(terms.begin(), terms.end(), t) == terms.end())
                terms.push_back(t);
        }
    return terms;
}

}  // namespace pelox::output
