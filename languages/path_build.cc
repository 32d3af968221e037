// Build of a PATH model: specification checks, classification of every
// variable as observed or latent and endogenous or exogenous, the mean
// structure, and the default parameters.
#include <cstring>
#include <vector>

#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/statements/statement_scope.h"
#include "grammar/value_blocks.h"
#include "host/message_numbers.h"
#include "languages/latent_reach.h"
#include "languages/model_checks.h"
#include "languages/model_pool.h"
#include "languages/path_language.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::languages {

namespace g = pelox::grammar;

namespace {

constexpr int kSite = 2101;

bool same(const char* a, int la, const char* b, int lb) { return names_equal(a, la, b, lb); }
bool same(const NAMEREF& a, const NAMEREF& b) {
    return names_equal(a.name, a.length, b.name, b.length);
}

// The checks gather their errors and stop afterwards, so one run can report several of them. An rc
// above 999 is replaced by RC_SPECIFICATION, whereas the last test in build_path_model passes rc
// on as it is.
void stop_if_failed(PROCSTATE* ps) {
    if (ps->rc > 999) {
        ps->rc = RC_SPECIFICATION;
        host_stop_step(RC_SPECIFICATION, 0);
    }
}

// Sorts the variables in two rounds, with the sign of index in the model's variable list as
// working state: negative until a variable is used, positive afterwards. The calls must come in
// this order: classify_endogenous for the dependents, finish_endogenous, classify for the rest,
// finish_exogenous. For example, a variable with index -1 that is named only as a source becomes 1
// and gets a mark, while one with -2 that nothing names still enters the exogenous list.
class Classifier {
  public:
    Classifier(MODELREC* m, PATHSPEC* s) : m_(m), s_(s) {}

    int find_in_model(const NAMEREF& v) const {
        int at = 0;
        return find_name_in_list(v.name, v.length, m_->variables, m_->variable_count, &at) ? at
                                                                                           : -1;
    }

    // Endogenous variables (step 3): the dependents of single-headed paths.
    void classify_endogenous(NAMEREF* v) {
        const int at = find_in_model(*v);
        if (at >= 0) {
            NAMEREF& e = m_->variables[at];
            v->index = VAR_OBS_ENDO;
            v->name = e.name;
            // The positive sign is what finish_endogenous collects by. A second path to the same
            // variable finds it already positive and changes nothing.
            if (e.index < 0) e.index = -e.index;
            return;
        }
        v->index = VAR_LAT_ENDO;
        share_latent(v, &latent_endo_);
    }

    // Observed variables are taken in the order of the model's list, latent ones in the order of
    // their first appearance. This must run before the first classify, which also turns signs
    // positive: an exogenous variable would otherwise be collected here as endogenous.
    void finish_endogenous() {
        std::vector<NAMEREF> observed;
        for (int i = 0; i < m_->variable_count; ++i) {
            const NAMEREF& e = m_->variables[i];
            if (e.index >= 0) {
                observed.push_back(NAMEREF{e.name, e.length, VAR_OBS_ENDO});
            }
        }
        s_->nobs_endo = static_cast<int32_t>(observed.size());
        s_->nlat_endo = static_cast<int32_t>(latent_endo_.size());
        const int n = s_->nobs_endo + s_->nlat_endo;
        s_->endo_vars = model_zeroed<NAMEREF>(n, kSite);
        for (int i = 0; i < s_->nobs_endo; ++i) s_->endo_vars[i] = observed[static_cast<size_t>(i)];
        // Latent variables go behind the observed ones, a layout that classify and
        // add_path_defaults rely on. With 2 observed and 1 latent, positions 0 and 1 are observed
        // and position 2 is latent.
        for (int i = 0; i < s_->nlat_endo; ++i) {
            s_->endo_vars[s_->nobs_endo + i] = latent_endo_[static_cast<size_t>(i)];
            s_->endo_vars[s_->nobs_endo + i].index = VAR_LAT_ENDO;
        }
        // From here on a positive sign no longer tells endogenous from exogenous, so the observed
        // exogenous variables get a mark of their own.
        marks_.assign(static_cast<size_t>(m_->variable_count), 0);
    }

