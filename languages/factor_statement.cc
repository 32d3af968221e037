// First phase of the FACTOR language: the FACTOR statement of a model scope,
// exploratory (options) or confirmatory (factor ===> variables), with PVAR,
// COV and MEAN, into its FACTORSPEC; a REFMODEL model takes over the
// referenced model's factors and rotation settings.
#include <cmath>
#include <cstring>

#include "core/host/host_bindings.h"
#include "core/statements/scope_checks.h"
#include "core/statements/statement_scope.h"
#include "core/text/text_utils.h"
#include "grammar/value_blocks.h"
#include "host/message_numbers.h"
#include "host/missing_values.h"
#include "languages/factor_language.h"
#include "languages/model_checks.h"
#include "languages/model_pool.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::languages {

namespace g = pelox::grammar;
namespace fb = pelox::grammar::factorblock;
namespace lb = pelox::grammar::listblock;

namespace {

// Turns the statements of a FACTOR model scope into a FACTORSPEC and decides whether the model is
// exploratory or confirmatory. The entry function allocates the record with defaults, then fills
// it from the FACTOR statement, from the referenced model, or from both. Supplementary statements
// are read last, because their meaning depends on that decision. An exploratory model is then
// built at once; a confirmatory one is built here only if it is a plain model with groups, while a
// REFMODEL model is left to its merge phase. Some errors only raise the return code so that
// reading goes on, and others stop the step.
constexpr int kSite = 2121;
constexpr double kDefaultRotConverge = 1e-9;
constexpr double kDefaultAuxLevel = 0.05;

// Options not given are held as NaN, so this test relies on missing_value() being a NaN too.
bool given(double x) { return !std::isnan(x); }

[[noreturn]] void stop_spec() {
    PROCSTATE* ps = current_procstate();
    // The code is stored before the stop so that the shared state and the host receive the same
    // value.
    ps->rc = RC_SPECIFICATION;
    host_stop_step(RC_SPECIFICATION, 0);
}

// A statement the model does not read is an error, counted as in a plain
// model: the model would otherwise be fitted without what the user wrote.
void reject_statement(const MODELREC* m, const char* what, const char* keyword) {
    host_emit_message(msg::kCatalogue, msg::kSupplementaryLanguage, m->display_name_length,
                      m->display_name, static_cast<int>(std::strlen(what)), what,
                      static_cast<int>(std::strlen(keyword)), keyword);
    // The code is raised without stopping, unlike stop_spec, so further unreadable statements in
    // the scope can still be reported.
    raise_rc(current_procstate(), RC_SPECIFICATION);
}

// Statements a REFMODEL FACTOR model cannot have are errors.
void check_refmodel_scope(MODELREC* m) {
    if (check_model_language_statement(m->statement, m, 6, "FACTOR  ")) stop_spec();
    report_foreign_statements(current_procstate(), m, "FACTOR", true,
                              {"STD     ", "VARIANCE", "PCOV    "});
}

double number_or(const STMTNODE* f, int slot, double fallback) {
    const OPTSLOT& s = f->values[slot];
    return s.given ? s.value.number : fallback;
}

// The exploratory options of the statement with their defaults.
void read_exploratory_options(FACTORSPEC* s, const STMTNODE* f) {
    // NAN as fallback separates an absent option from any number, including 0; the absent case
    // becomes kNotSet, which settle_exploratory_options resolves.
    const double n = number_or(f, fb::kFactors, NAN);
    s->nfactor = given(n) ? static_cast<int32_t>(n) : kNotSet;
    const double r = number_or(f, fb::kRotation, NAN);
    // ROT_NOT_GIVEN differs from ROT_NONE: the first lets the method be inferred from a parameter
    // or a reference, the second is a choice that stays.
    s->rotation = given(r) ? static_cast<int32_t>(r) : ROT_NOT_GIVEN;
    s->rot_weights = nullptr;
    s->rot_weight_count = 0;
    const int weights = stmt_list_count(f, fb::kRotationNumbers);
    if (weights > 0) {
        // The numbers are copied into model storage, so the record does not point into the
        // statement's own list.
        s->rot_weights = model_zeroed<double>(weights, kSite);
        std::memcpy(s->rot_weights, stmt_list<double>(f, fb::kRotationNumbers),
                    static_cast<size_t>(weights) * sizeof(double));
        s->rot_weight_count = weights;
    }
    s->rot_int_option = static_cast<int32_t>(number_or(f, fb::kNorm, 1));
    s->aux_level = number_or(f, fb::kAlpha, missing_value());
    s->aux_value = number_or(f, fb::kCover, missing_value());
    const double iter = number_or(f, fb::kRotIter, NAN);
    // An absent limit stays kNotSet because its default depends on the number of observed
    // variables, which build_exploratory_factor_model finds later.
    s->rot_maxiter = given(iter) ? static_cast<int32_t>(iter) : kNotSet;
    s->rot_converge = number_or(f, fb::kRotConverge, kDefaultRotConverge);
    s->rot_param1 = number_or(f, fb::kGamma, missing_value());
    s->rot_param2 = number_or(f, fb::kTau, missing_value());
}

void read_switches(FACTORSPEC* s, const STMTNODE* f, const FACTORSPEC* ref) {
    // Each switch is on if either the statement or the reference has it on, so a model cannot turn
    // off a switch its reference has set.
    s->no_unique_var = opt_on(f, fb::kComponent) || (ref != nullptr && ref->no_unique_var);
    s->aux_switch = opt_on(f, fb::kCoverGiven) || (ref != nullptr && ref->aux_switch);
    s->constraint_switch = opt_on(f, fb::kHeywood) || (ref != nullptr && ref->constraint_switch);
}

RotationSettings settings_of(const FACTORSPEC* s) {
    return RotationSettings{s->rotation, s->rot_param1, s->rot_param2, s->rot_weights,
                            s->rot_weight_count};
}
void take_settings(FACTORSPEC* s, const RotationSettings& r) {
    s->rotation = r.rotation;
    s->rot_param1 = r.param1;
    s->rot_param2 = r.param2;
    // Only the pointer moves, so records can share one weight array, for example after settings
    // are taken from a reference.
    s->rot_weights = r.weights;
    s->rot_weight_count = r.weight_count;
}

// The exploratory set-up of a model without reference.
void settle_exploratory_options(MODELREC* m, FACTORSPEC* s) {
    if (s->nfactor == kNotSet) {
        host_emit_message(msg::kCatalogue, msg::kNoFactorCount, m->display_name_length,
                          m->display_name);
        // A missing count is reported and replaced by 1, whereas an explicit 0 is reported but
        // kept.
        s->nfactor = 1;
    } else if (s->nfactor == 0) {
        host_emit_message(msg::kCatalogue, msg::kZeroFactors, m->display_name_length,
                          m->display_name);
    }
    if (s->rotation != ROT_NONE) {
        if (s->nfactor <= 1) {
            // The message appears only if the user named a rotation; one that was not given is set
            // to none silently.
            if (s->rotation != ROT_NOT_GIVEN)
                host_emit_message(msg::kCatalogue, msg::kRotationNeedsTwo, m->display_name_length,
                                  m->display_name);
            s->rotation = ROT_NONE;
        } else {
            RotationSettings r = settings_of(s);
            resolve_rotation_method(&r, s->nfactor, false, RotationSettings{});
            take_settings(s, r);
        }
    }
    // A level above 1 is read as a percentage, so 5 becomes 0.05, while exactly 1 is left as it
    // is.
    if (given(s->aux_level) && s->aux_level > 1) s->aux_level /= 100;
    // The switch or a level alone is enough to set the value to 0, but a level alone does not turn
    // the switch on.
    if ((s->aux_switch || given(s->aux_level)) && !given(s->aux_value)) s->aux_value = 0;
    if (s->aux_switch && !given(s->aux_level)) s->aux_level = kDefaultAuxLevel;
}

// The exploratory set-up of a REFMODEL model whose reference is exploratory.
void settle_with_reference(MODELREC* m, FACTORSPEC* s, const STMTNODE* f, const FACTORSPEC* ref) {
    const double n = number_or(f, fb::kFactors, NAN);
    s->nfactor = given(n) ? static_cast<int32_t>(n) : ref->nfactor;
    // The factors are those of the reference, so a different count cannot be matched to them and
    // stops the step.
    if (s->nfactor != ref->nfactor) {
        host_emit_message(msg::kCatalogue, msg::kFactorCountDiffers, m->display_name_length,
                          m->display_name);
        stop_spec();
    }
    read_exploratory_options(s, f);
    // The count is set a second time because read_exploratory_options has just overwritten it,
    // with kNotSet if the option is absent.
    s->nfactor = given(n) ? static_cast<int32_t>(n) : ref->nfactor;
    // These tests look at the option slots and not at the record, where defaults have already been
    // filled in and would look like user values.
    if (!f->values[fb::kNorm].given) s->rot_int_option = ref->rot_int_option;
    if (!f->values[fb::kAlpha].given) s->aux_level = ref->aux_level;
    if (!f->values[fb::kCover].given) s->aux_value = ref->aux_value;
    if (!f->values[fb::kRotIter].given) s->rot_maxiter = ref->rot_maxiter;
    if (!f->values[fb::kRotConverge].given) s->rot_converge = ref->rot_converge;
    read_switches(s, f, ref);
    s->unique_given = ref->unique_given;
    RotationSettings r = settings_of(s);
    resolve_rotation_method(&r, s->nfactor, true, settings_of(ref));
    take_settings(s, r);
}

// Copies a factor list (names shared).
NAMEREF* copy_factors(const NAMEREF* factors, int n) {
    NAMEREF* out = model_zeroed<NAMEREF>(n, kSite);
    // The copy is skipped when there is no array, and the null pointer is returned to the caller.
    if (out != nullptr) std::memcpy(out, factors, static_cast<size_t>(n) * sizeof(NAMEREF));
    return out;
}

// The confirmatory loadings: factor names in order of first appearance, and
// each loading's variable holding its factor's index.
void read_confirmatory(MODELREC* m, FACTORSPEC* s, const FACTORSPEC* ref, bool has_entries) {
    s->exploratory = 0;
    s->nfactor = 0;
    // An exploratory reference contributes no factors to a confirmatory pattern.
    const int ref_factors = ref != nullptr && !ref->exploratory ? ref->nfactor : 0;
    VARSPEC block{};
    NAMEREF* entry_factors = nullptr;
    int32_t n = 0;
    if (has_entries && parse_variance_statement(m, "FACTOR  ", 6, &n, &block, &entry_factors))
        stop_spec();
    // There is room for the worst case, in which every entry names a new factor.
    s->factors = model_zeroed<NAMEREF>(ref_factors + n, kSite);
    // Reference factors come first and keep their indexes, and new names are appended. With
    // reference factors A and B, entries for B, C and B get indexes 1, 2 and 1, and the count ends
    // at 3.
    for (int k = 0; k < ref_factors; ++k) s->factors[k] = ref->factors[k];
    s->nfactor = ref_factors;
    s->nload = n;
    // Without entries the loading block stays unallocated, but the reference's factors are already
    // in place.
    if (n == 0) return;
    allocate_pairspec(&s->load, n);
    for (int i = 0; i < n; ++i) {
        NAMEREF f = entry_factors[i];
        // Trailing blanks are cut before the lookup, so that padding does not turn one factor into
        // two.
        f.length = trimmed_length(f.name, f.length);
        int at = 0;
        if (!find_name_in_list(f.name, f.length, s->factors, s->nfactor, &at)) {
            at = s->nfactor++;
            s->factors[at] = NAMEREF{f.name, f.length, at};
        }
        s->load.first[i] = NAMEREF{block.variables[i].name, block.variables[i].length, at};
        s->load.second[i] = s->factors[at];
        s->load.parms[i] = block.parms[i];
        s->load.values[i] = block.values[i];
    }
}

// Takes over the referenced model when the model has no FACTOR statement.
void take_over_reference(MODELREC* m, FACTORSPEC* s, const FACTORSPEC* ref) {
    if (!ref->exploratory) {
        s->exploratory = 0;
        s->nfactor = ref->nfactor;
        // From a confirmatory reference only the factors are taken here; loadings and other
        // entries are not copied.
        s->factors = copy_factors(ref->factors, ref->nfactor);
        return;
    }
    s->exploratory = 1;
    s->nfactor = ref->nfactor;
    s->rotation = ref->rotation;
    // The weight array is shared with the reference, not copied, so neither record may release or
    // change it on its own.
    s->rot_weights = ref->rot_weights;
    s->rot_weight_count = ref->rot_weight_count;
    s->rot_param1 = ref->rot_param1;
    s->rot_param2 = ref->rot_param2;
    s->rot_int_option = ref->rot_int_option;
    s->aux_value = ref->aux_value;
    s->aux_level = ref->aux_level;
    s->rot_converge = ref->rot_converge;
    s->no_unique_var = ref->no_unique_var;
    s->aux_switch = ref->aux_switch;
    s->constraint_switch = ref->constraint_switch;
    s->unique_given = ref->unique_given;
    // The limit is not inherited: the build derives it from this model's own variable count.
    s->rot_maxiter = kNotSet;
    // Without a FACTOR statement this model follows the exploratory reference, whose pattern has
    // no place for these entries. Both statements are checked, so both can be reported.
    if (statement_in_model_scope(m, "MEAN    ") != nullptr)
        reject_statement(m, "exploratory factor", "MEAN");
    if (statement_in_model_scope(m, "COV     ") != nullptr)
        reject_statement(m, "exploratory factor", "COV");
}

// Whether an exploratory FACTOR statement in a REFMODEL model turns
// confirmatory (the reference is confirmatory and the model asks to take it
// over or adds COV or RENAMEPARM statements).
bool becomes_confirmatory(const MODELREC* m, const STMTNODE* f, const FACTORSPEC* ref,
                          bool cov_seen) {
    // Keywords are looked up as 8 characters, cut or padded with blanks, hence "RENAMEPA" for
    // RENAMEPARM. The caller must pass a reference, since it is read without a null test.
    const bool rename_seen = statement_in_model_scope(m, "RENAMEPA") != nullptr ||
                             statement_in_model_scope(m, "RENAME  ") != nullptr;
    if (rename_seen && ref->exploratory) reject_statement(m, "exploratory factor", "RENAMEPARM");
    // The takeover option decides first. With an exploratory reference it only produces a message,
    // and the model stays exploratory.
    if (opt_on(f, fb::kTakeover)) {
        if (ref->exploratory)
            host_emit_message(msg::kCatalogue, msg::kTakeoverExploratory, m->display_name_length,
                              m->display_name);
        return !ref->exploratory;
    }
    if (cov_seen || rename_seen) return !ref->exploratory;
    return false;
}

void read_supplementary(MODELREC* m, FACTORSPEC* s, bool refmodel) {
    // PVAR is read for both kinds of model, and before the exploratory build, which merges its
    // entries into the generated variances.
    if (parse_variance_statement(m, "PVAR    ", 4, &s->npvar, &s->pvar)) stop_spec();
    if (s->exploratory) {
        if (s->no_unique_var && s->npvar > 0) {
            host_emit_message(msg::kCatalogue, msg::kPvarWithoutUnique, m->display_name_length,
                              m->display_name);
            // Setting the count to 0 is what drops the entries: the build loops over npvar and so
            // never sees them.
            s->npvar = 0;
        }
        s->ncov = s->nmean = 0;
        build_exploratory_factor_model(m, refmodel ? 1 : 0);
        return;
    }
    // A failure in COV ends the test at once, so MEAN is parsed only after COV was read without
    // error.
    if (parse_covariance_statement(m, "COV     ", 3, &s->ncov, &s->cov) ||
        parse_variance_statement(m, "MEAN    ", 4, &s->nmean, &s->mean)) {
        stop_spec();
    }
}

}  // namespace

