// Latent variables whose scale nothing sets: the search over the RAM forms
// and the warning that names them.
#include "languages/parmtable/latent_scale.h"

#include <algorithm>
#include <string>
#include <vector>

#include "constraints.h"
#include "core/host/host_bindings.h"
#include "core/text/text_utils.h"
#include "host/message_numbers.h"
#include "languages/latent_reach.h"
#include "languages/model_pool.h"
#include "languages/parmtable/program_parameters.h"
#include "modelrec.h"

using namespace pelox::core;

namespace pelox::languages {

namespace {

// The marker of a block listed in packed storage order (no RAM form has one).
constexpr int32_t kPackedOrder = -10000;

bool listed_in_packed_order(const SPARSEBLOCK& b) {
    return (b.parm_count > 0 && b.parm_entries[0].row == kPackedOrder) ||
           (b.fixed_count > 0 && b.fixed_entries[0].row == kPackedOrder);
}

bool is_path_block(int32_t block) { return block == RAM_B || block == RAM_GAMMA; }

// The form positions an element of a block joins: for a path its effect and
// its cause, for a covariance its two variables (the same for a variance),
// for a mean or intercept its variable and -1.  The independent variables'
// positions follow the n_endo dependent ones.
struct Ends {
    int32_t first;
    int32_t second;
};
Ends element_ends(int32_t block, int32_t row, int32_t column, int32_t n_endo) {
    switch (block) {
        case RAM_B:
        case RAM_PDD:
            return {row, column};
        case RAM_GAMMA:
            return {row, n_endo + column};
        case RAM_PII:
            return {n_endo + row, n_endo + column};
        case RAM_PID:  // independent row, dependent residual column
            return {n_endo + row, column};
        case RAM_WD:
            return {row, -1};
        default:  // RAM_WI
            return {n_endo + row, -1};
    }
}

// The language-order index of a form position (dependent positions of a
// recursive form are permuted).
int32_t language_order(const RAMFORM& f, int32_t position) {
    if (f.variable_refs != nullptr && f.variable_refs[position] != nullptr)
        return f.variable_refs[position]->index;
    return position;
}

// One parameter entry: its form, block and ends.
struct Occurrence {
    size_t form;
    int32_t block;
    Ends ends;
};

// A set of latent variables rescaled together, by form and position.
using Group = std::vector<std::vector<uint8_t>>;

// The search over the forms: every parameter's entries, and the forms that
// can be read (a form listed in packed order has its parameters pinned and
// no latent variable searched).
class ScaleSearch {
  public:
    ScaleSearch(std::span<const ScaledForm> forms, std::span<const uint8_t> pinned)
        : forms_(forms), pinned_(pinned.begin(), pinned.end()), entries_(pinned.size()) {
        readable_.assign(forms.size(), 1);
        each_block([&](size_t fi, const RAMFORM&, int32_t, const SPARSEBLOCK& b) {
            if (listed_in_packed_order(b)) readable_[fi] = 0;
        });
        each_block([&](size_t fi, const RAMFORM& f, int32_t block, const SPARSEBLOCK& b) {
            for (int32_t i = 0; i < b.parm_count; ++i) {
                const PARMENTRY& e = b.parm_entries[i];
                if (e.parm < 0 || static_cast<size_t>(e.parm) >= entries_.size()) continue;
                const auto p = static_cast<size_t>(e.parm);
                if (!readable_[fi]) {
                    pinned_[p] = 1;
                    continue;
                }
                entries_[p].push_back(
                    Occurrence{fi, block, element_ends(block, e.row, e.column, f.n_endo)});
            }
        });
    }

    std::vector<UnscaledLatent> run() {
        std::vector<UnscaledLatent> out;
        // A variable met in an earlier group is not searched from again:
        // its group was found, or it is tied to one whose scale is set (a
        // search per variable over the whole closure would take time in
        // the square of the latent variables).
        Group met = empty_group();
        for (size_t fi = 0; fi < forms_.size(); ++fi) {
            for (size_t v = 0; v < met[fi].size(); ++v) {
                if (!latent(fi, static_cast<int32_t>(v)) || met[fi][v]) continue;
                Group g = empty_group();
                g[fi][v] = 1;
                const bool unscaled = close(g) && absorbed(g);
                for (size_t gf = 0; gf < g.size(); ++gf) {
                    for (size_t gv = 0; gv < g[gf].size(); ++gv) {
                        if (!g[gf][gv]) continue;
                        met[gf][gv] = 1;
                        const auto position = static_cast<int32_t>(gv);
                        if (unscaled)
                            out.push_back(UnscaledLatent{gf, position, first_effect(gf, position)});
                    }
                }
            }
        }
        std::sort(out.begin(), out.end(), [](const UnscaledLatent& a, const UnscaledLatent& b) {
            return a.form != b.form ? a.form < b.form : a.position < b.position;
        });
        return out;
    }

