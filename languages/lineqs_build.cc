// Build of a LINEQS model: the checks of its equations and statements, the
// classification of every variable (observed or latent, dependent or
// exogenous, error or disturbance), the mean structure, the variable lists
// and the default parameters.
#include <cmath>
#include <string>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/statements/statement_scope.h"
#include "host/message_numbers.h"
#include "languages/latent_reach.h"
#include "languages/lineqs_language.h"
#include "languages/model_checks.h"
#include "languages/model_pool.h"
#include "proc_options.h"

using pelox::core::find_name_in_list;
using pelox::core::find_name_pair_in_lists;
using pelox::core::host_emit_message;
using pelox::core::names_equal;

namespace pelox::languages {

namespace {

// Turns the parsed equations and the VARIANCE, COV and MEAN entries into a classified model by
// writing a variable state into the index of each name. LineqsBuilder::run drives the passes in a
// fixed order: dependents come first because every later state depends on is_dependent, then the
// terms, then the statement entries, which are looked up among the terms. Observed names also flip
// their mark in the model's variable list, which build_lists reads to find the variables no
// statement used. Most errors only raise the return code, and the step ends at the next
// stop_if_failed. The ordered lists built from the states then feed the default parameters.
constexpr int kSite = 2120;

// An error term's fixed coefficient counts as 1 within the smallest normal
// double; a fixed mean of an error counts as 0 within this.
constexpr double kUnitCoefficientTolerance = 2.2250738585072014e-308;
constexpr double kZeroMeanTolerance = 1e-12;

// A null name equals nothing, not even another null name, so nameless entries never count as
// duplicates of each other.
bool same(const NAMEREF& a, const NAMEREF& b) {
    return a.name != nullptr && b.name != nullptr &&
           names_equal(a.name, a.length, b.name, b.length);
}

// Only the first character counts, so `educ` passes as an error name just as E1 does. The callers
// therefore look a name up among the observed variables before they trust its letter.
bool first_letter_in(const NAMEREF& v, const char* letters) {
    if (v.name == nullptr || v.length <= 0) return false;
    for (const char* c = letters; *c != '\0'; ++c) {
        if (v.name[0] == *c) return true;
    }
    return false;
}
bool is_factor_name(const NAMEREF& v) { return first_letter_in(v, "Ff"); }
bool is_error_name(const NAMEREF& v) { return first_letter_in(v, "EeDd"); }

// The length selects the spelling to compare with: nine characters for the full word, eight for
// the shortened one. Any other length is no intercept.
bool is_intercept_name(const NAMEREF& v) {
    if (v.name == nullptr) return false;
    if (v.length == 9) return names_equal(v.name, 9, "Intercept", 9);
    if (v.length == 8) return names_equal(v.name, 8, "Intercep", 8);
    return false;
}

// report() raises the return code without leaving the pass, so several messages can come out
// before the step ends here.
void stop_if_failed(PROCSTATE* ps) {
    if (ps->rc > 999) stop_with(ps, RC_SPECIFICATION);
}

// Gives the position in the model's variable list, or -1 for a null or unlisted name. Callers test
// for at >= 0, since position 0 is a valid hit.
int find_in_model(const MODELREC* m, const NAMEREF& v) {
    int at = 0;
    if (v.name == nullptr) return -1;
    return find_name_in_list(v.name, v.length, m->variables, m->variable_count, &at) ? at : -1;
}

// Whether v is the (classified) dependent of some equation.
bool is_dependent(const LINEQSSPEC* s, const NAMEREF& v) {
    // Reads the states classify_dependents writes, so it gives no useful answer before that pass.
    // The dependent of a deleted equation is at LINEQS_UNCLASSIFIED and is skipped here.
    for (int k = 0; k < s->neq; ++k) {
        if (s->dependents[k].index != LINEQS_UNCLASSIFIED && same(s->dependents[k], v)) return true;
    }
    return false;
}

// A name shared through a list: an equal name already there lends its
// pointer, otherwise the name joins the list.
void share_through(NAMEREF* v, std::vector<NAMEREF>* list) {
    // Only the pointer is replaced; length and index of v stay as they are. The first occurrence
    // of a name thus supplies the text for all later ones.
    for (const NAMEREF& l : *list) {
        if (same(*v, l)) {
            v->name = l.name;
            return;
        }
    }
    list->push_back(*v);
}

// One object serves one build: its working lists start empty and are never cleared, so run() is
// meant to be called once per object.
class LineqsBuilder {
  public:
    LineqsBuilder(MODELREC* m, LINEQSSPEC* s, bool from_inmodel)
        : ps_(current_procstate()), m_(m), s_(s), inmodel_(from_inmodel) {}

