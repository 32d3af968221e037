// Build of a confirmatory FACTOR model (or of any FACTOR record read from a
// model data set): the loadings, PVAR, COV and MEAN entries checked and
// classified, the mean structure settled and the default parameters added;
// and the second phase of a REFMODEL model, the merge with its reference.
#include <cstring>
#include <string>
#include <vector>

#include "core/host/host_bindings.h"
#include "core/statements/statement_scope.h"
#include "host/message_numbers.h"
#include "languages/factor_language.h"
#include "languages/latent_reach.h"
#include "languages/model_checks.h"
#include "languages/model_pool.h"
#include "languages/parameter_names.h"
#include "proc_options.h"

using pelox::core::find_name_in_list;
using pelox::core::find_name_pair_in_lists;
using pelox::core::host_emit_message;
using pelox::core::names_equal;

namespace pelox::languages {

namespace {

constexpr int kSite = 2123;

// Compares by name alone; the index is left out because it holds a factor number or a state,
// depending on the list.
bool same(const NAMEREF& a, const NAMEREF& b) {
    return names_equal(a.name, a.length, b.name, b.length);
}

// Checks the entry lists of one FACTOR record and rewrites them in place: a name that is found is
// pointed at the model's or the factor list's own copy, and the index of a PVAR, COV or MEAN entry
// becomes its class. Errors are reported and raise the return code while checking goes on, so one
// run shows them together; build_factor_model stops afterwards. Entries whose parameter is kNotSet
// are passed over. With from_inmodel the searches for repeated entries are left out.
class Checker {
  public:
    Checker(MODELREC* m, FACTORSPEC* s, bool from_inmodel)
        : ps_(current_procstate()), m_(m), s_(s), from_inmodel_(from_inmodel) {}

    // The model list position of an observed variable, or -1.
    int observed(const NAMEREF& v) const {
        int at = 0;
        return find_name_in_list(v.name, v.length, m_->variables, m_->variable_count, &at) ? at
                                                                                           : -1;
    }
    int factor(const NAMEREF& v) const {
        int at = 0;
        return find_name_in_list(v.name, v.length, s_->factors, s_->nfactor, &at) ? at : -1;
    }
    // Marks the model's variable as used by turning a negative index positive: -1 becomes 1 and -2
    // becomes 2. take_observed_variables later picks by these values, so it must run after the
    // checks. A positive index stays as it is, which makes repeated calls for one variable
    // harmless.
    void use(int at, NAMEREF* v) {
        NAMEREF& e = m_->variables[at];
        v->name = e.name;
        if (e.index < 0) e.index = -e.index;
    }
    void fail(int message, const NAMEREF& v) {
        host_emit_message(msg::kCatalogue, message, m_->display_name_length, m_->display_name,
                          v.length, v.name);
        raise_rc(ps_, RC_SPECIFICATION);
    }
    // An indicator that is no observed variable, with the data's variable
    // spelt like it where one is.
    void fail_not_observed(const NAMEREF& v) {
        // A name that is in the data has no spelling to correct, so nearest stays empty and the
        // plain message is used.
        const std::string nearest =
            is_data_variable(ps_, m_, v) ? std::string() : nearest_data_variable(ps_, m_, v);
        if (nearest.empty()) {
            fail(msg::kNotObserved, v);
            return;
        }
        host_emit_message(msg::kCatalogue, msg::kNotObservedMisspelt, m_->display_name_length,
                          m_->display_name, v.length, v.name, static_cast<int>(nearest.size()),
                          nearest.c_str());
        raise_rc(ps_, RC_SPECIFICATION);
    }
    void fail_with_keyword(int message, const NAMEREF& v, const char* keyword) {
        host_emit_message(msg::kCatalogue, message, m_->display_name_length, m_->display_name,
                          v.length, v.name, static_cast<int>(std::strlen(keyword)), keyword);
        raise_rc(ps_, RC_SPECIFICATION);
    }
    void repeated(const char* what, const NAMEREF& v, const char* keyword) {
        host_emit_message(msg::kCatalogue, msg::kEntryTwice, m_->display_name_length,
                          m_->display_name, static_cast<int>(std::strlen(what)), what, v.length,
                          v.name, static_cast<int>(std::strlen(keyword)), keyword);
        raise_rc(ps_, RC_SPECIFICATION);
    }

