// The FACTOR model language: its record FACTORSPEC, the first phase (the
// exploratory pattern or the confirmatory loadings with PVAR, COV and MEAN),
// the checks and defaults of a confirmatory model, and the merge of a
// REFMODEL model.
#pragma once

#include <cstdint>

#include "languages/entry_blocks.h"
#include "modelrec.h"
#include "sparse_block.h"

extern "C" {

struct FACTORSPEC {
    uint8_t unique_given;  // a valid PVAR unique variance of an exploratory model
    uint8_t exploratory;
    int32_t nfactor;
    int32_t nload;
    int32_t npvar;
    int32_t ncov;
    int32_t nmean;
    VARSPEC pvar;
    VARSPEC mean;
    // Loadings: first = the observed variable (state: the factor index),
    // second = the factor, then parameters and values.
    PAIRSPEC load;
    PAIRSPEC cov;
    NAMEREF* factors;  // by factor index
    int32_t rotation;  // RotationCode
    int32_t rot_int_option;
    int32_t rot_maxiter;
    uint8_t aux_switch;
    uint8_t no_unique_var;      // COMPONENT: no unique variances
    uint8_t constraint_switch;  // HEYWOOD: unique variances bounded below by 0
    double* rot_matrix;         // set by the rotation after estimation
    double* rot_weights;        // numbers given with the rotation method
    int32_t rot_weight_count;
    double rot_param1;
    double rot_param2;
    double aux_value;
    double aux_level;
    double rot_converge;
    int32_t nvars;
    NAMEREF* variables;  // the observed variables, model list order
    int32_t ndef_mean;
    int32_t ndef_fcov;
    int32_t ndef_uvar;
    int32_t ndef_fvar;
    VARSPEC def_mean;
    VARSPEC def_uvar;
    VARSPEC def_fvar;
    PAIRSPEC def_fcov;
    SPARSEBLOCK loadings;
    SPARSEBLOCK unique;
    SPARSEBLOCK factor_cov;
    SPARSEBLOCK var_means;
    SPARSEBLOCK factor_means;
};

}  // extern "C"

namespace pelox::languages {

// Rotation-method codes of a FACTOR record.
enum RotationCode : int32_t {
    ROT_QUARTIMAX = 1,
    ROT_VARIMAX = 2,
    ROT_BIQUARTIMAX = 3,
    ROT_EQUAMAX = 4,
    ROT_PARSIMAX = 5,
    ROT_FACTORPARSIMAX = 6,
    ROT_NONE = 10,
    ROT_NOT_GIVEN = 11,
    ROT_QUARTIMIN = 20,
    ROT_BIQUARTIMIN = 21,
    ROT_COVARIMIN = 22,
    ROT_OBQUARTIMAX = 23,
    ROT_OBVARIMAX = 24,
    ROT_OBBIQUARTIMAX = 25,
    ROT_OBEQUAMAX = 26,
    ROT_OBPARSIMAX = 27,
    ROT_OBFACTORPARSIMAX = 28,
    ROT_ORTHOMAX = 30,
    ROT_OBLIMIN = 31,
    ROT_ORTHCF = 32,
    ROT_OBLICF = 33,
    ROT_ORTHGENCF = 34,
    ROT_OBLIGENCF = 35,
    ROT_PRINCIPAL = 40,
};
const char* rotation_code_name(int32_t code);

// Variable states of the PVAR, COV, MEAN and default blocks.
inline constexpr int32_t kFactorObserved = -6;
inline constexpr int32_t kFactorLatent = -3;

// The rotation settings a model ends with (Algorithms: no rotation below two
// factors; a method family chosen by its parameter; the reference's settings
// taken over when the model names none).  Returns 0.
struct RotationSettings {
    int32_t rotation;
    double param1;
    double param2;
    double* weights;
    int32_t weight_count;
};
int resolve_rotation_method(RotationSettings* own, int32_t nfactor, bool has_reference,
                            const RotationSettings& reference);

// First phase of a FACTOR model (or of a REFMODEL model whose referenced
// language is FACTOR).  Stops the step on an error.
void process_factor_model(MODELREC* model);
// The exploratory pattern: factors, variables, loadings in echelon form,
// unique and factor variances, generated means.
int build_exploratory_factor_model(MODELREC* model, int is_refmodel);
// Checks, classification and defaults of a confirmatory record (or of any
// record read from a model data set).
void build_factor_model(MODELREC* model, int from_inmodel);
// Second phase of a REFMODEL model.
void merge_factor_with_reference(MODELREC* model);

inline FACTORSPEC* factor_spec(const MODELREC* m) {
    return static_cast<FACTORSPEC*>(m->language_record);
}

// The language table entry of FACTOR.
struct LanguageOps;
extern const LanguageOps kFactorOperations;

}  // namespace pelox::languages