    // Every other variable (step 4): endogenous if listed so, observed
    // exogenous when the model has it, else latent exogenous.
    void classify(NAMEREF* v) {
        const int n = s_->nobs_endo + s_->nlat_endo;
        // The endogenous list is searched first, so a variable that is both dependent and source
        // stays endogenous: with x ===> y and y ===> z, the source y of the second path is found
        // here.
        for (int k = 0; k < n; ++k) {
            if (same(*v, s_->endo_vars[k])) {
                v->index = k < s_->nobs_endo ? VAR_OBS_ENDO : VAR_LAT_ENDO;
                v->name = s_->endo_vars[k].name;
                return;
            }
        }
        const int at = find_in_model(*v);
        if (at >= 0) {
            NAMEREF& e = m_->variables[at];
            v->index = VAR_OBS_EXO;
            v->name = e.name;
            // An index that is already positive comes from an earlier call that also set the mark,
            // so nothing is left to do.
            if (e.index < 0) {
                e.index = -e.index;
                marks_[static_cast<size_t>(at)] = 1;
            }
            return;
        }
        v->index = VAR_LAT_EXO;
        share_latent(v, &latent_exo_);
    }

    void finish_exogenous() {
        std::vector<NAMEREF> observed;
        for (int i = 0; i < m_->variable_count; ++i) {
            const NAMEREF& e = m_->variables[i];
            // An index still at -2 belongs to a variable that was not classified from any entry;
            // it becomes observed exogenous all the same. Variables left at another negative value
            // have no mark and stay out of both lists.
            if (e.index == -2) marks_[static_cast<size_t>(i)] = 1;
            if (marks_[static_cast<size_t>(i)])
                observed.push_back(NAMEREF{e.name, e.length, VAR_OBS_EXO});
        }
        s_->nobs_exo = static_cast<int32_t>(observed.size());
        s_->nlat_exo = static_cast<int32_t>(latent_exo_.size());
        const int n = s_->nobs_exo + s_->nlat_exo;
        s_->exo_vars = model_zeroed<NAMEREF>(n, kSite);
        for (int i = 0; i < s_->nobs_exo; ++i) s_->exo_vars[i] = observed[static_cast<size_t>(i)];
        for (int i = 0; i < s_->nlat_exo; ++i) {
            s_->exo_vars[s_->nobs_exo + i] = latent_exo_[static_cast<size_t>(i)];
            s_->exo_vars[s_->nobs_exo + i].index = VAR_LAT_EXO;
        }
    }

  private:
    // A latent variable takes the name text of its first occurrence.
    static void share_latent(NAMEREF* v, std::vector<NAMEREF>* list) {
        for (const NAMEREF& l : *list) {
            if (same(*v, l)) {
                v->name = l.name;
                return;
            }
        }
        // Reached only when no equal name is in the list, so the size of the list is the number of
        // distinct latent variables.
        list->push_back(*v);
    }