    void run() {
        check_observed();
        // classify_dependents counts nobs_endo and nlat_endo upwards, so a record that is built
        // again must start from zero. The other counts are assigned in build_lists.
        s_->ndist = s_->nobs_exo = s_->nerr = s_->nlat_exo = s_->nobs_endo = s_->nlat_endo = 0;
        classify_dependents();
        if (!inmodel_) check_dependents();
        classify_terms();
        // Errors in the equations end the step here. Otherwise the VARIANCE and COV names would be
        // looked up among terms that failed their own checks and draw follow-up messages.
        stop_if_failed(ps_);
        classify_variances();
        classify_covariances();
        if (m_->covariance_analysis) classify_means();
        stop_if_failed(ps_);
        // Must come after classify_terms, which sets intercept_, and before build_lists and
        // add_defaults, which both read m_->mean_structure.
        decide_mean_structure();
        build_lists();
        require_latent_reach(ps_, m_);
        add_defaults();
    }

  private:
    // Emits the message and raises the return code, but returns to the caller. A caller must
    // therefore leave the name in a defined state, usually LINEQS_UNCLASSIFIED, before it goes on.
    void report(int message, const NAMEREF& a) {
        host_emit_message(msg::kCatalogue, message, m_->display_name_length, m_->display_name,
                          a.length, a.name);
        raise_rc(ps_, RC_SPECIFICATION);
    }
    void report(int message, const NAMEREF& a, const NAMEREF& b) {
        host_emit_message(msg::kCatalogue, message, m_->display_name_length, m_->display_name,
                          a.length, a.name, b.length, b.name);
        raise_rc(ps_, RC_SPECIFICATION);
    }
    void report(int message, const NAMEREF& a, const char* text) {
        host_emit_message(msg::kCatalogue, message, m_->display_name_length, m_->display_name,
                          a.length, a.name, static_cast<int>(std::char_traits<char>::length(text)),
                          text);
        raise_rc(ps_, RC_SPECIFICATION);
    }

    // A term that is no observed variable and no latent or error name: a
    // variable of the data that the model leaves out, or one misspelt.
    void report_unknown_term(const NAMEREF& v, const NAMEREF& dep) {
        // The exact match is tried first, so a similar spelling is sought only for a name that the
        // data does not have.
        if (is_data_variable(ps_, m_, v)) {
            report(msg::kTermNotAnalyzed, v, dep);
            return;
        }
        const std::string nearest = nearest_data_variable(ps_, m_, v);
        if (nearest.empty()) {
            report(msg::kTermUnknown, v, dep);
            return;
        }
        host_emit_message(msg::kCatalogue, msg::kTermMisspelt, m_->display_name_length,
                          m_->display_name, v.length, v.name, dep.length, dep.name,
                          static_cast<int>(nearest.size()), nearest.c_str());
        raise_rc(ps_, RC_SPECIFICATION);
    }

    // A pure query that marks nothing: take_observed does the marking later, when the names are
    // classified. The first hit ends the search.
    bool any_observed() const {
        auto in_model = [&](const NAMEREF& v) { return find_in_model(m_, v) >= 0; };
        for (int k = 0; k < s_->neq; ++k) {
            if (s_->dependents[k].index == LINEQS_UNCLASSIFIED) continue;
            if (in_model(s_->dependents[k])) return true;
            const LINEQSEQ& eq = s_->equations[k];
            for (int t = 0; t < eq.nterm; ++t) {
                if (in_model(eq.var[t])) return true;
            }
        }
        for (int i = 0; i < s_->nvar; ++i) {
            if (in_model(s_->variance.variables[i])) return true;
        }
        for (int i = 0; i < s_->ncov; ++i) {
            if (in_model(s_->cov.first[i]) || in_model(s_->cov.second[i])) return true;
        }
        // MEAN entries count under the same condition under which run() classifies them.
        if (m_->covariance_analysis) {
            for (int i = 0; i < s_->nmean; ++i) {
                if (in_model(s_->mean.variables[i])) return true;
            }
        }
        return false;
    }