    // Keeps factor names and observed names disjoint. classify looks among the observed variables
    // first and mean among the factors first; they agree because no name passes as both.
    void factor_names() {
        for (int k = 0; k < s_->nfactor; ++k) {
            if (observed(s_->factors[k]) >= 0) fail(msg::kFactorIsVariable, s_->factors[k]);
        }
    }

    // In a loading, first is the variable and first.index the number of its factor in s_->factors,
    // so unlike in the other lists the index must survive this check.
    void loadings() {
        for (int i = 0; i < s_->nload; ++i) {
            NAMEREF& v = s_->load.first[i];
            if (s_->load.parms[i].index == kNotSet) continue;
            int earlier = -1;
            if (!from_inmodel_) {
                // Finds the first set loading of the same variable. That one has already been
                // looked up, so a variable loading on several factors is marked, or reported as
                // not observed, just once.
                for (int j = 0; j < i; ++j) {
                    if (s_->load.parms[j].index != kNotSet && same(s_->load.first[j], v)) {
                        earlier = j;
                        break;
                    }
                }
            }
            if (earlier >= 0) {
                // Shares the name pointer that the earlier entry received from use().
                v.name = s_->load.first[earlier].name;
                // The same variable may load on different factors, so a duplicate needs an equal
                // factor number too. If x1 loads on factor 0 in entry 0 and on factor 1 in entries
                // 4 and 7, entry 7 starts from earlier = 0, passes over entry 0 and matches entry
                // 4. The break keeps it to one message per loading.
                for (int j = earlier; j < i; ++j) {
                    if (s_->load.parms[j].index != kNotSet && same(s_->load.first[j], v) &&
                        s_->load.first[j].index == v.index) {
                        const NAMEREF& f = s_->factors[v.index];
                        host_emit_message(msg::kCatalogue, msg::kDuplicateLoading,
                                          m_->display_name_length, m_->display_name, f.length,
                                          f.name, 4, "===>", v.length, v.name);
                        raise_rc(ps_, RC_SPECIFICATION);
                        break;
                    }
                }
                continue;
            }
            const int at = observed(v);
            if (at < 0) {
                fail_not_observed(v);
            } else {
                use(at, &v);
            }
        }
    }

    // A variance or mean entry names an observed variable or a factor.
    void classify(NAMEREF* v, const char* keyword) {
        // The index receives the class and not the position found. For an unknown name it stays as
        // the caller set it, kNotSet, which tells the caller to leave out the search for repeats.
        const int at = observed(*v);
        if (at >= 0) {
            use(at, v);
            v->index = kFactorObserved;
        } else if (factor(*v) >= 0) {
            v->name = s_->factors[factor(*v)].name;
            v->index = kFactorLatent;
        } else {
            fail_with_keyword(msg::kNeitherKind, *v, keyword);
        }
    }

    void pvar() {
        for (int i = 0; i < s_->npvar; ++i) {
            NAMEREF& v = s_->pvar.variables[i];
            // Reset before the test below, so that skipped and unknown entries both end as
            // kNotSet.
            v.index = kNotSet;
            if (s_->pvar.parms[i].index == kNotSet) continue;
            classify(&v, "PVAR");
            int at = 0;
            // Searches just the i entries before this one, so a repeated variance is reported at
            // its later occurrence.
            if (!from_inmodel_ && v.index != kNotSet &&
                find_name_in_list(v.name, v.length, s_->pvar.variables, i, &at)) {
                repeated("variance", v, "PVAR");
            }
        }
    }