    MODELREC* m_;
    PATHSPEC* s_;
    std::vector<NAMEREF> latent_endo_;
    std::vector<NAMEREF> latent_exo_;
    std::vector<char> marks_;
};

bool any_observed(const MODELREC* m, const PATHSPEC* s) {
    auto in_model = [&](const NAMEREF& v) {
        int at = 0;
        return v.name != nullptr &&
               find_name_in_list(v.name, v.length, m->variables, m->variable_count, &at) != 0;
    };
    for (int i = 0; i < s->npath; ++i) {
        const int32_t c = s->path_code[i];
        if (c == kNotSet) continue;
        // Mean and variance entries have their variable on the right, so their left side is not
        // looked up.
        if (c != g::PATH_MEAN && c != g::PATH_VAR && in_model(s->path_left[i])) return true;
        if (in_model(s->path_right[i])) return true;
    }
    for (int i = 0; i < s->npvar; ++i) {
        if (in_model(s->pvar.variables[i])) return true;
    }
    for (int i = 0; i < s->npcov; ++i) {
        if (in_model(s->pcov.first[i]) || in_model(s->pcov.second[i])) return true;
    }
    // In other analyses classify_means leaves the MEAN entries unclassified, so they do not count
    // as a use of an observed variable.
    if (m->covariance_analysis) {
        for (int i = 0; i < s->nmean; ++i) {
            if (s->mean.parms[i].index != kNotSet && in_model(s->mean.variables[i])) return true;
        }
    }
    return false;
}

void check_observed(PROCSTATE* ps, MODELREC* m, const PATHSPEC* s) {
    if (any_observed(m, s)) return;
    bool var_given = false;
    for (int i = 0; i < m->variable_count; ++i)
        var_given = var_given || m->variables[i].index == -2;
    // If some variable already has index -2, the list stands as it is and only the message is
    // given.
    if (!var_given) {
        if (m->variable_count == 0) {
            host_emit_message(msg::kCatalogue, msg::kNoObservedVariables, m->display_name_length,
                              m->display_name);
            raise_rc(ps, RC_SPECIFICATION);
            host_stop_step(ps->rc, 0);
        }
        // With -2 finish_exogenous takes all of them as observed exogenous. No entry names one of
        // them, so at another negative value they would drop out of the model.
        for (int i = 0; i < m->variable_count; ++i) m->variables[i].index = -2;
    }
    host_emit_message(msg::kCatalogue, msg::kVariablesFromData, m->display_name_length,
                      m->display_name, 4, "PATH");
}

void check_paths(PROCSTATE* ps, const MODELREC* m, const PATHSPEC* s) {
    for (int i = 0; i < s->npath; ++i) {
        const int32_t c = s->path_code[i];
        if (c == kNotSet) continue;
        const NAMEREF& l = s->path_left[i];
        const NAMEREF& r = s->path_right[i];
        if ((c == g::PATH_LEFT || c == g::PATH_RIGHT) && same(l, r)) {
            host_emit_message(msg::kCatalogue, msg::kSelfPath, m->display_name_length,
                              m->display_name, l.length, l.name, 4, path_arrow_text(c), r.length,
                              r.name);
            raise_rc(ps, RC_SPECIFICATION);
        }
        int at = 0;
        // Passing i as the count limits the search to earlier entries, so of two equivalent paths
        // the second is reported. This test also runs after a self path was found, so one entry
        // can give two messages.
        if (find_equivalent_path_entry(l.name, l.length, r.name, r.length, c, s->path_left,
                                       s->path_right, i, s->path_code, &at)) {
            const NAMEREF first = path_left_text(c, l, r);
            host_emit_message(msg::kCatalogue, msg::kSamePath, m->display_name_length,
                              m->display_name, first.length, first.name, 4, path_arrow_text(c),
                              r.length, r.name);
            raise_rc(ps, RC_SPECIFICATION);
        }
    }
    stop_if_failed(ps);
}

// The variables of the PATH entries: the dependents of single-headed paths
// are endogenous; then the sources of those paths, then the variables of
// the two-headed and mean entries.  Returns whether a mean entry is given.
bool classify_path_variables(Classifier& cls, PATHSPEC* s) {
    bool means_given = false;
    // All dependents have to be known before any source is classified. With y ===> z ahead of x
    // ===> y, a single pass would meet y first as a source and take it as exogenous.
    for (int i = 0; i < s->npath; ++i) {
        const int32_t c = s->path_code[i];
        if (c == g::PATH_RIGHT) cls.classify_endogenous(&s->path_right[i]);
        if (c == g::PATH_LEFT) cls.classify_endogenous(&s->path_left[i]);
        if (c == g::PATH_MEAN) means_given = true;
    }
    cls.finish_endogenous();
    for (int i = 0; i < s->npath; ++i) {
        const int32_t c = s->path_code[i];
        if (c == g::PATH_RIGHT) cls.classify(&s->path_left[i]);
        if (c == g::PATH_LEFT) cls.classify(&s->path_right[i]);
    }
    for (int i = 0; i < s->npath; ++i) {
        const int32_t c = s->path_code[i];
        if (c == g::PATH_COV) cls.classify(&s->path_left[i]);
        if (c == g::PATH_COV || c == g::PATH_MEAN || c == g::PATH_VAR)
            cls.classify(&s->path_right[i]);
    }
    return means_given;
}

// The PVAR entries: a variable named twice, or whose variance a PATH entry
// already sets, is an error; the others with a parameter are classified.
void classify_partial_variances(PROCSTATE* ps, const MODELREC* m, PATHSPEC* s, Classifier& cls,
                                int from_inmodel) {
    for (int i = 0; i < s->npvar; ++i) {
        NAMEREF& v = s->pvar.variables[i];
        // Entries that are rejected below or have no parameter keep this state. The name is
        // searched among the i entries before this one, so the first of several equal entries is
        // accepted. A nonzero from_inmodel skips both checks but not the classification.
        v.index = VAR_UNCLASSIFIED;
        int at = 0;
        if (!from_inmodel) {
            if (find_name_in_list(v.name, v.length, s->pvar.variables, i, &at)) {
                host_emit_message(msg::kCatalogue, msg::kEntryTwice, m->display_name_length,
                                  m->display_name, 16, "partial variance", v.length, v.name, 4,
                                  "PVAR");
                raise_rc(ps, RC_SPECIFICATION);
                continue;
            }
            if (find_equivalent_path_entry(nullptr, 0, v.name, v.length, g::PATH_VAR, s->path_left,
                                           s->path_right, s->npath, s->path_code, &at)) {
                host_emit_message(msg::kCatalogue, msg::kPvarAndPath, m->display_name_length,
                                  m->display_name, v.length, v.name);
                raise_rc(ps, RC_SPECIFICATION);
                continue;
            }
        }
        if (s->pvar.parms[i].index != kNotSet) cls.classify(&v);
    }
}

// The PCOV entries: a pair of one variable, a pair named twice, or one a
// PATH entry already sets, is an error; the others with a parameter are
// classified.
void classify_partial_covariances(PROCSTATE* ps, const MODELREC* m, PATHSPEC* s, Classifier& cls,
                                  int from_inmodel) {
    for (int i = 0; i < s->npcov; ++i) {
        NAMEREF& a = s->pcov.first[i];
        NAMEREF& b = s->pcov.second[i];
        a.index = VAR_UNCLASSIFIED;
        b.index = VAR_UNCLASSIFIED;
        // Tested whatever from_inmodel is, unlike the pair checks below; here the flag only
        // selects the message.
        if (same(a, b)) {
            host_emit_message(msg::kCatalogue, from_inmodel ? msg::kCovSelfInmodel : msg::kCovSelf,
                              m->display_name_length, m->display_name, a.length, a.name, 4, "PCOV");
            raise_rc(ps, RC_SPECIFICATION);
            continue;
        }
        int at = 0;
        if (!from_inmodel) {
            int message = 0;
            // A pair gets one message at most: when it repeats an earlier PCOV entry, the PATH
            // entries are not searched.
            if (find_name_pair_in_lists(a.name, a.length, b.name, b.length, s->pcov.first,
                                        s->pcov.second, i, &at, 0)) {
                message = msg::kDuplicatePcov;
            } else if (find_equivalent_path_entry(a.name, a.length, b.name, b.length, g::PATH_COV,
                                                  s->path_left, s->path_right, s->npath,
                                                  s->path_code, &at)) {
                message = msg::kPcovAndPath;
            }
            if (message != 0) {
                host_emit_message(msg::kCatalogue, message, m->display_name_length, m->display_name,
                                  a.length, a.name, b.length, b.name);
                raise_rc(ps, RC_SPECIFICATION);
                continue;
            }
        }
        if (s->pcov.parms[i].index != kNotSet) {
            cls.classify(&a);
            cls.classify(&b);
        }
    }
}

// The MEAN entries, which only a covariance analysis classifies and
// checks: a variable named twice, or whose mean a PATH entry already sets,
// is an error.
void classify_means(PROCSTATE* ps, const MODELREC* m, PATHSPEC* s, Classifier& cls,
                    int from_inmodel) {
    // Done before the return below, so that the entries are in a defined state in analyses that do
    // not classify them.
    for (int i = 0; i < s->nmean; ++i) s->mean.variables[i].index = VAR_UNCLASSIFIED;
    if (!m->covariance_analysis) return;
    for (int i = 0; i < s->nmean; ++i) {
        NAMEREF& v = s->mean.variables[i];
        // Classification comes before the checks because the message for a repeated name reads
        // v.index: an endogenous variable has an "intercept", any other a "mean". An entry without
        // a parameter is still unclassified and so is reported as a mean. Unlike in the PVAR loop,
        // a repeated entry is classified too.
        if (s->mean.parms[i].index != kNotSet) cls.classify(&v);
        if (from_inmodel) continue;
        int at = 0;
        if (find_name_in_list(v.name, v.length, s->mean.variables, i, &at)) {
            const bool intercept = v.index == VAR_OBS_ENDO || v.index == VAR_LAT_ENDO;
            host_emit_message(msg::kCatalogue, msg::kEntryTwice, m->display_name_length,
                              m->display_name, intercept ? 9 : 4, intercept ? "intercept" : "mean",
                              v.length, v.name, 4, "MEAN");
            raise_rc(ps, RC_SPECIFICATION);
        } else if (find_equivalent_path_entry(nullptr, 0, v.name, v.length, g::PATH_MEAN,
                                              s->path_left, s->path_right, s->npath, s->path_code,
                                              &at)) {
            host_emit_message(msg::kCatalogue, msg::kMeanAndPath, m->display_name_length,
                              m->display_name, v.length, v.name);
            raise_rc(ps, RC_SPECIFICATION);
        }
    }
}

// The default parameters: variances of the exogenous and the endogenous
// variables, covariances of the exogenous ones and, with a mean structure,
// means and intercepts of the observed ones, where no entry sets them.
void add_path_defaults(PROCSTATE* ps, const MODELREC* m, PATHSPEC* s) {
    const int nexo = s->nobs_exo + s->nlat_exo;
    const int nendo = s->nobs_endo + s->nlat_endo;
    // Cleared first because a call skipped for an empty list must leave its count at 0 for the sum
    // at the end.
    s->ndef_var_exo = s->ndef_var_endo = s->ndef_cov = s->ndef_mean = 0;
    if (nexo > 0) {
        s->ndef_var_exo = add_default_entries(s->exo_vars, nexo, nullptr, 0, s->pvar.variables,
                                              s->npvar, &s->def_var_exo, s, g::PATH_VAR);
    }
    if (nendo > 0) {
        s->ndef_var_endo = add_default_entries(s->endo_vars, nendo, nullptr, 0, s->pvar.variables,
                                               s->npvar, &s->def_var_endo, s, g::PATH_VAR);
    }
    if (nexo > 0) {
        s->ndef_cov = add_default_covariances(s->exo_vars, nexo, s->pcov.first, s->pcov.second,
                                              s->npcov, &s->def_cov, s, g::PATH_COV);
    }
    if (m->mean_structure && s->nobs_endo + s->nobs_exo > 0) {
        // The observed counts cut both lists off before their latent part, so latent variables get
        // no default mean or intercept. This holds only while the observed variables come first in
        // endo_vars and exo_vars.
        s->ndef_mean =
            add_default_entries(s->endo_vars, s->nobs_endo, s->exo_vars, s->nobs_exo,
                                s->mean.variables, s->nmean, &s->def_mean, s, g::PATH_MEAN);
    }
    // The counts are added to the total kept in ps, so a second call for the same model would
    // count its defaults twice.
    ps->default_parm_count += s->ndef_var_exo + s->ndef_var_endo + s->ndef_cov + s->ndef_mean;
}

}  // namespace