// The texts are string literals that callers must not free, and an unknown code gives "?" and not
// a null pointer.
const char* rotation_code_name(int32_t code) {
    switch (code) {
        case ROT_QUARTIMAX:
            return "QUARTIMAX";
        case ROT_VARIMAX:
            return "VARIMAX";
        case ROT_BIQUARTIMAX:
            return "BIQUARTIMAX";
        case ROT_EQUAMAX:
            return "EQUAMAX";
        case ROT_PARSIMAX:
            return "PARSIMAX";
        case ROT_FACTORPARSIMAX:
            return "FACTORPARSIMAX";
        case ROT_NONE:
            return "NONE";
        case ROT_NOT_GIVEN:
            return "not given";
        case ROT_QUARTIMIN:
            return "QUARTIMIN";
        case ROT_BIQUARTIMIN:
            return "BIQUARTIMIN";
        case ROT_COVARIMIN:
            return "COVARIMIN";
        case ROT_OBQUARTIMAX:
            return "OBQUARTIMAX";
        case ROT_OBVARIMAX:
            return "OBVARIMAX";
        case ROT_OBBIQUARTIMAX:
            return "OBBIQUARTIMAX";
        case ROT_OBEQUAMAX:
            return "OBEQUAMAX";
        case ROT_OBPARSIMAX:
            return "OBPARSIMAX";
        case ROT_OBFACTORPARSIMAX:
            return "OBFACTORPARSIMAX";
        case ROT_ORTHOMAX:
            return "ORTHOMAX";
        case ROT_OBLIMIN:
            return "OBLIMIN";
        case ROT_ORTHCF:
            return "ORTHCF";
        case ROT_OBLICF:
            return "OBLICF";
        case ROT_ORTHGENCF:
            return "ORTHGENCF";
        case ROT_OBLIGENCF:
            return "OBLIGENCF";
        case ROT_PRINCIPAL:
            return "PRINCIPAL";
        default:
            return "?";
    }
}

