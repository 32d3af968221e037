// The PATH block of the model data set: the variables by role, the path
// list in its own order, then the PVAR, PCOV and MEAN lists with their
// added forms.
#include "datasets/model_dataset_format.h"
#include "datasets/model_dataset_writer.h"
#include "grammar/value_blocks.h"
#include "languages/path_language.h"

using pelox::evaluate::STD_COVARIANCE;
using pelox::evaluate::STD_PATH;

namespace pelox::datasets {

namespace g = pelox::grammar;

namespace {

// Gives null for a code that has no row form, and paths() then skips the entry.
const char* path_word(int32_t code) {
    switch (code) {
        case g::PATH_MEAN:
            return "ONEPATH";
        case g::PATH_COV:
            return "PCOVPATH";
        case g::PATH_VAR:
            return "PVARPATH";
        case g::PATH_LEFT:
            return "LEFT";
        case g::PATH_RIGHT:
            return "RIGHT";
        default:
            return nullptr;
    }
}

// Endogenous variables are numbered first, manifest and latent together, so with 2 manifest and 1
// latent endogenous variables index 3 is the first exogenous one. There is no upper bound to test,
// as this language has no separate stretch of error terms here.
bool exogenous(const PATHSPEC* s, int32_t v) { return v >= s->nobs_endo + s->nlat_endo; }

MdlStdItem covariance_item(int32_t a, int32_t b) { return MdlStdItem{STD_COVARIANCE, a, b}; }

// A variance (or a covariance of a variable with itself) of an exogenous
// variable is 1 in the standardized solution.
int variance_rule(const PATHSPEC* s, int32_t a, int32_t b) {
    return a == b && exogenous(s, a) ? MDLSTD_ONE : MDLSTD_S;
}

// Manifest variables are written before latent ones, although each list stores its own manifest
// and latent variables together. With nobs_endo = 2, the first latent endogenous variable is
// endo_vars[2], yet its row number is 1, since numbering restarts for each role.
void variables(MdlWriter& w, const PATHSPEC* s) {
    for (int k = 0; k < s->nobs_endo; ++k)
        w.variable_row("PATHVAR", s->endo_vars[k], k + 1, kRoleDependentManifest);
    for (int k = 0; k < s->nobs_exo; ++k)
        w.variable_row("PATHVAR", s->exo_vars[k], k + 1, kRoleIndependentManifest);
    for (int k = 0; k < s->nlat_endo; ++k)
        w.variable_row("PATHVAR", s->endo_vars[s->nobs_endo + k], k + 1, kRoleDependentLatent);
    for (int k = 0; k < s->nlat_exo; ++k)
        w.variable_row("PATHVAR", s->exo_vars[s->nobs_exo + k], k + 1, kRoleIndependentLatent);
}

// Entries keep the order of the path list, whatever their kind, so the different row words can
// alternate.
void paths(MdlWriter& w, const PATHSPEC* s) {
    static const NAMEREF kOne{"_ONE_", 5, 0};
    for (int32_t i = 0; i < s->npath; ++i) {
        const int32_t code = s->path_code[i];
        const char* word = path_word(code);
        if (word == nullptr) continue;
        const NAMEREF& a = s->path_left[i];
        const NAMEREF& b = s->path_right[i];
        const NAMEREF& parm = s->path_parm[i];
        const double value = s->path_value[i];
        switch (code) {
            case g::PATH_LEFT:
                // The item puts the variable the arrow points to first. For a = 4 and b = 1 a left
                // arrow gives the item (4, 1).
                w.element_row(word, parm, value, &a, &b, MDLSTD_S,
                              MdlStdItem{STD_PATH, a.index, b.index});
                break;
            case g::PATH_RIGHT:
                // The names stay in the order the path was written, and only the item is turned
                // round: a = 4 and b = 1 give (1, 4).
                w.element_row(word, parm, value, &a, &b, MDLSTD_S,
                              MdlStdItem{STD_PATH, b.index, a.index});
                break;
            case g::PATH_MEAN:
                // A mean path has the constant _ONE_ on its left in place of path_left. Its
                // standardized value is 0, so the item stays empty.
                w.element_row(word, parm, value, &kOne, &b, MDLSTD_ZERO, MdlStdItem{});
                break;
            case g::PATH_VAR:
                // Only the right side is read for a variance path; it stands for both names and
                // both indices.
                w.element_row(word, parm, value, &b, &b, variance_rule(s, b.index, b.index),
                              covariance_item(b.index, b.index));
                break;
            // Only PATH_COV gets here, because codes without a word were skipped above. A new code
            // added to path_word() needs its own case, or its rows are written as covariances.
            default:
                w.element_row(word, parm, value, &a, &b, variance_rule(s, a.index, b.index),
                              covariance_item(a.index, b.index));
                break;
        }
    }
}

// These rows leave the second name empty, while a variance given in the path list names its
// variable twice.
void variances(MdlWriter& w, const PATHSPEC* s, const char* word, const VARSPEC& list,
               int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const NAMEREF& v = list.variables[i];
        w.element_row(word, list.parms[i], list.values[i], &v, nullptr,
                      variance_rule(s, v.index, v.index), covariance_item(v.index, v.index));
    }
}

// A pair may name the same variable twice; variance_rule() then treats it as a variance, which is
// 1 if the variable is exogenous.
void covariances(MdlWriter& w, const PATHSPEC* s, const char* word, const PAIRSPEC& list,
                 int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const NAMEREF& a = list.first[i];
        const NAMEREF& b = list.second[i];
        w.element_row(word, list.parms[i], list.values[i], &a, &b,
                      variance_rule(s, a.index, b.index), covariance_item(a.index, b.index));
    }
}

}  // namespace

void write_mdl_path(MdlWriter& w) {
    const auto* s = static_cast<const PATHSPEC*>(w.model->language_record);
    w.type_row("PATH");
    variables(w, s);
    paths(w, s);
    variances(w, s, "PVAR", s->pvar, s->npvar);
    // Added variances come from two lists under one word, the exogenous ones first.
    variances(w, s, "ADDPVAR", s->def_var_exo, s->ndef_var_exo);
    variances(w, s, "ADDPVAR", s->def_var_endo, s->ndef_var_endo);
    covariances(w, s, "PCOV", s->pcov, s->npcov);
    covariances(w, s, "ADDPCOV", s->def_cov, s->ndef_cov);
    w.mean_rows("MEAN", s->mean, s->nmean);
    w.mean_rows("ADDMEAN", s->def_mean, s->ndef_mean);
}

}  // namespace pelox::datasets