    // Without any observed name the model's observed variables all stay in
    // it as exogenous variables.
    void check_observed() {
        if (any_observed()) return;
        bool kept = false;
        // An index of -2 marks a variable that stays in the model although no statement has named
        // it yet. If one variable has this mark, the marks are left as they are; if none has, all
        // variables get it below.
        for (int i = 0; i < m_->variable_count; ++i) kept = kept || m_->variables[i].index == -2;
        if (!kept) {
            if (m_->variable_count == 0) {
                host_emit_message(msg::kCatalogue, msg::kNoObservedVariables,
                                  m_->display_name_length, m_->display_name);
                stop_with(ps_, RC_SPECIFICATION);
            }
            for (int i = 0; i < m_->variable_count; ++i) m_->variables[i].index = -2;
        }
        // The return code is not raised here, so the build goes on with the variables marked -2,
        // which build_lists later adds as exogenous.
        host_emit_message(msg::kCatalogue, msg::kVariablesFromData, m_->display_name_length,
                          m_->display_name, 6, "LINEQS");
    }

    // An observed name takes the variable list's name and marks the
    // variable as used by a statement.
    bool take_observed(NAMEREF* v) {
        const int at = find_in_model(m_, *v);
        if (at < 0) return false;
        NAMEREF& e = m_->variables[at];
        v->name = e.name;
        // Turning -2 into 2 records the use: build_lists adds only variables still at -2, so a
        // named variable is not added a second time. A positive index is left alone, which makes
        // repeated calls harmless.
        if (e.index < 0) e.index = -e.index;
        return true;
    }

    void classify_dependents() {
        for (int k = 0; k < s_->neq; ++k) {
            NAMEREF& d = s_->dependents[k];
            const LINEQSEQ& eq = s_->equations[k];
            // An equation that only deletes has a single term and a delete marker. Its dependent
            // becomes LINEQS_UNCLASSIFIED, which makes the later passes skip the equation, and
            // outside a REFMODEL model it is an error.
            if (eq.nterm == 1 && (eq.parm[0].index == PARM_DELETE || d.index == PARM_DELETED)) {
                d.index = LINEQS_UNCLASSIFIED;
                if (m_->language != LANG_REFMODEL) report(msg::kLineqsDeleteOutsideRefmodel, d);
                continue;
            }
            // The variable list is asked before the letter, so an observed variable called F1 is
            // an observed dependent and not a factor.
            if (take_observed(&d)) {
                d.index = LINEQS_OBS_ENDO;
                ++s_->nobs_endo;
            } else if (!is_factor_name(d)) {
                report(msg::kDependentUnknown, d);
                d.index = LINEQS_UNCLASSIFIED;
            } else {
                d.index = LINEQS_LAT_ENDO;
                ++s_->nlat_endo;
                // The latent name enters the shared list here, before any term is classified, so a
                // term naming the same factor takes the dependent's pointer.
                share_through(&d, &latent_);
            }
        }
    }

    void check_dependents() {
        for (int k = 0; k < s_->neq; ++k) {
            const NAMEREF& d = s_->dependents[k];
            // Comparing with earlier equations only reports each repetition once: with V1 as
            // dependent of equations 0, 1 and 2, equations 1 and 2 each give one message.
            for (int j = 0; j < k; ++j) {
                if (same(d, s_->dependents[j])) {
                    report(msg::kDependentTwice, d);
                    break;
                }
            }
            if (d.index == LINEQS_UNCLASSIFIED) continue;
            const LINEQSEQ& eq = s_->equations[k];
            for (int t = 0; t < eq.nterm; ++t) {
                if (same(d, eq.var[t])) {
                    report(msg::kDependentOnItself, d);
                    break;
                }
            }
        }
    }