    void cov() {
        for (int i = 0; i < s_->ncov; ++i) {
            NAMEREF& a = s_->cov.first[i];
            NAMEREF& b = s_->cov.second[i];
            a.index = b.index = kNotSet;
            if (s_->cov.parms[i].index == kNotSet) continue;
            bool ok = true;
            // Both names are looked up even when the first fails, so two wrong names in one entry
            // give two messages.
            for (NAMEREF* v : {&a, &b}) {
                const int k = factor(*v);
                if (k < 0) {
                    fail(msg::kCovNotFactor, *v);
                    ok = false;
                } else {
                    v->name = s_->factors[k].name;
                    v->index = kFactorLatent;
                }
            }
            if (!ok) continue;
            // The pair must join two different factors; the variance of a single factor is a PVAR
            // entry.
            if (same(a, b)) {
                fail_with_keyword(from_inmodel_ ? msg::kCovSelfInmodel : msg::kCovSelf, a, "COV");
                continue;
            }
            int at = 0;
            if (!from_inmodel_ &&
                find_name_pair_in_lists(a.name, a.length, b.name, b.length, s_->cov.first,
                                        s_->cov.second, i, &at, 0)) {
                host_emit_message(msg::kCatalogue, msg::kCovTwice, m_->display_name_length,
                                  m_->display_name, a.length, a.name, b.length, b.name);
                raise_rc(ps_, RC_SPECIFICATION);
            }
        }
    }

    void mean() {
        // Without a covariance analysis the MEAN entries are neither checked nor classified, and
        // their indexes keep what they held.
        if (!m_->covariance_analysis) return;
        for (int i = 0; i < s_->nmean; ++i) {
            NAMEREF& v = s_->mean.variables[i];
            v.index = kNotSet;
            if (s_->mean.parms[i].index == kNotSet) continue;
            // A factor's mean first: a factor shadows nothing observed, as
            // the factor-name check already guarantees.
            if (factor(v) >= 0) {
                v.name = s_->factors[factor(v)].name;
                v.index = kFactorLatent;
            } else {
                // The factors have been ruled out above, so here classify either finds an observed
                // variable or reports the name.
                classify(&v, "MEAN");
            }
            int at = 0;
            if (!from_inmodel_ && v.index != kNotSet &&
                find_name_in_list(v.name, v.length, s_->mean.variables, i, &at)) {
                repeated("mean", v, "MEAN");
            }
        }
    }