int resolve_rotation_method(RotationSettings* r, int32_t nfactor, bool has_reference,
                            const RotationSettings& ref) {
    // Below two factors there is nothing to rotate, so even a named method is replaced, while
    // parameters and weights stay untouched.
    if (nfactor <= 1) {
        r->rotation = ROT_NONE;
        return 0;
    }
    if (r->rotation == ROT_NOT_GIVEN) {
        // The second parameter is tested first, so a model giving both ends with OBLIMIN. Either
        // parameter also takes precedence over the method of the reference.
        if (given(r->param2)) {
            r->rotation = ROT_OBLIMIN;
        } else if (given(r->param1)) {
            r->rotation = ROT_ORTHOMAX;
        } else if (!has_reference) {
            r->rotation = ROT_NONE;
        } else {
            r->rotation = ref.rotation;
            if (r->rotation == ROT_ORTHOMAX) r->param1 = ref.param1;
            if (r->rotation == ROT_OBLIMIN) r->param2 = ref.param2;
            // Only the four Crawford-Ferguson codes, 32 to 35, take over weights. Codes outside 30
            // to 35 clear them, so a reference using VARIMAX (2) leaves a null array and count 0.
            if (r->rotation >= ROT_ORTHCF && r->rotation <= ROT_OBLIGENCF) {
                r->weights = ref.weights;
                r->weight_count = ref.weight_count;
            }
            if (r->rotation < ROT_ORTHOMAX || r->rotation > ROT_OBLIGENCF) {
                r->weights = nullptr;
                r->weight_count = 0;
            }
        }
    }
    // The order is own parameter, then the reference's, then the default. An orthomax weight of 1
    // gives the varimax criterion, and an oblimin value of 0 below gives quartimin.
    if (r->rotation == ROT_ORTHOMAX && !given(r->param1))
        r->param1 = has_reference && given(ref.param1) ? ref.param1 : 1.0;
    if (r->rotation == ROT_OBLIMIN && !given(r->param2))
        r->param2 = has_reference && given(ref.param2) ? ref.param2 : 0.0;
    return 0;
}