    // The coefficient of an error term is the fixed unit; the term enters
    // positively.
    void check_error_coefficient(LINEQSEQ& eq, int t, const NAMEREF& dep) {
        NAMEREF& p = eq.parm[t];
        if (p.index == PARM_FIXED) {
            // Neighbouring doubles around 1 differ by at least about 1.1e-16, far above the
            // tolerance, so among ordinary numbers only exactly 1 passes. A coefficient of -1
            // gives a distance of 2 and is reported.
            if (!std::isgreater(std::fabs(eq.value[t] - 1.0), kUnitCoefficientTolerance)) {
                p.index = PARM_UNIT;
                eq.value[t] = 1.0;
            } else {
                report(msg::kErrorFixedNotOne, eq.var[t], dep);
            }
        } else if (p.index != PARM_UNIT) {
            report(msg::kErrorParameter, eq.var[t], dep);
        }
        // A coefficient still at PARM_FIXED has already been reported above as not one, so the
        // sign is not reported on top. A unit coefficient with mark 1 gets this message.
        if (eq.mark[t] == 1 && p.index != PARM_FIXED)
            report(msg::kErrorWithMinusSign, eq.var[t], dep);
    }

    // Whether a term named like an error term is a variable of the data
    // that the model leaves out, as `educ` or `dose` is where VAR forgets
    // it: its coefficient is no fixed unit, or the equation has an error
    // term besides it.
    bool left_out_column(const LINEQSEQ& eq, int t) const {
        const NAMEREF& v = eq.var[t];
        if (!is_error_name(v) || !is_data_variable(ps_, m_, v)) return false;
        const NAMEREF& p = eq.parm[t];
        // The term has not been through check_error_coefficient yet, so a written coefficient of 1
        // may still be PARM_FIXED and must be accepted beside PARM_UNIT.
        const bool unit = eq.mark[t] != 1 &&
                          (p.index == PARM_UNIT || (p.index == PARM_FIXED && eq.value[t] == 1.0));
        if (!unit) return true;
        // With a unit coefficient the name is ambiguous, and a genuine error term beside it
        // decides. If `educ` is a data variable, `educ + E1` makes it a left-out column, while
        // `educ` as the only such term stays the error.
        for (int u = 0; u < eq.nterm; ++u) {
            if (u != t && is_error_name(eq.var[u]) && find_in_model(m_, eq.var[u]) < 0 &&
                !is_data_variable(ps_, m_, eq.var[u]))
                return true;
        }
        return false;
    }

    void classify_terms() {
        for (int k = 0; k < s_->neq; ++k) {
            const NAMEREF& dep = s_->dependents[k];
            if (dep.index == LINEQS_UNCLASSIFIED) continue;
            LINEQSEQ& eq = s_->equations[k];
            bool has_error = false;
            for (int t = 0; t < eq.nterm; ++t) {
                NAMEREF& v = eq.var[t];
                if (!inmodel_) {
                    bool repeated = false;
                    // Only earlier terms are compared, so the first occurrence keeps its
                    // classification and each later one is reported and left unclassified.
                    for (int u = 0; u < t && !repeated; ++u) repeated = same(v, eq.var[u]);
                    if (repeated) {
                        report(msg::kTermTwice, v, dep);
                        v.index = LINEQS_UNCLASSIFIED;
                        continue;
                    }
                }
                // The intercept is tested before the variable list and the first letters. The flag
                // it sets survives the loop and later asks for a mean structure.
                if (is_intercept_name(v)) {
                    v.index = LINEQS_INTERCEPT;
                    intercept_ = true;
                    continue;
                }
                if (take_observed(&v)) {
                    // All dependents are classified by now, so the order of the equations does not
                    // matter: a variable used in equation 0 is endogenous even if it is the
                    // dependent of equation 5.
                    v.index = is_dependent(s_, v) ? LINEQS_OBS_ENDO : LINEQS_OBS_EXO;
                    continue;
                }
                // Factor names start with F and error names with E or D, so a left-out column can
                // never pass the factor test below and always reaches report_unknown_term.
                if (!is_error_name(v) || left_out_column(eq, t)) {
                    if (!is_factor_name(v)) {
                        report_unknown_term(v, dep);
                        v.index = LINEQS_UNCLASSIFIED;
                        continue;
                    }
                    share_through(&v, &latent_);
                    v.index = is_dependent(s_, v) ? LINEQS_LAT_ENDO : LINEQS_LAT_EXO;
                    continue;
                }
                // A second error term draws this one message and skips the coefficient check, but
                // it is still classified and shared like the first.
                if (has_error) {
                    report(msg::kSecondError, dep);
                } else {
                    // Repeats within the equation are handled at the top of the loop for statement
                    // input, so a match here normally comes from an earlier equation.
                    for (const NAMEREF& e : errors_) {
                        if (same(v, e)) {
                            report(msg::kErrorTwice, v, dep);
                            break;
                        }
                    }
                    check_error_coefficient(eq, t, dep);
                }
                has_error = true;
                // The dependent decides the kind here, not the letter: an observed dependent (-6)
                // makes the term an error (-4), a latent one (-7) a disturbance (-5).
                v.index = dep.index == LINEQS_OBS_ENDO ? LINEQS_ERROR : LINEQS_DISTURBANCE;
                share_through(&v, &errors_);
            }
            if (!has_error) report(msg::kNoError, dep);
        }
    }