  private:
    PROCSTATE* ps_;
    MODELREC* m_;
    FACTORSPEC* s_;
    bool from_inmodel_;
};

// With n = 0 the list is not touched, which matters because add_default_entries and
// add_default_covariances allocate nothing when they add nothing.
void set_states(NAMEREF* list, int n, int32_t state) {
    for (int i = 0; i < n; ++i) list[i].index = state;
}

// Collects the model's observed variables in list order. An index of -2 is made 2 here even if no
// entry used the variable, while a variable still at -1 stays out: indexes 1, -2, -1, 2 give three
// variables. Counting and copying use the same test, so the array is filled exactly. The entries
// are copies, taken once the indexes are final.
void take_observed_variables(MODELREC* m, FACTORSPEC* s) {
    int n = 0;
    for (int i = 0; i < m->variable_count; ++i) {
        NAMEREF& e = m->variables[i];
        if (e.index == -2) e.index = 2;
        if (e.index == 1 || e.index == 2) ++n;
    }
    s->variables = model_zeroed<NAMEREF>(n, kSite);
    s->nvars = 0;
    for (int i = 0; i < m->variable_count; ++i) {
        const NAMEREF& e = m->variables[i];
        if (e.index == 1 || e.index == 2) s->variables[s->nvars++] = e;
    }
}

// Adds a free parameter for each variance of a factor or observed variable, each factor covariance
// and, with a mean structure, each observed mean that has no entry. Two factors and six variables
// with no PVAR, COV or MEAN entries give 2 + 1 + 6 + 6 = 15. It needs s->variables and the settled
// mean_structure, so it comes last in the build.
void add_defaults(MODELREC* m, FACTORSPEC* s) {
    PROCSTATE* ps = current_procstate();
    // All four counts are cleared first because the branches below may be skipped, and the sum at
    // the end reads every one.
    s->ndef_fvar = s->ndef_fcov = s->ndef_uvar = s->ndef_mean = 0;
    if (s->nfactor > 0) {
        // The PVAR list holds factors and observed variables together; the search by name still
        // separates them, since no factor may be named like an observed variable.
        s->ndef_fvar = add_default_entries(s->factors, s->nfactor, nullptr, 0, s->pvar.variables,
                                           s->npvar, &s->def_fvar, nullptr, 0);
        set_states(s->def_fvar.variables, s->ndef_fvar, kFactorLatent);
        // An exploratory model gets no default covariances among its factors.
        if (!s->exploratory) {
            s->ndef_fcov =
                add_default_covariances(s->factors, s->nfactor, s->cov.first, s->cov.second,
                                        s->ncov, &s->def_fcov, nullptr, 0);
            set_states(s->def_fcov.first, s->ndef_fcov, kFactorLatent);
            set_states(s->def_fcov.second, s->ndef_fcov, kFactorLatent);
        }
    }
    if (s->nvars > 0) {
        s->ndef_uvar = add_default_entries(s->variables, s->nvars, nullptr, 0, s->pvar.variables,
                                           s->npvar, &s->def_uvar, nullptr, 0);
        set_states(s->def_uvar.variables, s->ndef_uvar, kFactorObserved);
    }
    // Defaults are added for observed variables alone; a factor without a MEAN entry gets no mean
    // parameter here.
    if (m->mean_structure) {
        s->ndef_mean = add_default_entries(s->variables, s->nvars, nullptr, 0, s->mean.variables,
                                           s->nmean, &s->def_mean, nullptr, 0);
        set_states(s->def_mean.variables, s->ndef_mean, kFactorObserved);
    }
    // Adds to the running count in the PROCSTATE instead of setting it.
    ps->default_parm_count += s->ndef_fvar + s->ndef_fcov + s->ndef_uvar + s->ndef_mean;
}

// After a merge: factors on which nothing loads are dropped and the rest
// renumbered in order.
void drop_unloaded_factors(FACTORSPEC* s) {
    // Maps old factor numbers to new ones, -1 for a dropped factor. If nothing loads on the second
    // of three factors, the map is 0, -1, 1 and loadings on factor 2 move to factor 1.
    std::vector<int32_t> renumber(static_cast<size_t>(s->nfactor), -1);
    int kept = 0;
    for (int k = 0; k < s->nfactor; ++k) {
        bool loaded = false;
        for (int i = 0; i < s->nload && !loaded; ++i)
            loaded = s->load.parms[i].index != kNotSet && s->load.first[i].index == k;
        if (!loaded) continue;
        renumber[static_cast<size_t>(k)] = kept;
        // Compacting in place works because kept never exceeds k, so no factor is overwritten
        // before it has been read.
        s->factors[kept] = s->factors[k];
        s->factors[kept].index = kept;
        ++kept;
    }
    s->nfactor = kept;
    for (int i = 0; i < s->nload; ++i) {
        const int32_t k = s->load.first[i].index;
        // The bound is the old factor count, kept as the size of renumber, because s->nfactor has
        // already shrunk. A loading on a dropped factor can only be a kNotSet one; it keeps its
        // number and is skipped by the checks.
        if (k >= 0 && k < static_cast<int32_t>(renumber.size()) &&
            renumber[static_cast<size_t>(k)] >= 0) {
            s->load.first[i].index = renumber[static_cast<size_t>(k)];
            s->load.second[i] = s->factors[s->load.first[i].index];
        }
    }
}

}  // namespace

// The order matters: the checks mark the variables in use, the mean structure is settled, the
// observed variables are collected from those marks, and the defaults are filled in from both.
void build_factor_model(MODELREC* m, int from_inmodel) {
    PROCSTATE* ps = current_procstate();
    FACTORSPEC* s = factor_spec(m);
    // Merging with a reference can delete loadings and leave a factor empty. This must come before
    // the checks, which use the loadings' factor numbers to name factors in messages.
    if (m->language == LANG_REFMODEL) drop_unloaded_factors(s);
    Checker c(m, s, from_inmodel != 0);
    c.factor_names();
    c.loadings();
    c.pvar();
    c.cov();
    c.mean();
    // Tested once after the five checks, so that their messages all appear before the stop;
    // nothing below runs on a record that failed them.
    if (ps->rc > 999) stop_with(ps, RC_SPECIFICATION);
    settle_mean_structure(m, s->nmean > 0);
    take_observed_variables(m, s);
    if (s->nvars == 0) {
        host_emit_message(msg::kCatalogue, msg::kNoObservedVariables, m->display_name_length,
                          m->display_name);
        stop_with(ps, RC_SPECIFICATION);
    }
    require_latent_reach(ps, m);
    add_defaults(m, s);
}

void merge_factor_with_reference(MODELREC* m) {
    PROCSTATE* ps = current_procstate();
    FACTORSPEC* own = factor_spec(m);
    const FACTORSPEC* ref =
        m->referenced_model != nullptr ? factor_spec(m->referenced_model) : nullptr;
    // The model's own record is saved before any return, since language_record may be replaced by
    // the merged one below.
    m->own_language_record = own;
    // An exploratory model, or one without a reference, keeps its own record and is not built
    // here.
    if (own->exploratory || ref == nullptr) return;
    // Nothing is merged from an exploratory reference; the model's own entries are built as they
    // stand, provided it has groups.
    if (ref->exploratory) {
        if (m->group_count > 0) build_factor_model(m, 0);
        return;
    }
    auto* merged = model_zeroed<FACTORSPEC>(1, kSite);
    *merged = FACTORSPEC{};
    merged->rotation = ROT_NONE;
    merged->nfactor = own->nfactor;
    merged->factors = model_zeroed<NAMEREF>(own->nfactor, kSite);
    // The guard keeps memcpy from being called with a possibly null pointer, which is not allowed
    // even for zero bytes.
    if (own->nfactor > 0)
        std::memcpy(merged->factors, own->factors,
                    static_cast<size_t>(own->nfactor) * sizeof(NAMEREF));
    // Sums the name bytes over all four merges. ComposedNames takes the total, so every merge has
    // to finish before it is constructed. The chain of || ends at the first merge that fails, and
    // the later ones are then not run.
    int32_t bytes = 0;
    if (merge_loading_entries(m, &bytes, &merged->load, &ref->load, &own->load, &merged->nload,
                              ref->nload, own->nload) ||
        merge_variance_entries(m, &bytes, &merged->pvar, &ref->pvar, &own->pvar, &merged->npvar,
                               ref->npvar, own->npvar, "PVAR", 4) ||
        merge_variance_entries(m, &bytes, &merged->mean, &ref->mean, &own->mean, &merged->nmean,
                               ref->nmean, own->nmean, "MEAN", 4) ||
        merge_covariance_entries(m, &bytes, &merged->cov, &ref->cov, &own->cov, &merged->ncov,
                                 ref->ncov, own->ncov)) {
        stop_with(ps, RC_SPECIFICATION);
    }
    // Replaced only after all merges succeeded, and before build_factor_model, which fetches its
    // record through m.
    m->language_record = merged;
    ComposedNames composed(m, bytes, kSite);
    composed.add(merged->load.parms, merged->load.values, merged->nload);
    composed.add(merged->pvar.parms, merged->pvar.values, merged->npvar);
    composed.add(merged->mean.parms, merged->mean.values, merged->nmean);
    composed.add(merged->cov.parms, merged->cov.values, merged->ncov);
    // The loadings' factors point into the merged list.
    for (int i = 0; i < merged->nload; ++i) {
        // A number outside the merged list leaves the loading's factor entry as the merge wrote
        // it.
        const int32_t k = merged->load.first[i].index;
        if (k >= 0 && k < merged->nfactor) merged->load.second[i] = merged->factors[k];
    }
    // Built from the merged record with from_inmodel 0, so the searches for repeated entries run
    // over the merged lists as well.
    if (m->group_count > 0) build_factor_model(m, 0);
}

}  // namespace pelox::languages