  private:
    std::span<const ScaledForm> forms_;
    std::vector<uint8_t> pinned_;
    std::vector<std::vector<Occurrence>> entries_;  // by parameter index
    std::vector<uint8_t> readable_;

    // Calls fn(form index, form, block code, block) for every block of
    // every form.
    template <class Fn>
    void each_block(Fn&& fn) const {
        for (size_t fi = 0; fi < forms_.size(); ++fi) {
            const RAMFORM& f = *forms_[fi].form;
            for (int32_t block = 0; block < RAM_BLOCK_COUNT; ++block)
                fn(fi, f, block, ram_block(f, block));
        }
    }

    Group empty_group() const {
        Group g(forms_.size());
        for (size_t fi = 0; fi < forms_.size(); ++fi)
            g[fi].assign(static_cast<size_t>(forms_[fi].form->n_endo + forms_[fi].form->n_exo), 0);
        return g;
    }

    bool latent(size_t fi, int32_t position) const {
        const std::vector<uint8_t>& flags = forms_[fi].latent;
        return readable_[fi] && position >= 0 && static_cast<size_t>(position) < flags.size() &&
               flags[static_cast<size_t>(position)];
    }

    // The power of c by which rescaling the group by c multiplies an element:
    // a path gains c from its effect and loses it from its cause, a
    // covariance gains it from each end (a variance twice), a mean from its
    // variable.
    static int power(const Group& g, size_t fi, int32_t block, Ends ends) {
        auto in = [&](int32_t position) {
            return position >= 0 && static_cast<size_t>(position) < g[fi].size() &&
                           g[fi][static_cast<size_t>(position)]
                       ? 1
                       : 0;
        };
        return is_path_block(block) ? in(ends.first) - in(ends.second)
                                    : in(ends.first) + in(ends.second);
    }

    bool same_power(const Group& g, const std::vector<Occurrence>& entries, int* common) const {
        *common = 0;
        for (size_t k = 0; k < entries.size(); ++k) {
            const Occurrence& o = entries[k];
            const int p = power(g, o.form, o.block, o.ends);
            if (k == 0) *common = p;
            if (p != *common) return false;
        }
        return true;
    }

    // Adds to the group the latent variables of every entry of a parameter
    // whose entries the rescaling changes unalike, until none is left; false
    // when such a parameter has no latent variable left to add.
    bool close(Group& g) const {
        for (bool added = true; added;) {
            added = false;
            for (const std::vector<Occurrence>& entries : entries_) {
                int common = 0;
                if (same_power(g, entries, &common)) continue;
                bool grew = false;
                for (const Occurrence& o : entries) {
                    for (const int32_t end : {o.ends.first, o.ends.second}) {
                        if (!latent(o.form, end) || g[o.form][static_cast<size_t>(end)]) continue;
                        g[o.form][static_cast<size_t>(end)] = 1;
                        grew = true;
                    }
                }
                if (!grew) return false;
                added = true;
            }
        }
        return true;
    }

    // Whether the entries absorb the group's rescaling: no fixed entry but a
    // 0 changes, every parameter changes alike at all its entries and is
    // not pinned when it changes, and a variance of the group is free.
    bool absorbed(const Group& g) const {
        bool fixed_changes = false;
        each_block([&](size_t fi, const RAMFORM& f, int32_t block, const SPARSEBLOCK& b) {
            for (int32_t i = 0; i < b.fixed_count; ++i) {
                const FIXEDENTRY& e = b.fixed_entries[i];
                const Ends ends = element_ends(block, e.row, e.column, f.n_endo);
                fixed_changes = fixed_changes || (power(g, fi, block, ends) != 0 && e.value != 0.0);
            }
        });
        if (fixed_changes) return false;
        bool free_variance = false;
        for (size_t p = 0; p < entries_.size(); ++p) {
            int common = 0;
            if (!same_power(g, entries_[p], &common)) return false;
            if (common == 0) continue;
            if (pinned_[p]) return false;
            for (const Occurrence& o : entries_[p])
                free_variance = free_variance || (!is_path_block(o.block) && o.ends.first >= 0 &&
                                                  o.ends.first == o.ends.second);
        }
        return free_variance;
    }