    void classify_variances() {
        for (int i = 0; i < s_->nvar; ++i) {
            NAMEREF& v = s_->variance.variables[i];
            // Set in advance because the duplicate and deleted entries leave the loop early and
            // must not keep an older state.
            v.index = LINEQS_UNCLASSIFIED;
            int at = 0;
            // The search covers the first i entries only, so an entry never matches itself and the
            // later of two equal ones is reported.
            if (!inmodel_ && find_name_in_list(v.name, v.length, s_->variance.variables, i, &at)) {
                host_emit_message(msg::kCatalogue, msg::kVarianceTwice, m_->display_name_length,
                                  m_->display_name, 8, "variance", v.length, v.name);
                raise_rc(ps_, RC_SPECIFICATION);
                continue;
            }
            if (s_->variance.parms[i].index == PARM_DELETED) continue;
            v.index = classify_lineqs_name(&v, m_, s_);
            if (v.index == LINEQS_UNCLASSIFIED) report(msg::kVarianceUnknown, v);
            // The variance of a dependent variable follows from its equation and its error term,
            // so it cannot have an entry of its own.
            if (v.index == LINEQS_OBS_ENDO || v.index == LINEQS_LAT_ENDO)
                report(msg::kVarianceEndogenous, v);
        }
    }

    // Shared by COV and MEAN; the statement name only fills the message. An unknown name and an
    // endogenous one are both reported, but the state is stored either way.
    void classify_entry(NAMEREF* v, const char* statement) {
        v->index = classify_lineqs_name(v, m_, s_);
        if (v->index == LINEQS_UNCLASSIFIED) report(msg::kEntryUnknown, *v, statement);
        if (v->index == LINEQS_OBS_ENDO || v->index == LINEQS_LAT_ENDO)
            report(msg::kEndogenousEntry, *v, statement);
    }

    void classify_covariances() {
        for (int i = 0; i < s_->ncov; ++i) {
            NAMEREF& a = s_->cov.first[i];
            NAMEREF& b = s_->cov.second[i];
            a.index = b.index = LINEQS_UNCLASSIFIED;
            if (same(a, b)) {
                report(inmodel_ ? msg::kLineqsCovSelfInmodel : msg::kLineqsCovSelf, a);
                continue;
            }
            int at = 0;
            // A repeated pair is reported and still classified, so both names also get their own
            // checks. A variable paired with itself is dropped above.
            if (!inmodel_ && find_name_pair_in_lists(a.name, a.length, b.name, b.length,
                                                     s_->cov.first, s_->cov.second, i, &at, 0)) {
                report(msg::kCovTwice, a, b);
            }
            if (s_->cov.parms[i].index == PARM_DELETED) continue;
            classify_entry(&a, "COV");
            classify_entry(&b, "COV");
        }
    }