const char* path_variable_state_name(int32_t state) {
    switch (state) {
        case VAR_OBS_EXO:
            return "observed exogenous";
        case VAR_LAT_EXO:
            return "latent exogenous";
        case VAR_OBS_ENDO:
            return "observed endogenous";
        case VAR_LAT_ENDO:
            return "latent endogenous";
        case VAR_UNCLASSIFIED:
            return "unclassified";
        default:
            return "?";
    }
}

// Each text has four characters, the length that check_paths passes along with it.
const char* path_arrow_text(int32_t code) {
    switch (code) {
        case g::PATH_LEFT:
            return "<===";
        case g::PATH_COV:
        case g::PATH_VAR:
            return "<==>";
        default:
            return "===>";
    }
}

// Gives the left side as it is shown in a message. A mean entry reads as a path from the constant
// 1, and a variance entry repeats its variable as v <==> v; for both, the stored left side is
// ignored. No text is copied: the result points to the literal or to the text of the argument.
NAMEREF path_left_text(int32_t code, const NAMEREF& left, const NAMEREF& right) {
    switch (code) {
        case g::PATH_MEAN:
            return NAMEREF{"1", 1, 0};
        case g::PATH_VAR:
            return right;
        default:
            return left;
    }
}

// Looks among the first count entries for one that means the same as the given one, even if
// written differently. The first hit returns 1 and sets *position; a return of 0 leaves *position
// unchanged. For PATH_VAR and PATH_MEAN name1 is not read and may be null, as the variance and
// mean checks pass it.
int find_equivalent_path_entry(const char* name1, int length1, const char* name2, int length2,
                               int32_t kind, const NAMEREF* left, const NAMEREF* right, int count,
                               const int32_t* codes, int* position) {
    // The covariance of a variable with itself is its variance, so v <==> v is looked up as one.
    // The kind is tested first, so with PATH_VAR a null name1 is never compared.
    const bool variance =
        kind == g::PATH_VAR || (kind == g::PATH_COV && same(name1, length1, name2, length2));
    for (int j = 0; j < count; ++j) {
        const int32_t c = codes[j];
        const NAMEREF& l = left[j];
        const NAMEREF& r = right[j];
        bool hit = false;
        if (kind == g::PATH_LEFT || kind == g::PATH_RIGHT) {
            if (c == kind) {
                hit = same(l.name, l.length, name1, length1) &&
                      same(r.name, r.length, name2, length2);
            } else if (c == g::PATH_LEFT || c == g::PATH_RIGHT) {
                // The stored arrow points the other way, so the sides are compared crosswise. For
                // a ===> b against a stored b <=== a, the stored right side a equals name1 and the
                // stored left side b equals name2: a hit.
                hit = same(r.name, r.length, name1, length1) &&
                      same(l.name, l.length, name2, length2);
            }
        } else if (kind == g::PATH_MEAN) {
            hit = c == g::PATH_MEAN && same(r.name, r.length, name2, length2);
        } else if (variance) {
            // A stored variance can have either form: a variance entry for the variable, or a
            // covariance entry with the variable on both sides.
            hit = (c == g::PATH_VAR && same(r.name, r.length, name2, length2)) ||
                  (c == g::PATH_COV && same(l.name, l.length, name2, length2) &&
                   same(r.name, r.length, name2, length2));
        } else if (kind == g::PATH_COV && c == g::PATH_COV) {
            // A covariance has no direction, so the pair matches in either order.
            hit =
                (same(l.name, l.length, name1, length1) &&
                 same(r.name, r.length, name2, length2)) ||
                (same(l.name, l.length, name2, length2) && same(r.name, r.length, name1, length1));
        }
        if (hit) {
            *position = j;
            return 1;
        }
    }
    return 0;
}