void process_factor_model(MODELREC* m) {
    const bool refmodel = m->language == LANG_REFMODEL;
    const FACTORSPEC* ref = nullptr;
    if (refmodel && m->referenced_model != nullptr) ref = factor_spec(m->referenced_model);

    // A model read from a model data set already has its record, so no statement is parsed; the
    // record only has its rotation switched off if exploratory and goes straight to the checks.
    if (stmt_bit(m->statement, kModelByteInModel, kModelInModelBit)) {
        FACTORSPEC* s = factor_spec(m);
        if (s->exploratory) s->rotation = ROT_NONE;
        build_factor_model(m, 1);
        return;
    }
    if (refmodel) check_refmodel_scope(m);

    auto* s = model_zeroed<FACTORSPEC>(1, kSite);
    m->language_record = s;
    // These defaults matter for paths that never read the exploratory options, such as a
    // confirmatory model or one without a FACTOR statement.
    s->rot_maxiter = kNotSet;
    s->rot_int_option = 1;
    s->rot_converge = kDefaultRotConverge;
    s->rot_param1 = s->rot_param2 = missing_value();
    s->aux_value = s->aux_level = missing_value();
    s->rotation = ROT_NONE;
    STMTNODE* f = statement_in_model_scope(m, "FACTOR  ");

    if (f == nullptr) {
        if (ref != nullptr) take_over_reference(m, s, ref);
    } else {
        s->exploratory = opt_on(f, fb::kConfirmatory) ? 0 : 1;
        bool confirmatory = !s->exploratory;
        if (s->exploratory) {
            if (STMTNODE* mean = statement_in_model_scope(m, "MEAN    ")) {
                // In an exploratory model MEAN only asks for means. Both marks are needed: the
                // build reads the option to decide on a mean structure and the statement bit to
                // choose named over default means.
                opt_set(m->statement, procopt::kMeanStr, true);
                stmt_set_bit(m->statement, kModelByteMeans, kModelMeansRequested, true);
                if (stmt_list_count(mean, lb::kNames) > 0)
                    host_emit_message(msg::kCatalogue, msg::kMeanEntriesIgnored,
                                      m->display_name_length, m->display_name);
            }
            const bool cov_seen = statement_in_model_scope(m, "COV     ") != nullptr;
            // COV is not rejected when the reference is confirmatory, because it then turns this
            // model confirmatory.
            if (cov_seen && (ref == nullptr || ref->exploratory))
                reject_statement(m, "exploratory factor", "COV");
            if (ref == nullptr) {
                read_exploratory_options(s, f);
                read_switches(s, f, nullptr);
                settle_exploratory_options(m, s);
            } else if (becomes_confirmatory(m, f, ref, cov_seen)) {
                confirmatory = true;
            } else if (!ref->exploratory) {
                // An exploratory statement over a confirmatory reference is settled as if there
                // were no reference, so nothing is inherited from it.
                read_exploratory_options(s, f);
                read_switches(s, f, nullptr);
                settle_exploratory_options(m, s);
            } else {
                settle_with_reference(m, s, f, ref);
            }
        }
        // The last argument is evaluated before the call clears the exploratory flag. A model that
        // only turned confirmatory therefore passes false, as its statement holds options and no
        // loading entries.
        if (confirmatory) read_confirmatory(m, s, ref, !s->exploratory);
    }
    read_supplementary(m, s, refmodel);
    // An exploratory model was already built while its supplementary statements were read, and a
    // REFMODEL model must first be merged with its reference.
    if (!refmodel && !s->exploratory && m->group_count > 0) build_factor_model(m, 0);
}

}  // namespace pelox::languages