    void classify_means() {
        for (int i = 0; i < s_->nmean; ++i) {
            NAMEREF& v = s_->mean.variables[i];
            v.index = LINEQS_UNCLASSIFIED;
            int at = 0;
            if (!inmodel_ && find_name_in_list(v.name, v.length, s_->mean.variables, i, &at)) {
                host_emit_message(msg::kCatalogue, msg::kEntryTwice, m_->display_name_length,
                                  m_->display_name, 4, "mean", v.length, v.name, 4, "MEAN");
                raise_rc(ps_, RC_SPECIFICATION);
                continue;
            }
            const NAMEREF& p = s_->mean.parms[i];
            if (p.index == PARM_DELETED) continue;
            classify_entry(&v, "MEAN");
            if (v.index == LINEQS_ERROR || v.index == LINEQS_DISTURBANCE) {
                const double x = s_->mean.values[i];
                // The mean must be fixed, present and within 1e-12 of zero: 1e-13 passes, while
                // 0.001 or a free parameter is reported. The missing test is needed because
                // isgreater is false for a NaN, so the comparison alone would let one through.
                const bool zero = p.index == PARM_FIXED && !is_missing(x) &&
                                  !std::isgreater(std::fabs(x), kZeroMeanTolerance);
                if (!zero) report(msg::kErrorMean, v);
            }
        }
    }

    void decide_mean_structure() { settle_mean_structure(m_, intercept_ || s_->nmean > 0); }

    // Each exogenous variable once, by kind, in the order the statements
    // name them.
    void gather(const NAMEREF& v) {
        std::vector<NAMEREF>* list = nullptr;
        // Dependents, intercepts and unclassified names fall to the default and are not listed.
        // The search by name below keeps a variable used in several places from being entered
        // twice.
        switch (v.index) {
            case LINEQS_OBS_EXO:
                list = &obs_exo_;
                break;
            case LINEQS_LAT_EXO:
                list = &lat_exo_;
                break;
            case LINEQS_ERROR:
                list = &err_;
                break;
            case LINEQS_DISTURBANCE:
                list = &dist_;
                break;
            default:
                return;
        }
        for (const NAMEREF& l : *list) {
            if (same(l, v)) return;
        }
        list->push_back(v);
    }

    void build_lists() {
        if (s_->neq > 0) {
            s_->endo_vars = model_zeroed<NAMEREF>(s_->neq, kSite);
            // Observed dependents fill from slot 0 and latent ones from nobs_endo. Dependents V1,
            // F1, V2 give nobs_endo = 2 and the order V1, V2, F1. Unclassified ones take no slot.
            int obs = 0, lat = s_->nobs_endo;
            for (int k = 0; k < s_->neq; ++k) {
                const NAMEREF& d = s_->dependents[k];
                if (d.index == LINEQS_OBS_ENDO) s_->endo_vars[obs++] = d;
                if (d.index == LINEQS_LAT_ENDO) s_->endo_vars[lat++] = d;
            }
        }
        for (int k = 0; k < s_->neq; ++k) {
            if (s_->dependents[k].index == LINEQS_UNCLASSIFIED) continue;
            const LINEQSEQ& eq = s_->equations[k];
            for (int t = 0; t < eq.nterm; ++t) gather(eq.var[t]);
        }
        auto gather_observed = [&](const NAMEREF* list, int n) {
            for (int i = 0; i < n; ++i) {
                // classify_lineqs_name accepts latent and error names only if some equation has
                // them as a term, so observed variables are the ones a statement can add here.
                if (list[i].index == LINEQS_OBS_EXO) gather(list[i]);
            }
        };
        gather_observed(s_->variance.variables, s_->nvar);
        gather_observed(s_->cov.first, s_->ncov);
        gather_observed(s_->cov.second, s_->ncov);
        if (m_->mean_structure) gather_observed(s_->mean.variables, s_->nmean);
        for (int i = 0; i < m_->variable_count; ++i) {
            const NAMEREF& e = m_->variables[i];
            // Variables named anywhere were flipped to 2 by take_observed or classify_lineqs_name,
            // so those still at -2 can be appended without a search for duplicates.
            if (e.index == -2) obs_exo_.push_back(NAMEREF{e.name, e.length, LINEQS_OBS_EXO});
        }
        s_->nobs_exo = static_cast<int32_t>(obs_exo_.size());
        s_->nlat_exo = static_cast<int32_t>(lat_exo_.size());
        s_->nerr = static_cast<int32_t>(err_.size());
        s_->ndist = static_cast<int32_t>(dist_.size());
        s_->nexo = s_->nobs_exo + s_->nlat_exo + s_->nerr + s_->ndist;
        s_->exo_vars = model_zeroed<NAMEREF>(s_->nexo, kSite);
        int at = 0;
        // add_defaults relies on this order, as it passes leading parts of exo_vars by count. With
        // 2 observed, 1 latent, 3 errors and no disturbance, the slots are 0-1, 2 and 3-5.
        for (const auto* list : {&obs_exo_, &lat_exo_, &err_, &dist_}) {
            for (const NAMEREF& v : *list) s_->exo_vars[at++] = v;
        }
    }

