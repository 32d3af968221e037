// The COSAN reader of model data sets: the model's variables (VAR rows of
// matrix 0), the matrices (MATRIX rows with their VAR label rows), the
// terms (MODEL rows) and the elements (ESTIM rows) of the matrices the
// terms use, numbered by _MATNR_.  The terms are then checked as those of a
// COSAN statement are.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/host_bindings.h"
#include "datasets/model_dataset_format.h"
#include "datasets/model_dataset_reader.h"
#include "host/message_numbers.h"
#include "host/missing_values.h"
#include "languages/cosan_language.h"
#include "languages/matrix_statement.h"
#include "languages/model_pool.h"
#include "proc_options.h"

using namespace pelox::languages;
using pelox::core::host_emit_message;
using pelox::core::host_get_message_text;

namespace pelox::datasets {

namespace {

constexpr int32_t kSite = 2415;
constexpr int32_t kBlank = kMdlBlankField;
constexpr int32_t kNone = -10000;
constexpr int kMaxTerms = 1000;
constexpr int kMaxVariables = 5000;
constexpr int kMaxFactors = 2000;
constexpr int kTypeCodes = 10;      // MATRIX type codes 0 to 9
constexpr int kTransformCodes = 3;  // MODEL transformation codes 0 to 2
// The largest number of rows or columns of a matrix, as in a COSAN
// statement: a larger matrix could never be evaluated.
constexpr int kLargestOrder = 9999;

enum RecordKind : int { REC_VAR, REC_MATRIX, REC_MODEL };

struct Record {
    int kind;
    int32_t matrix;
    int32_t var1;  // kBlank when blank
    int32_t var2;
    int32_t code;  // MATRIX: type; MODEL: transformation
    std::string name;
    const MdlRow* row;
};

const char* label(const MODELREC* m) { return m->display_name != nullptr ? m->display_name : ""; }

int length_of(const char* text) { return static_cast<int>(std::strlen(text)); }

// A _VAR1_ or _VAR2_ field: kBlank when blank (where allowed); false after
// message 2688.
bool position_field(const std::string& field, const char* variable, bool blank_allowed,
                    int32_t* out) {
    return blank_allowed ? mdl_row_position(field, variable, out)
                         : mdl_row_integer(field, variable, out);
}

// An integer code from _ESTIM_ in [0, limit), or -1.
int32_t code_of(double estim, int limit) {
    if (is_missing(estim) || !std::isfinite(estim) || estim < 0.0 || estim >= limit) return -1;
    return static_cast<int32_t>(std::floor(estim));
}

struct FirstPass {
    std::vector<Record> records;
    int errors = 0;
    int nvar = 0;
    int nterm = 0;
    int nmatrix = 0;
    bool matrix_limit = false;
};

// The kind and word of a VAR, MATRIX or MODEL row; false for other rows.
bool record_kind(const MdlRow& row, int* kind, const char** word) {
    if (mdl_type_is(row, "VAR")) {
        *kind = REC_VAR;
        *word = "VAR";
    } else if (mdl_type_is(row, "MATRIX")) {
        *kind = REC_MATRIX;
        *word = "MATRIX";
    } else if (mdl_type_is(row, "MODEL")) {
        *kind = REC_MODEL;
        *word = "MODEL";
    } else {
        return false;
    }
    return true;
}

// The _MATNR_ of a record row; false for a row passed over: after message
// 2740 or 2741, or a number above the limit (noted for the limits).
bool record_matrix(const MdlRow& row, const char* word, const MODELREC* m, FirstPass* p,
                   int32_t* k) {
    switch (mdl_matrix_number(row.matnr, k)) {
        case MATNR_MISSING:
            host_emit_message(msg::kCatalogue, msg::kNoMatrixNumber, m->display_name_length,
                              label(m), length_of(word), word);
            return false;
        case MATNR_NEGATIVE:
            host_emit_message(msg::kCatalogue, msg::kNegativeMatrixNumber, m->display_name_length,
                              label(m), row.matnr, length_of(word), word);
            return false;
        case MATNR_ABOVE_LIMIT:
            p->matrix_limit = true;
            return false;
        default:
            return true;
    }
}

// The positions of a record: blank only in VAR rows, above zero where they
// number rows, columns or terms, a MATRIX within the largest order.  False
// for a row passed over; bad fields and orders count as errors.
bool record_positions(const MdlRow& row, const char* word, const MODELREC* m, FirstPass* p,
                      Record* r) {
    const bool var = r->kind == REC_VAR;
    const bool ok1 = position_field(row.var1, "_VAR1_", var, &r->var1);
    const bool ok2 = position_field(row.var2, "_VAR2_", var, &r->var2);
    if (!ok1 || !ok2 || !mdl_valid_name(row.name, "_NAME_")) {
        ++p->errors;
        return false;
    }
    if (var && r->var1 == kBlank && r->var2 == kBlank) {
        char text[512];
        int n = host_get_message_text(msg::kCatalogue, msg::kBothBlankText, text, 512);
        if (n < 0) n = 0;
        host_emit_message(msg::kCatalogue, msg::kBothBlank, 3, "VAR", n, text);
        ++p->errors;
        return false;
    }
    if (r->var1 != kBlank && r->var1 <= 0 && (!var || r->matrix == 0)) {
        host_emit_message(msg::kCatalogue, msg::kNotAboveZero, m->display_name_length, label(m), 6,
                          "_VAR1_", r->var1, length_of(word), word);
        return false;
    }
    if (r->var2 != kBlank && r->var2 <= 0 && !var) {
        host_emit_message(msg::kCatalogue, msg::kNotAboveZero, m->display_name_length, label(m), 6,
                          "_VAR2_", r->var2, length_of(word), word);
        return false;
    }
    if (r->kind == REC_MATRIX && (r->var1 > kLargestOrder || r->var2 > kLargestOrder)) {
        const bool rows_too_many = r->var1 > kLargestOrder;
        host_emit_message(msg::kCatalogue, msg::kInmodelLimit, m->display_name_length, label(m),
                          rows_too_many ? 3 : 6, rows_too_many ? "row" : "column", kLargestOrder, 6,
                          rows_too_many ? "_VAR1_" : "_VAR2_");
        ++p->errors;
        return false;
    }
    return true;
}

// The code of a MATRIX (its type, general when out of range) or MODEL row
// (its transformation, plain when out of range), and the counts of
// variables, matrices and terms.
void record_code(const MdlRow& row, const MODELREC* m, FirstPass* p, Record* r) {
    if (r->kind == REC_VAR && r->matrix == 0 && r->var1 != kBlank)
        p->nvar = std::max(p->nvar, r->var1);
    if (r->kind == REC_MATRIX) {
        r->code = code_of(row.estim, kTypeCodes);
        if (r->code < 0) {
            host_emit_message(msg::kCatalogue, msg::kBadType, m->display_name_length, label(m),
                              static_cast<int>(row.name.size()), row.name.c_str());
            r->code = MATTYPE_GENERAL;
        }
        p->nmatrix = std::max(p->nmatrix, r->matrix);
    }
    if (r->kind == REC_MODEL) {
        r->code = code_of(row.estim, kTransformCodes);
        if (r->code < 0) {
            host_emit_message(msg::kCatalogue, msg::kBadTransform, m->display_name_length, label(m),
                              r->matrix);
            r->code = COSAN_PLAIN;
        }
        p->nterm = std::max(p->nterm, r->var1);
    }
}

bool is_mean(const Record& r) { return mdl_same_name(r.name, "MEAN"); }
bool is_cov(const Record& r) { return mdl_same_name(r.name, "COV"); }

// Whether two records set one thing: the order and type of a matrix, the
// mean matrix of a term or the matrix of one of its factors, or a label of a
// matrix (a variable of the model, for matrix 0).
bool same_place(const Record& x, const Record& y) {
    if (x.kind != y.kind) return false;
    switch (x.kind) {
        case REC_MATRIX:
            return x.matrix == y.matrix;
        case REC_MODEL:
            return x.var1 == y.var1 &&
                   ((is_mean(x) && is_mean(y)) || (is_cov(x) && is_cov(y) && x.var2 == y.var2));
        default:
            return x.matrix == y.matrix && ((x.var1 != kBlank && x.var1 == y.var1) ||
                                            (x.var2 != kBlank && x.var2 == y.var2));
    }
}

// The VAR, MATRIX and MODEL rows as records, with the counts they give;
// a record of a place an earlier one sets is an error (message 8905).
void first_pass(const std::vector<MdlRow>& rows, const MODELREC* m, FirstPass* p) {
    for (const MdlRow& row : rows) {
        int kind = -1;
        const char* word = nullptr;
        int32_t k = 0;
        if (!record_kind(row, &kind, &word) || !record_matrix(row, word, m, p, &k)) continue;
        Record r{kind, k, kBlank, kBlank, 0, row.name, &row};
        if (!record_positions(row, word, m, p, &r)) continue;
        record_code(row, m, p, &r);
        if (!mdl_place(
                &p->records, r, same_place, [](const Record& x) { return x.row; }, m))
            ++p->errors;
    }
}

// The limits of the first pass; false after their messages.
bool within_limits(const FirstPass& p, const MODELREC* m) {
    bool ok = p.errors == 0;
    auto limit = [&](const char* what, int bound, const char* variable) {
        host_emit_message(msg::kCatalogue, msg::kInmodelLimit, m->display_name_length, label(m),
                          length_of(what), what, bound, length_of(variable), variable);
        ok = false;
    };
    if (p.nterm > kMaxTerms) limit("term", kMaxTerms, "_VAR1_");
    if (p.matrix_limit || p.nmatrix > kMaxMatrixNumber)
        limit("matrix", kMaxMatrixNumber, "_MATNR_");
    if (p.nvar > kMaxVariables) limit("variable", kMaxVariables, "_VAR1_");
    if (p.records.empty() && !p.matrix_limit) {
        mdl_message(msg::kCosanInmodelNoRows, m);
        ok = false;
    }
    return ok;
}

// The elements of matrix x (number k from 1), each place once.
MdlElementsResult read_elements(const std::vector<MdlRow>& rows, const COSANMATRIX& x,
                                int32_t number, const MODELREC* m, std::vector<MdlElement>* out) {
    int errors = 0;
    const bool both_ways = x.type == COSAN_DIA || x.type == COSAN_SYM;
    const int nl = x.name_length;
    for (const MdlRow& row : rows) {
        if (!mdl_type_is(row, "ESTIM")) continue;
        int32_t k = 0;
        if (mdl_matrix_number(row.matnr, &k) != MATNR_OK || k != number) continue;
        int i = 0, j = 0;
        const bool ok1 = mdl_row_integer(row.var1, "_VAR1_", &i);
        const bool ok2 = mdl_row_integer(row.var2, "_VAR2_", &j);
        if (!ok1 || !ok2 || !mdl_valid_name(row.name, "_NAME_")) {
            ++errors;
            continue;
        }
        if (j < 1 || j > x.ncols) {
            host_emit_message(msg::kCatalogue, msg::kElementColumnOutside, m->display_name_length,
                              label(m), j, nl, x.name, number, x.ncols);
            return MDLELEMENTS_REFUSED;
        }
        if (i < 1 || i > x.nrows) {
            host_emit_message(msg::kCatalogue, msg::kElementRowOutside, m->display_name_length,
                              label(m), i, nl, x.name, number, x.nrows);
            return MDLELEMENTS_REFUSED;
        }
        if (mdl_fixed_without_value(row)) {
            host_emit_message(msg::kCatalogue, msg::kCosanElementWithoutValue,
                              m->display_name_length, label(m), nl, x.name, number);
            return MDLELEMENTS_REFUSED;
        }
        if (!mdl_place_element(out, MdlElement{&row, i - 1, j - 1}, both_ways, m))
            return MDLELEMENTS_REFUSED;
    }
    return errors == 0 ? MDLELEMENTS_READ : MDLELEMENTS_BAD_FIELDS;
}

NAMEREF pooled(const std::string& text, int32_t index) { return mdl_pool_name(text, index); }

// The COSAN record under way: the records of the first pass, the names
// of the model's variables, the index of each used matrix number among the
// used matrices (kNone: not used) and back, and the factors of each term.
struct CosanBuild {
    COSANSPEC* s;
    MODELREC* m;
    FirstPass p;
    std::vector<std::string> variables;
    std::vector<int32_t> used;
    std::vector<int32_t> matrix_number;
    std::vector<int32_t> factors;
};

// The variables' names and the matrices the terms use (MEAN and COV terms),
// with the factors of each COV term; false after the messages of a term
// beyond the matrices and of a variable without a name.
bool variables_and_used_matrices(CosanBuild* b) {
    const FirstPass& p = b->p;
    const MODELREC* m = b->m;
    b->variables.assign(static_cast<size_t>(p.nvar), std::string());
    b->used.assign(static_cast<size_t>(p.nmatrix) + 1, kNone);
    b->factors.assign(static_cast<size_t>(p.nterm), 0);
    bool ok = true;
    for (const Record& r : p.records) {
        if (r.kind == REC_VAR && r.matrix == 0 && r.var1 != kBlank)
            b->variables[static_cast<size_t>(r.var1 - 1)] = r.name;
        if (r.kind != REC_MODEL || r.matrix < 1) continue;
        if (r.matrix > p.nmatrix) {
            host_emit_message(msg::kCatalogue, msg::kMatrixBeyond, m->display_name_length, label(m),
                              r.matrix, p.nmatrix);
            ok = false;
            continue;
        }
        if (!is_mean(r) && !is_cov(r)) continue;
        b->used[static_cast<size_t>(r.matrix)] = 0;
        if (is_cov(r)) {
            int32_t& n = b->factors[static_cast<size_t>(r.var1 - 1)];
            n = std::max(n, r.var2);
        }
    }
    for (int v = 0; v < p.nvar; ++v) {
        if (!b->variables[static_cast<size_t>(v)].empty()) continue;
        host_emit_message(msg::kCatalogue, msg::kVariableWithoutName, m->display_name_length,
                          label(m), v + 1);
        ok = false;
    }
    return ok;
}

// The record's variables, matrices (in the order of their numbers) and
// terms with room for their factors; false after message 2746 for a term
// with too many factors.
bool allocate_record(CosanBuild* b) {
    COSANSPEC* s = b->s;
    const FirstPass& p = b->p;
    int32_t nmat = 0;
    for (int32_t k = 1; k <= p.nmatrix; ++k)
        if (b->used[static_cast<size_t>(k)] != kNone) b->used[static_cast<size_t>(k)] = nmat++;
    b->matrix_number.assign(static_cast<size_t>(nmat), 0);
    for (int32_t k = 1; k <= p.nmatrix; ++k)
        if (b->used[static_cast<size_t>(k)] != kNone)
            b->matrix_number[b->used[static_cast<size_t>(k)]] = k;
    s->nvar = p.nvar;
    s->nterm = p.nterm;
    s->nmat = nmat;
    s->names = p.nvar > 0 ? model_zeroed<NAMEREF>(p.nvar, kSite) : nullptr;
    for (int v = 0; v < p.nvar; ++v) s->names[v] = pooled(b->variables[static_cast<size_t>(v)], -2);
    s->matrices = nmat > 0 ? model_zeroed<COSANMATRIX>(nmat, kSite) : nullptr;
    for (int32_t k = 0; k < nmat; ++k) s->matrices[k].type = kNone;
    s->terms = p.nterm > 0 ? model_zeroed<COSANTERM>(p.nterm, kSite) : nullptr;
    bool ok = true;
    for (int t = 0; t < p.nterm; ++t) {
        COSANTERM& term = s->terms[t];
        term.mean_matrix = kNone;
        const int32_t n = b->factors[static_cast<size_t>(t)];
        if (n > kMaxFactors) {
            host_emit_message(msg::kCatalogue, msg::kTooManyFactors, b->m->display_name_length,
                              label(b->m), n, kMaxFactors, n, t + 1);
            ok = false;
            continue;
        }
        term.nfactor = n;
        if (n == 0) continue;
        term.factors = model_zeroed<int32_t>(n, kSite);
        term.transforms = model_zeroed<int32_t>(n, kSite);
        for (int f = 0; f < n; ++f) term.factors[f] = kNone;
    }
    return ok;
}

// The terms' matrices and transformations, each used matrix's type and
// order from its MATRIX row and the numbers of its labels from its VAR
// rows; false after message 2749 for a used matrix without a MATRIX row.
bool fill_terms_and_matrices(CosanBuild* b) {
    COSANSPEC* s = b->s;
    const FirstPass& p = b->p;
    for (const Record& r : p.records) {
        const int32_t index =
            r.matrix == 0
                ? -1
                : (r.matrix <= p.nmatrix ? b->used[static_cast<size_t>(r.matrix)] : kNone);
        if (r.kind == REC_MODEL) {
            COSANTERM& term = s->terms[r.var1 - 1];
            if (is_cov(r) && r.var2 >= 1 && r.var2 <= term.nfactor) {
                term.factors[r.var2 - 1] = r.matrix == 0 ? kNone : index;
                term.transforms[r.var2 - 1] = r.code;
            } else if (is_mean(r)) {
                term.mean_matrix = index;
            }
            continue;
        }
        if (r.matrix == 0 || index == kNone) continue;
        COSANMATRIX& x = s->matrices[index];
        if (r.kind == REC_MATRIX) {
            const NAMEREF name = pooled(r.name, 0);
            x.name = name.name != nullptr ? name.name : "";
            x.name_length = name.length;
            x.type = r.code;
            x.nrows = r.var1;
            x.ncols = r.var2 == kBlank ? 0 : r.var2;
        } else {
            if (r.var1 != kBlank) x.nrow_names = std::max(x.nrow_names, r.var1);
            if (r.var2 != kBlank) x.ncol_names = std::max(x.ncol_names, r.var2);
        }
    }
    bool ok = true;
    for (int32_t k = 0; k < s->nmat; ++k) {
        COSANMATRIX& x = s->matrices[k];
        if (x.type == kNone) {
            host_emit_message(msg::kCatalogue, msg::kMatrixWithoutRow, b->m->display_name_length,
                              label(b->m), b->matrix_number[static_cast<size_t>(k)]);
            ok = false;
            continue;
        }
        x.nrow_names = std::clamp(x.nrow_names, 0, x.nrows);
        x.ncol_names = std::clamp(x.ncol_names, 0, x.ncols);
        if (x.nrow_names > 0) x.row_names = model_zeroed<NAMEREF>(x.nrow_names, kSite);
        if (x.ncol_names > 0) x.col_names = model_zeroed<NAMEREF>(x.ncol_names, kSite);
    }
    return ok;
}

// The row and column labels of the matrices from their VAR rows; a term
// with a mean matrix gives the model a mean structure.  False after message
// 2748 for a factor without a matrix.
bool fill_labels(CosanBuild* b) {
    COSANSPEC* s = b->s;
    for (const Record& r : b->p.records) {
        if (r.kind != REC_VAR || r.matrix == 0 || r.matrix > b->p.nmatrix) continue;
        const int32_t index = b->used[static_cast<size_t>(r.matrix)];
        if (index == kNone) continue;
        COSANMATRIX& x = s->matrices[index];
        if (r.var1 >= 1 && r.var1 <= x.nrow_names)
            x.row_names[r.var1 - 1] = pooled(r.name, r.var1 - 1);
        if (r.var2 >= 1 && r.var2 <= x.ncol_names)
            x.col_names[r.var2 - 1] = pooled(r.name, r.var2 - 1);
    }
    bool ok = true;
    for (int t = 0; t < s->nterm; ++t) {
        COSANTERM& term = s->terms[t];
        if (term.mean_matrix != kNone) opt_set(b->m->statement, procopt::kMeanStr, true);
        if (term.mean_matrix == -1) term.mean_matrix = kNone;
        for (int f = 0; f < term.nfactor; ++f) {
            if (term.factors[f] != kNone) continue;
            host_emit_message(msg::kCatalogue, msg::kFactorWithoutMatrix, b->m->display_name_length,
                              label(b->m), f + 1, t + 1);
            ok = false;
        }
    }
    return ok;
}

// The elements of each matrix that has elements, as its sparse block; each
// matrix keeps the stretch of the names and start values of its
// parameters.  False after the messages of an element in error.
bool fill_elements(CosanBuild* b, const std::vector<MdlRow>& rows) {
    COSANSPEC* s = b->s;
    const int32_t nmat = s->nmat;
    std::vector<std::vector<MdlElement>> elements(static_cast<size_t>(nmat));
    std::vector<SPARSEBLOCK*> blocks(static_cast<size_t>(nmat));
    for (int32_t k = 0; k < nmat; ++k) {
        COSANMATRIX& x = s->matrices[k];
        blocks[static_cast<size_t>(k)] = &x.entries;
        if (cosan_identity_type(x.type)) continue;
        if (read_elements(rows, x, b->matrix_number[static_cast<size_t>(k)], b->m,
                          &elements[static_cast<size_t>(k)]) != MDLELEMENTS_READ)
            return false;
    }
    NAMEREF* names = nullptr;
    double* values = nullptr;
    mdl_fill_blocks(elements.data(), blocks.data(), nmat, kSite, &names, &values);
    int at_parm = 0;
    for (int32_t k = 0; k < nmat; ++k) {
        COSANMATRIX& x = s->matrices[k];
        if (x.entries.parm_count == 0) continue;
        x.parm_names = names + at_parm;
        x.start_values = values + at_parm;
        at_parm += x.entries.parm_count;
    }
    return true;
}

}  // namespace

MdlReadResult read_cosan_rows(MDLREADER* reader, MODELREC* m, bool /*added*/) {
    const std::vector<MdlRow> rows = read_model_rows(reader);
    CosanBuild b{model_zeroed<COSANSPEC>(1, kSite), m, {}, {}, {}, {}, {}};
    b.s->model = m;
    m->language_record = b.s;
    first_pass(rows, m, &b.p);
    if (!within_limits(b.p, m) || !variables_and_used_matrices(&b) || !allocate_record(&b) ||
        !fill_terms_and_matrices(&b) || !fill_labels(&b))
        return MDLREAD_SPECIFICATION_ERROR;
    check_cosan_terms(b.s, m);
    return fill_elements(&b, rows) ? MDLREAD_READ : MDLREAD_SPECIFICATION_ERROR;
}

}  // namespace pelox::datasets
