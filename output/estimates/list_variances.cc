// The variance and mean lists of a PATH model: PATHVarParms and
// PATHMeansIntercepts; a LINEQS model's lists are handed to its own printers.
#include <algorithm>
#include <vector>

#include "host/message_numbers.h"
#include "languages/lineqs_language.h"
#include "languages/path_language.h"
#include "output/estimates/lineqs_tables.h"
#include "output/estimates/list_frame.h"
#include "output/estimates/list_tables.h"
#include "output/estimates/variable_list.h"
#include "pelox_codes.h"

using pelox::evaluate::STD_COVARIANCE;
using pelox::evaluate::STDSOLEVAL;
using pelox::languages::VAR_LAT_ENDO;
using pelox::languages::VAR_LAT_EXO;
using pelox::languages::VAR_OBS_ENDO;
using pelox::languages::VAR_OBS_EXO;

namespace pelox::output {

namespace {

// A PATH model's variables by class, unknown ones not shown; in the
// standardized metric exogenous variables have unit variance.
VarListRules path_rules(const PATHSPEC* s) {
    // The lambda keeps the pointer s, not a copy of the record, so the PATHSPEC must stay alive
    // for as long as the returned rules are used.
    VarListRules r;
    r.classify = [s](int32_t v, int32_t* spec_type) {
        // Returning false leaves *spec_type unset, so the class may be read only after a true
        // result.
        if (!path_variable_known(s, v)) return false;
        *spec_type = path_variable_class(s, v);
        return true;
    };
    // Exogenous classes come before endogenous ones, and within both groups the observed class
    // comes before the latent one.
    r.passes = {VAR_OBS_EXO, VAR_LAT_EXO, VAR_OBS_ENDO, VAR_LAT_ENDO};
    r.locate = [](int32_t v, int32_t spec_type, ListEntry* e) {
        // An endogenous variable keeps a computed variance, read from the diagonal of the
        // standardized covariances: variable 4 is looked up at row 4, column 4.
        e->unit_when_standardized = spec_type == VAR_OBS_EXO || spec_type == VAR_LAT_EXO;
        e->std_kind = STD_COVARIANCE;
        e->std_row = e->std_column = v;
    };
    return r;
}

}  // namespace

// The language argument decides what language_record is cast to, so the two must agree. A language
// other than LINEQS or PATH prints nothing.
void print_variance_list(MODELREC* model, void* language_record, ResultsPhase phase, int language,
                         STDSOLEVAL* ev) {
    if (model == nullptr || language_record == nullptr) return;
    if (language == LANG_LINEQS) {
        print_lineqs_variance_list(model, static_cast<const LINEQSSPEC*>(language_record), phase,
                                   ev);
        return;
    }
    if (language != LANG_PATH) return;
    const auto* s = static_cast<const PATHSPEC*>(language_record);
    // The entries of pvar go first, then the two def_var lists. The last argument of the print
    // call below turns true as soon as one of those two lists has an entry.
    const VarList lists[] = {{&s->pvar, s->npvar},
                             {&s->def_var_exo, s->ndef_var_exo},
                             {&s->def_var_endo, s->ndef_var_endo}};
    print_variable_list(list_settings(model, phase, true), "PATHVarParms", msg::kVarianceLabel, ev,
                        lists, 3, path_rules(s), s->ndef_var_exo > 0 || s->ndef_var_endo > 0);
}

// Unlike the variance list, this takes both the language and the record from the model itself.
void print_means_list(MODELREC* model, VARSPEC* user, int32_t user_count, VARSPEC* added,
                      int32_t added_count, ResultsPhase phase) {
    // Means have no standardized form.
    if (model == nullptr || phase == RESULTS_STANDARDIZED) return;
    if (model->language_record == nullptr) return;
    if (effective_language(model) == LANG_LINEQS) {
        print_lineqs_means_list(model, static_cast<const LINEQSSPEC*>(model->language_record), user,
                                user_count, added, added_count, phase);
        return;
    }
    if (effective_language(model) != LANG_PATH) return;
    const auto* s = static_cast<const PATHSPEC*>(model->language_record);
    if (user_count + added_count <= 0) return;
    // A null list is passed with length 0 whatever its count says: with user null, user_count 3
    // and added_count 2, the printer gets lists of 0 and 2 entries.
    const VarList lists[] = {{user, user != nullptr ? user_count : 0},
                             {added, added != nullptr ? added_count : 0}};
    // The false and the null evaluator match the early return above, which has already turned the
    // standardized phase away.
    print_variable_list(list_settings(model, phase, false), "PATHMeansIntercepts",
                        msg::kMeansInterceptsLabel, nullptr, lists, 2, path_rules(s),
                        added_count > 0);
}

}  // namespace pelox::output