    void add_default_intercepts() {
        std::vector<int> equation_of;
        for (int i = 0; i < s_->nobs_endo; ++i) {
            const NAMEREF& d = s_->endo_vars[i];
            int found = -1;
            for (int k = 0; k < s_->neq && found < 0; ++k) {
                // endo_vars does not record which equation a dependent came from, so the equation
                // is found again by name.
                if (same(s_->dependents[k], d)) found = k;
            }
            if (found < 0 || s_->dependents[found].index == LINEQS_UNCLASSIFIED) continue;
            const LINEQSEQ& eq = s_->equations[found];
            bool has_intercept = false;
            for (int t = 0; t < eq.nterm; ++t)
                has_intercept = has_intercept || eq.var[t].index == LINEQS_INTERCEPT;
            if (!has_intercept) equation_of.push_back(found);
        }
        if (equation_of.empty()) return;
        const int n = static_cast<int>(equation_of.size());
        s_->intercept_slot = model_zeroed<int32_t>(s_->neq, kSite);
        // The zeroed array would read as position 0 of def_intercept for each equation, so the
        // equations without a default intercept need an explicit marker.
        for (int k = 0; k < s_->neq; ++k) s_->intercept_slot[k] = kNotSet;
        allocate_varspec(&s_->def_intercept, n);
        for (int i = 0; i < n; ++i) {
            const int k = equation_of[static_cast<size_t>(i)];
            s_->def_intercept.variables[i] = s_->dependents[k];
            s_->def_intercept.parms[i] = NAMEREF{nullptr, 0, PARM_DEFAULT};
            s_->def_intercept.values[i] = missing_value();
            // If equations 0 and 2 of three lack an intercept, n is 2 and the slots become 0,
            // kNotSet and 1.
            s_->intercept_slot[k] = i;
        }
        s_->ndef_intercept = n;
    }

    void add_defaults() {
        s_->ndef_var = s_->ndef_cov = s_->ndef_mean = s_->ndef_intercept = 0;
        if (s_->nexo > 0) {
            // The whole of exo_vars is passed, errors and disturbances included, together with the
            // VARIANCE entries already given.
            s_->ndef_var =
                add_default_entries(s_->exo_vars, s_->nexo, nullptr, 0, s_->variance.variables,
                                    s_->nvar, &s_->def_var, nullptr, 0);
        }
        // The observed and latent variables lead exo_vars, so this count cuts off errors and
        // disturbances, which get no default covariances.
        const int exogenous = s_->nobs_exo + s_->nlat_exo;
        if (exogenous > 0) {
            s_->ndef_cov =
                add_default_covariances(s_->exo_vars, exogenous, s_->cov.first, s_->cov.second,
                                        s_->ncov, &s_->def_cov, nullptr, 0);
        }
        if (m_->mean_structure) {
            // Only the leading observed part is passed, so latent variables get no default mean.
            if (s_->nobs_exo > 0) {
                s_->ndef_mean =
                    add_default_entries(s_->exo_vars, s_->nobs_exo, nullptr, 0, s_->mean.variables,
                                        s_->nmean, &s_->def_mean, nullptr, 0);
            }
            if (s_->nobs_endo > 0 && s_->neq > 0) add_default_intercepts();
        }
        // Adds to the step's running total and does not replace it, so building the same model
        // twice would count its defaults twice.
        ps_->default_parm_count += s_->ndef_var + s_->ndef_cov + s_->ndef_mean + s_->ndef_intercept;
    }