    // The effect of the variable's paths that comes first in language order.
    int32_t first_effect(size_t fi, int32_t v) const {
        const RAMFORM& f = *forms_[fi].form;
        int32_t first = -1;
        for (const int32_t block : {RAM_B, RAM_GAMMA}) {
            const SPARSEBLOCK& b = ram_block(f, block);
            auto consider = [&](int32_t row, int32_t column) {
                const Ends ends = element_ends(block, row, column, f.n_endo);
                if (ends.second != v) return;
                if (first < 0 || language_order(f, ends.first) < language_order(f, first))
                    first = ends.first;
            };
            for (int32_t i = 0; i < b.parm_count; ++i)
                consider(b.parm_entries[i].row, b.parm_entries[i].column);
            for (int32_t i = 0; i < b.fixed_count; ++i)
                consider(b.fixed_entries[i].row, b.fixed_entries[i].column);
        }
        return first;
    }
};

}  // namespace

std::vector<UnscaledLatent> unscaled_latent_variables(std::span<const ScaledForm> forms,
                                                      std::span<const uint8_t> pinned) {
    return ScaleSearch(forms, pinned).run();
}

namespace {

// The parameters that something besides their entries reads: a dependent
// parameter, a name the programming statements use, a LINCON term, equal
// bounds, a parameter NLINCON constrains itself, and a parameter of a
// model of another form.
std::vector<uint8_t> pinned_parameters(const PROCSTATE* ps) {
    const auto n = static_cast<size_t>(ps->parm_count > 0 ? ps->parm_count : 0);
    std::vector<uint8_t> pinned(n, 0);
    auto pin = [&](int32_t p) {
        if (p >= 0 && static_cast<size_t>(p) < n) pinned[static_cast<size_t>(p)] = 1;
    };
    for (size_t p = 0; p < n; ++p) {
        if (static_cast<int32_t>(p) >= ps->indep_parm_count) pinned[p] = 1;
        if (ps->parm_names != nullptr && find_parameter_symbol(ps->parm_names[p]) != nullptr)
            pinned[p] = 1;
    }
    if (const LINCONREC* lc = ps->lincon) {
        const int32_t terms = lc->count > 0 ? lc->term_ends[lc->count - 1] : 0;
        for (int32_t t = 0; t < terms; ++t) pin(lc->terms[t].index);
    }
    if (const BOUNDSREC* b = ps->bounds) {
        for (int32_t k = 0; k < b->count; ++k) {
            if (interval_has_lower(*b, k) && interval_has_upper(*b, k) &&
                b->lower[k] == b->upper[k])
                pin(b->names[k].index);
        }
    }
    if (ps->nlincon != nullptr && ps->nlincon_map != nullptr) {
        for (int32_t k = 0; k < ps->nlincon->count; ++k) pin(ps->nlincon_map[k]);
    }
    for (int32_t m = 0; m < ps->model_count; ++m) {
        const MODELREC& model = ps->models[m];
        if (!model.linked || model.internal_form == FORM_RAM) continue;
        for (int32_t set = 0; set < PSET_COUNT; ++set) {
            const int32_t* map = model.parm_use.maps[set];
            if (map == nullptr) continue;
            for (size_t p = 0; p < n; ++p)
                if (map[p] >= 0) pinned[p] = 1;
        }
    }
    return pinned;
}

ScaledForm scaled_form(const RAMFORM& f) {
    ScaledForm sf;
    sf.form = &f;
    sf.latent.assign(static_cast<size_t>(f.n_endo + f.n_exo), 0);
    for (int32_t v = 0; v < f.n_endo; ++v) sf.latent[v] = language_order(f, v) >= f.n_endo_obs;
    for (int32_t k = f.n_exo_obs; k < f.n_exo; ++k) sf.latent[f.n_endo + k] = 1;
    return sf;
}

// The paths of a form as lists of effects and causes by position (a fixed
// 0 leads nowhere).
struct FormPaths {
    std::vector<std::vector<int32_t>> effects, causes;
};
FormPaths form_paths(const RAMFORM& f) {
    const auto n = static_cast<size_t>(f.n_endo + f.n_exo);
    FormPaths p{std::vector<std::vector<int32_t>>(n), std::vector<std::vector<int32_t>>(n)};
    for (const int32_t block : {RAM_B, RAM_GAMMA}) {
        const SPARSEBLOCK& b = ram_block(f, block);
        auto add = [&](int32_t row, int32_t column) {
            const Ends ends = element_ends(block, row, column, f.n_endo);
            if (ends.first < 0 || ends.second < 0 || static_cast<size_t>(ends.first) >= n ||
                static_cast<size_t>(ends.second) >= n)
                return;
            p.effects[static_cast<size_t>(ends.second)].push_back(ends.first);
            p.causes[static_cast<size_t>(ends.first)].push_back(ends.second);
        };
        for (int32_t i = 0; i < b.parm_count; ++i)
            add(b.parm_entries[i].row, b.parm_entries[i].column);
        for (int32_t i = 0; i < b.fixed_count; ++i)
            if (b.fixed_entries[i].value != 0.0)
                add(b.fixed_entries[i].row, b.fixed_entries[i].column);
    }
    return p;
}

// Where a latent variable meets the observed variables.  An indicator of
// it is an observed variable it points to, directly or through latent
// variables, that no observed variable predicts: the measure of a factor.
// A latent variable without one enters only outcomes of observed
// predictors (the place of a misspelt predictor); `outcome` is the first
// observed variable it reaches and `predictor` an observed cause of it.
struct Measures {
    bool indicator = false;
    int32_t outcome = -1;
    int32_t predictor = -1;
};
Measures measures(const ScaledForm& sf, const FormPaths& paths, int32_t latent) {
    Measures m;
    auto observed = [&](int32_t v) { return !sf.latent[static_cast<size_t>(v)]; };
    std::vector<uint8_t> seen(sf.latent.size(), 0);
    std::vector<int32_t> open{latent};
    seen[static_cast<size_t>(latent)] = 1;
    while (!open.empty() && !m.indicator) {
        const int32_t v = open.back();
        open.pop_back();
        for (const int32_t e : paths.effects[static_cast<size_t>(v)]) {
            if (seen[static_cast<size_t>(e)]) continue;
            seen[static_cast<size_t>(e)] = 1;
            if (!observed(e)) {
                open.push_back(e);
                continue;
            }
            int32_t predictor = -1;
            for (const int32_t c : paths.causes[static_cast<size_t>(e)])
                if (observed(c) && predictor < 0) predictor = c;
            if (predictor < 0) {
                m.indicator = true;
                break;
            }
            if (m.outcome < 0) {
                m.outcome = e;
                m.predictor = predictor;
            }
        }
    }
    return m;
}

// What a latent variable points to directly: observed variables that it
// alone predicts (indicators of its own), the other observed variables, and
// the latent variables, in the order of the form's positions.
struct DirectEffects {
    int own = 0;
    int observed = 0;
    std::vector<int32_t> latent;
};
DirectEffects direct_effects(const ScaledForm& sf, const FormPaths& paths, int32_t latent) {
    DirectEffects d;
    for (const int32_t e : paths.effects[static_cast<size_t>(latent)]) {
        if (sf.latent[static_cast<size_t>(e)]) {
            d.latent.push_back(e);
            continue;
        }
        ++d.observed;
        if (paths.causes[static_cast<size_t>(e)].size() == 1) ++d.own;
    }
    return d;
}

struct NameText {
    int length = 0;
    const char* text = "";
};
NameText position_name(const RAMFORM& f, int32_t position) {
    if (position < 0 || f.variable_refs == nullptr || f.variable_refs[position] == nullptr)
        return {};
    const NAMEREF& r = *f.variable_refs[position];
    return {trimmed_length(r.name, r.length), r.name};
}

// The observed variables a latent variable points to, in language order,
// as a message lists them: the first three, and "..." for more.
std::string observed_effect_names(const ScaledForm& sf, const FormPaths& paths, int32_t latent) {
    const RAMFORM& f = *sf.form;
    std::vector<int32_t> observed;
    for (const int32_t e : paths.effects[static_cast<size_t>(latent)])
        if (!sf.latent[static_cast<size_t>(e)]) observed.push_back(e);
    std::sort(observed.begin(), observed.end(),
              [&](int32_t a, int32_t b) { return language_order(f, a) < language_order(f, b); });
    constexpr size_t kNamed = 3;
    std::string names;
    for (size_t k = 0; k < observed.size() && k < kNamed; ++k) {
        const NameText t = position_name(f, observed[k]);
        if (k > 0) names += ", ";
        names.append(t.text, static_cast<size_t>(t.length));
    }
    if (observed.size() > kNamed) names += ", ...";
    return names;
}

}  // namespace

void warn_unscaled_latent_variables(PROCSTATE* ps) {
    std::vector<ScaledForm> forms;
    std::vector<const MODELREC*> models;
    for (int32_t m = 0; m < ps->model_count; ++m) {
        const MODELREC& model = ps->models[m];
        if (!model.linked || model.internal_form != FORM_RAM || model.form_record == nullptr)
            continue;
        forms.push_back(scaled_form(*static_cast<const RAMFORM*>(model.form_record)));
        models.push_back(&model);
    }
    if (forms.empty()) return;
    const std::vector<uint8_t> pinned = pinned_parameters(ps);
    bool refused = false;
    for (const UnscaledLatent& u : unscaled_latent_variables(forms, pinned)) {
        const MODELREC& model = *models[u.form];
        const RAMFORM& f = *forms[u.form].form;
        const NameText latent = position_name(f, u.position);
        // A name of no data variable that measures nothing and whose scale
        // is free is most likely a misspelt predictor: named as such, it
        // stops the step before a fit that could not be identified.
        const FormPaths paths = form_paths(f);
        const Measures m = measures(forms[u.form], paths, u.position);
        if (!m.indicator && m.outcome >= 0) {
            const NameText outcome = position_name(f, m.outcome);
            const NameText predictor = position_name(f, m.predictor);
            if (report_latent_without_indicator(ps, &model, NAMEREF{latent.text, latent.length, 0},
                                                NAMEREF{outcome.text, outcome.length, 0},
                                                NAMEREF{predictor.text, predictor.length, 0})) {
                refused = true;
                continue;
            }
        }
        // A latent variable that measures no observed variable directly
        // (none that it alone predicts) is a misspelt name where its scale
        // is free: one that points to at most one observed variable, or any
        // that a variable of the data is spelt like.  One that points to two
        // or more latent variables and no observed one is a factor of
        // factors; one that points to two or more observed variables, a
        // general factor beside specific ones.
        const NAMEREF name{latent.text, latent.length, 0};
        const DirectEffects direct = direct_effects(forms[u.form], paths, u.position);
        const bool second_order = direct.observed == 0 && direct.latent.size() > 1;
        const bool spelt_like = direct.own == 0 && (second_order || direct.observed > 1) &&
                                !nearest_data_variable(ps, &model, name).empty();
        if (second_order && !spelt_like) {
            std::vector<NAMEREF> into;
            for (const int32_t e : direct.latent) {
                const NameText t = position_name(f, e);
                into.push_back(NAMEREF{t.text, t.length, 0});
            }
            if (report_second_order_unscaled(ps, &model, name, into)) {
                refused = true;
                continue;
            }
        }
        // The observed variables it points to, when they are several.
        const NameText effect = position_name(f, u.first_effect);
        std::string effects(effect.text, static_cast<size_t>(effect.length));
        if (direct.observed > 1) effects = observed_effect_names(forms[u.form], paths, u.position);
        const NAMEREF effects_ref{effects.c_str(), static_cast<int32_t>(effects.size()), 0};
        if (u.first_effect >= 0 && direct.own == 0 && (direct.observed <= 1 || spelt_like) &&
            report_latent_measuring_nothing(ps, &model, name, effects_ref)) {
            refused = true;
            continue;
        }
        // One that alone predicts observed variables is a misspelt name
        // too, however many it predicts, where the data has a variable
        // spelt like it that the statements name nowhere else.
        if (direct.own > 0 && report_misspelt_unscaled(ps, &model, name, effects_ref)) {
            refused = true;
            continue;
        }
        host_emit_message(msg::kCatalogue, msg::kLatentScaleNotSet, model.display_name_length,
                          model.display_name != nullptr ? model.display_name : "", latent.length,
                          latent.text, effect.length, effect.text);
    }
    if (refused) stop_with(ps, RC_SPECIFICATION);
}

}  // namespace pelox::languages
