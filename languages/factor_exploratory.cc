// The exploratory FACTOR pattern: numbered factors, the observed variables,
// loadings in echelon form (variable j loads on the first j + 1 factors,
// which fixes the rotation of the factor space), unique variances, factor
// variances fixed at 1, and generated means when a MEAN statement asks for
// a mean structure.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/host/host_bindings.h"
#include "core/statements/statement_scope.h"
#include "host/message_numbers.h"
#include "host/missing_values.h"
#include "languages/factor_language.h"
#include "languages/model_pool.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::languages {

namespace {

// Builds the complete parameter pattern of an exploratory factor model in one pass over a
// FACTORSPEC whose options are already read. The build settles the factors first, then picks the
// observed variables, and only then sizes the name width and the loading block, since both depend
// on those two counts. The user's PVAR entries are checked before the variance block is generated,
// because the generator matches only entries the check has marked. Names and arrays come from the
// model pool, and specification errors stop the step.
constexpr int kSite = 2122;

// Counts decimal digits by dividing until one digit is left, so 0 gives 1 and 120 gives 3 (120,
// 12, 1).
int digits_of(int64_t n) {
    int d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

// Generated parameter names: a prefix, the model number (none for model
// 0), then each number right-aligned with leading zeros in width
// characters, each followed by "_".
class NameMaker {
  public:
    NameMaker(const MODELREC* m, int width) : width_(width) {
        if (m->number > 0) model_ = std::to_string(m->number);
    }
    // With width 2, prefix "_U" and numbers 3 and 3, model 0 gets "_U_03_03_" and model 2 gets
    // "_U2_03_03_". The model number keeps generated names of different models apart.
    NAMEREF make(const char* prefix, std::initializer_list<int> numbers) const {
        std::string name = std::string(prefix) + model_ + "_";
        for (int n : numbers) {
            char buffer[32];
            host_make_numbered_name(0, "", 0, n, width_, buffer, width_);
            name.append(buffer, static_cast<size_t>(width_));
            name += "_";
        }
        // One byte more than the name is allocated so that the text ends in a zero, while the
        // stored length leaves that byte out.
        char* text = model_zeroed<char>(static_cast<int64_t>(name.size()) + 1, kSite);
        std::memcpy(text, name.data(), name.size());
        return NAMEREF{text, static_cast<int32_t>(name.size()), PARM_NAMED};
    }

  private:
    int width_;
    std::string model_;
};

void make_factor_names(const MODELREC* m, FACTORSPEC* s) {
    s->factors = model_zeroed<NAMEREF>(s->nfactor, kSite);
    // The buffer width fits the highest factor number, but each stored length fits its own number:
    // with 12 factors the width is 8, "Factor1" has length 7 and "Factor12" length 8.
    const int width = 6 + digits_of(s->nfactor);
    for (int k = 0; k < s->nfactor; ++k) {
        char* text = model_zeroed<char>(width + 1, kSite);
        host_make_numbered_name(0, "Factor", 6, k + 1, 1, text, width);
        s->factors[k] = NAMEREF{text, 6 + digits_of(k + 1), k};
    }
    (void)m;
}

void take_variables(MODELREC* m, FACTORSPEC* s) {
    // One entry with state -2 is enough to restrict the choice to such entries; otherwise
    // everything except state -4 is taken. States -2, 0, -4 select the first entry only, while 0,
    // -4, 0 select the first and third.
    bool kept = false;
    for (int i = 0; i < m->variable_count; ++i) kept = kept || m->variables[i].index == -2;
    int n = 0;
    for (int i = 0; i < m->variable_count; ++i) {
        const int32_t st = m->variables[i].index;
        if (kept ? st == -2 : st != -4) ++n;
    }
    s->variables = model_zeroed<NAMEREF>(n, kSite);
    s->nvars = 0;
    for (int i = 0; i < m->variable_count; ++i) {
        NAMEREF& e = m->variables[i];
        if (kept ? e.index == -2 : e.index != -4) {
            // The new state is written to the model's list before the copy, so both lists agree.
            // It overwrites the state tested above, which is why counting has to be finished
            // before this loop.
            e.index = kept ? 2 : 1;
            s->variables[s->nvars++] = e;
        }
    }
}

// The user's PVAR entries for unique variances: unknown variables are
// dropped with a warning, repeated ones are errors.
void check_pvar_entries(MODELREC* m, FACTORSPEC* s) {
    PROCSTATE* ps = current_procstate();
    const bool from_inmodel = stmt_bit(m->statement, kModelByteInModel, kModelInModelBit);
    bool any = false;
    for (int i = 0; i < s->npvar; ++i) {
        if (s->pvar.parms[i].index == kNotSet) continue;
        NAMEREF& v = s->pvar.variables[i];
        int at = 0;
        if (!find_name_in_list(v.name, v.length, m->variables, m->variable_count, &at)) {
            host_emit_message(msg::kCatalogue, msg::kPvarNotObserved, m->display_name_length,
                              m->display_name, v.length, v.name);
            v.index = kNotSet;
            s->pvar.parms[i].index = kNotSet;
            continue;
        }
        int earlier = 0;
        // Only the entries before this one are searched, so the first occurrence passes and each
        // later one is reported. Entries that came from a model data set skip this test.
        const bool repeated =
            !from_inmodel && find_name_in_list(v.name, v.length, s->pvar.variables, i, &earlier);
        v.name = m->variables[at].name;
        // This mark is what make_variances looks for; a dropped entry carries kNotSet instead and
        // is passed over there.
        v.index = kFactorObserved;
        if (repeated) {
            host_emit_message(msg::kCatalogue, msg::kEntryTwice, m->display_name_length,
                              m->display_name, 16, "partial variance", v.length, v.name, 4, "PVAR");
            raise_rc(ps, RC_SPECIFICATION);
        }
        any = true;
    }
    // The stop waits until the loop is done, so one run reports every repeated entry.
    if (ps->rc > 999) host_stop_step(ps->rc, 0);
    if (any) s->unique_given = 1;
}

// Unique variances (named "_U" unless the user's PVAR gives them), then
// the factor variances fixed at 1.
void make_variances(MODELREC* m, FACTORSPEC* s, const NameMaker& names) {
    // Unique variances fill the first slots and factor variances follow: 3 variables and 2 factors
    // use slots 0 to 2 and 3 to 4, but without unique variances the factors start at slot 0.
    const int unique = s->no_unique_var ? 0 : s->nvars;
    VARSPEC out{};
    allocate_varspec(&out, unique + s->nfactor);
    for (int j = 0; j < unique; ++j) {
        const NAMEREF& v = s->variables[j];
        out.variables[j] = NAMEREF{v.name, v.length, kFactorObserved};
        out.parms[j] = names.make("_U", {j + 1, j + 1});
        out.values[j] = missing_value();
        for (int i = 0; i < s->npvar; ++i) {
            const NAMEREF& p = s->pvar.variables[i];
            if (p.index != kFactorObserved || !names_equal(p.name, p.length, v.name, v.length))
                continue;
            out.parms[j] = s->pvar.parms[i];
            // A user entry replaces the generated name in any case, but its value only when one
            // was given; otherwise the value stays missing.
            if (!is_missing(s->pvar.values[i])) out.values[j] = s->pvar.values[i];
            break;
        }
    }
    for (int k = 0; k < s->nfactor; ++k) {
        out.variables[unique + k] =
            NAMEREF{s->factors[k].name, s->factors[k].length, kFactorLatent};
        out.parms[unique + k] = NAMEREF{nullptr, 0, PARM_UNIT};
        out.values[unique + k] = 1.0;
    }
    // The user's block can be released only here, after its parameters and values have been copied
    // into the new block that takes its place.
    if (s->npvar > 0) {
        pmemfrp(kPoolModels, s->pvar.variables);
        pmemfrp(kPoolModels, s->pvar.parms);
        pmemfrp(kPoolModels, s->pvar.values);
    }
    s->pvar = out;
    s->npvar = unique + s->nfactor;
    (void)m;
}

void make_means(MODELREC* m, FACTORSPEC* s, const NameMaker& names) {
    PROCSTATE* ps = current_procstate();
    // Without a MEAN statement the means become default parameters, kept apart in def_mean and
    // added to the step's count. With one, each variable gets a named mean such as "_a_03_", with
    // no value yet.
    if (!stmt_bit(m->statement, kModelByteMeans, kModelMeansRequested)) {
        s->ndef_mean = add_default_entries(s->variables, s->nvars, nullptr, 0, nullptr, 0,
                                           &s->def_mean, nullptr, STMT_MEAN);
        ps->default_parm_count += s->ndef_mean;
        return;
    }
    s->nmean = s->nvars;
    allocate_varspec(&s->mean, s->nvars);
    for (int j = 0; j < s->nvars; ++j) {
        s->mean.variables[j] =
            NAMEREF{s->variables[j].name, s->variables[j].length, kFactorObserved};
        s->mean.parms[j] = names.make("_a", {j + 1});
        s->mean.values[j] = missing_value();
    }
}

}  // namespace

int build_exploratory_factor_model(MODELREC* m, int is_refmodel) {
    PROCSTATE* ps = current_procstate();
    FACTORSPEC* s = factor_spec(m);
    const FACTORSPEC* ref =
        is_refmodel && m->referenced_model != nullptr ? factor_spec(m->referenced_model) : nullptr;
    const bool means_option = opt_on(m->statement, procopt::kMeanStr);
    // The MEANSTR option has an effect only in a covariance analysis; without both, make_means is
    // not called at all.
    m->mean_structure = means_option && m->covariance_analysis ? 1 : 0;

    if (ref != nullptr && ref->exploratory) {
        // The names are the reference's; the array is the model's own, as
        // the parameter-table phase numbers each model's factors itself.
        s->nfactor = ref->nfactor;
        s->factors = model_zeroed<NAMEREF>(ref->nfactor, kSite);
        for (int k = 0; k < ref->nfactor; ++k)
            s->factors[k] = NAMEREF{ref->factors[k].name, ref->factors[k].length, k};
    } else if (s->nfactor > 0) {
        // Reached when there is no exploratory reference; with zero factors no names are made and
        // the factor array stays unset.
        make_factor_names(m, s);
    }
    take_variables(m, s);
    if (m->group_count > 0) {
        if (s->nvars == 0) {
            host_emit_message(msg::kCatalogue, msg::kNoObservedVariables, m->display_name_length,
                              m->display_name);
            stop_with(ps, RC_SPECIFICATION);
        }
        // Each factor needs a row of its own in the echelon pattern, so 3 factors on 2 variables
        // stop the step.
        if (s->nvars < s->nfactor) {
            host_emit_message(msg::kCatalogue, msg::kTooFewVariables, m->display_name_length,
                              m->display_name);
            stop_with(ps, RC_SPECIFICATION);
        }
        // Without unique variances fewer components than variables give a
        // singular implied covariance matrix, which the ML discrepancies
        // (full-information ML too) must invert at every point: no start
        // value can help, so the method is what the user must change.
        const int method = second_stage_method(ps->method);
        if (s->no_unique_var && s->nfactor < s->nvars &&
            (method == METHOD_ML || method == METHOD_FIML || method == METHOD_MXLIRLS)) {
            const char* given = method_name(ps->method);
            host_emit_message(msg::kCatalogue, msg::kComponentNeedsLeastSquares,
                              m->display_name_length, m->display_name, s->nfactor, s->nvars,
                              static_cast<int>(std::strlen(given)), given);
            stop_with(ps, RC_SPECIFICATION);
        }
    }
    // The default depends on the variable count and so has to follow take_variables: 8 variables
    // give 100 iterations, 25 give 250.
    if (s->rot_maxiter == kNotSet) s->rot_maxiter = std::max(100, 10 * s->nvars);
    s->ncov = s->nmean = s->ndef_uvar = s->ndef_fvar = s->ndef_mean = s->ndef_fcov = 0;
    s->cov = PAIRSPEC{};
    s->mean = VARSPEC{};
    s->def_uvar = s->def_fvar = s->def_mean = VARSPEC{};
    s->def_fcov = PAIRSPEC{};

    // One width serves variable and factor numbers alike, so generated names line up: 12 variables
    // and 3 factors give width 2, and variable 3 on factor 1 is "_F_03_01_".
    const int width = std::max(digits_of(s->nfactor), digits_of(s->nvars));
    const NameMaker names(m, width);
    // The count must use the same bound as the filling loop below, or that loop would run past the
    // block. For 5 variables and 2 factors it is 1 + 2 + 2 + 2 + 2 = 9.
    int nload = 0;
    for (int j = 0; j < s->nvars; ++j) nload += std::min(j + 1, s->nfactor);
    s->nload = nload;
    if (nload > 0) allocate_pairspec(&s->load, nload);
    int at = 0;
    for (int j = 0; j < s->nvars; ++j) {
        for (int k = 0; k < std::min(j + 1, s->nfactor); ++k, ++at) {
            // The variable's index field holds the factor index here, not a variable state, as the
            // loading block requires.
            s->load.first[at] = NAMEREF{s->variables[j].name, s->variables[j].length, k};
            s->load.second[at] = s->factors[k];
            s->load.values[at] = missing_value();
            s->load.parms[at] = names.make("_F", {j + 1, k + 1});
        }
    }
    check_pvar_entries(m, s);
    make_variances(m, s, names);
    if (m->mean_structure) make_means(m, s, names);
    return 0;
}

}  // namespace pelox::languages