    PROCSTATE* ps_;
    MODELREC* m_;
    LINEQSSPEC* s_;
    bool inmodel_;
    // Set by classify_terms and read by decide_mean_structure.
    bool intercept_ = false;
    // Both lists serve to share name pointers and to find equal names; the states of their entries
    // are not read.
    std::vector<NAMEREF> latent_, errors_;
    // Filled by gather and build_lists, one list per exogenous state, then joined into exo_vars.
    std::vector<NAMEREF> obs_exo_, lat_exo_, err_, dist_;
};

}  // namespace

// An unlisted state gives "?" and never null, so the result can be printed directly. The texts are
// literals and need no release.
const char* lineqs_variable_state_name(int32_t state) {
    switch (state) {
        case LINEQS_OBS_EXO:
            return "observed exogenous";
        case LINEQS_LAT_EXO:
            return "latent exogenous";
        case LINEQS_ERROR:
            return "error";
        case LINEQS_DISTURBANCE:
            return "disturbance";
        case LINEQS_OBS_ENDO:
            return "observed dependent";
        case LINEQS_LAT_ENDO:
            return "latent dependent";
        case LINEQS_INTERCEPT:
            return "intercept";
        case LINEQS_UNCLASSIFIED:
            return "unclassified";
        default:
            return "?";
    }
}

const char* lineqs_block_name(int32_t block) {
    switch (block) {
        case LINEQS_BLOCK_DEPENDENT:
            return "dependent coefficients";
        case LINEQS_BLOCK_EXOGENOUS:
            return "exogenous coefficients";
        case LINEQS_BLOCK_INTERCEPT:
            return "intercepts";
        case LINEQS_BLOCK_MEAN:
            return "means";
        case LINEQS_BLOCK_COVARIANCE:
            return "variances and covariances";
        default:
            return "?";
    }
}

// Kinds and blocks are numbered differently: covariances are kind 2 but block 4. A kind must go
// through lineqs_block_of_kind before it is used as a block.
const char* lineqs_entry_kind_name(int32_t kind) {
    switch (kind) {
        case LINEQS_KIND_DEPENDENT:
            return "dependent coefficient";
        case LINEQS_KIND_EXOGENOUS:
            return "exogenous coefficient";
        case LINEQS_KIND_COVARIANCE:
            return "variance or covariance";
        case LINEQS_KIND_INTERCEPT:
            return "intercept";
        case LINEQS_KIND_MEAN:
            return "mean";
        default:
            return "?";
    }
}

// The state is returned and not stored in the entry, but the call has side effects: the entry
// takes the shared name pointer, and an observed variable is marked as used. It needs classified
// dependents.
int32_t classify_lineqs_name(NAMEREF* entry, MODELREC* m, const LINEQSSPEC* s) {
    const int at = find_in_model(m, *entry);
    if (at >= 0) {
        NAMEREF& e = m->variables[at];
        entry->name = e.name;
        if (e.index < 0) e.index = -e.index;
        return is_dependent(s, *entry) ? LINEQS_OBS_ENDO : LINEQS_OBS_EXO;
    }
    for (int k = 0; k < s->neq; ++k) {
        const LINEQSEQ& eq = s->equations[k];
        for (int t = 0; t < eq.nterm; ++t) {
            if (!same(eq.var[t], *entry)) continue;
            entry->name = eq.var[t].name;
            if (first_letter_in(*entry, "Ee")) return LINEQS_ERROR;
            if (first_letter_in(*entry, "Dd")) return LINEQS_DISTURBANCE;
            if (is_factor_name(*entry))
                return is_dependent(s, *entry) ? LINEQS_LAT_ENDO : LINEQS_LAT_EXO;
            // A matching term that is neither factor, error nor disturbance, such as an intercept,
            // settles nothing. The search goes on with the next equation and ends as
            // LINEQS_UNCLASSIFIED.
            break;
        }
    }
    return LINEQS_UNCLASSIFIED;
}

void build_lineqs_model(MODELREC* m, int from_inmodel) {
    // The record must already exist and be a LINEQSSPEC, since the cast checks neither. The
    // builder lives only for this call; its results stay in the record and in the model.
    auto* s = static_cast<LINEQSSPEC*>(m->language_record);
    LineqsBuilder(m, s, from_inmodel != 0).run();
}

}  // namespace pelox::languages