// The steps depend on each other's results and have to keep their order. A nonzero from_inmodel
// skips the checks for repeated and clashing entries; the classification runs in both cases.
void build_path_model(MODELREC* m, int from_inmodel) {
    PROCSTATE* ps = current_procstate();
    auto* s = static_cast<PATHSPEC*>(m->language_record);
    // Has to come before the classification, since it may set the indexes to -2 that
    // finish_exogenous reads.
    check_observed(ps, m, s);
    if (!from_inmodel) check_paths(ps, m, s);

    Classifier cls(m, s);
    bool means_given = classify_path_variables(cls, s);
    classify_partial_variances(ps, m, s, cls, from_inmodel);
    stop_if_failed(ps);
    classify_partial_covariances(ps, m, s, cls, from_inmodel);
    stop_if_failed(ps);
    // A MEAN entry counts as giving means even if it has no parameter or if classify_means leaves
    // it unclassified.
    if (s->nmean != 0) means_given = true;
    classify_means(ps, m, s, cls, from_inmodel);
    stop_if_failed(ps);
    // Placed ahead of add_path_defaults, which reads m->mean_structure to decide on default means
    // and intercepts.
    settle_mean_structure(m, means_given);

    // Must follow the last classify call: an exogenous variable first named in a PVAR, PCOV or
    // MEAN entry would otherwise be missing from exo_vars.
    cls.finish_exogenous();
    if (ps->rc > 999) host_stop_step(ps->rc, 0);
    require_latent_reach(ps, m);
    note_names_taken_as_latent(m);
    // Needs both finished variable lists, so it cannot move ahead of finish_exogenous.
    add_path_defaults(ps, m, s);
}

}  // namespace pelox::languages
