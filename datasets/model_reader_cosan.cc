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

#include "core/host_bindings.h"
#include "datasets/model_dataset_format.h"
#include "datasets/model_dataset_reader.h"
#include "host/missing_values.h"
#include "languages/cosan_language.h"
#include "languages/matrix_statement.h"
#include "languages/model_pool.h"
#include "proc_options.h"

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

enum CosanReaderMessage : int {
    kMsgBothBlank = 2691,
    kMsgBothBlankText = 2693,
    kMsgNoMatrixNumber = 2740,
    kMsgNegativeMatrixNumber = 2741,
    kMsgBadType = 2742,
    kMsgBadTransform = 2743,
    kMsgNotAboveZero = 2744,
    kMsgLimit = 2745,
    kMsgTooManyFactors = 2746,
    kMsgMatrixBeyond = 2747,
    kMsgFactorWithoutMatrix = 2748,
    kMsgMatrixWithoutRow = 2749,
    kMsgVariableWithoutName = 2750,
    kMsgElementRowOutside = 2751,
    kMsgElementColumnOutside = 2752,
    kMsgElementWithoutValue = 2753,
    kMsgNoRows = 2754,
};

enum RecordKind : int { REC_VAR, REC_MATRIX, REC_MODEL };

struct Record {
    int kind;
    int32_t matrix;
    int32_t var1;  // kBlank when blank
    int32_t var2;
    int32_t code;  // MATRIX: type; MODEL: transformation
    std::string name;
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

void first_pass(const std::vector<MdlRow>& rows, const MODELREC* m, FirstPass* p) {
    for (const MdlRow& row : rows) {
        int kind = -1;
        const char* word = nullptr;
        if (mdl_type_is(row, "VAR")) {
            kind = REC_VAR;
            word = "VAR";
        } else if (mdl_type_is(row, "MATRIX")) {
            kind = REC_MATRIX;
            word = "MATRIX";
        } else if (mdl_type_is(row, "MODEL")) {
            kind = REC_MODEL;
            word = "MODEL";
        } else {
            continue;
        }
        int32_t k = 0;
        switch (mdl_matrix_number(row.matnr, &k)) {
            case MATNR_MISSING:
                host_emit_message(352, kMsgNoMatrixNumber, m->display_name_length, label(m),
                                  length_of(word), word);
                continue;
            case MATNR_NEGATIVE:
                host_emit_message(352, kMsgNegativeMatrixNumber, m->display_name_length, label(m),
                                  row.matnr, length_of(word), word);
                continue;
            case MATNR_ABOVE_LIMIT:
                p->matrix_limit = true;
                continue;
            default:
                break;
        }
        const bool var = kind == REC_VAR;
        Record r{kind, k, kBlank, kBlank, 0, row.name};
        const bool ok1 = position_field(row.var1, "_VAR1_", var, &r.var1);
        const bool ok2 = position_field(row.var2, "_VAR2_", var, &r.var2);
        if (!ok1 || !ok2 || !mdl_valid_name(row.name, "_NAME_")) {
            ++p->errors;
            continue;
        }
        if (var && r.var1 == kBlank && r.var2 == kBlank) {
            char text[512];
            int n = host_get_message_text(352, kMsgBothBlankText, text, 512);
            if (n < 0) n = 0;
            host_emit_message(352, kMsgBothBlank, 3, "VAR", n, text);
            ++p->errors;
            continue;
        }
        if (r.var1 != kBlank && r.var1 <= 0 && (!var || k == 0)) {
            host_emit_message(352, kMsgNotAboveZero, m->display_name_length, label(m), 6, "_VAR1_",
                              r.var1, length_of(word), word);
            continue;
        }
        if (r.var2 != kBlank && r.var2 <= 0 && !var) {
            host_emit_message(352, kMsgNotAboveZero, m->display_name_length, label(m), 6, "_VAR2_",
                              r.var2, length_of(word), word);
            continue;
        }
        if (kind == REC_VAR && k == 0 && r.var1 != kBlank) p->nvar = std::max(p->nvar, r.var1);
        if (kind == REC_MATRIX && (r.var1 > kLargestOrder || r.var2 > kLargestOrder)) {
            const bool rows_too_many = r.var1 > kLargestOrder;
            host_emit_message(352, kMsgLimit, m->display_name_length, label(m),
                              rows_too_many ? 3 : 6, rows_too_many ? "row" : "column",
                              kLargestOrder, 6, rows_too_many ? "_VAR1_" : "_VAR2_");
            ++p->errors;
            continue;
        }
        if (kind == REC_MATRIX) {
            r.code = code_of(row.estim, kTypeCodes);
            if (r.code < 0) {
                host_emit_message(352, kMsgBadType, m->display_name_length, label(m),
                                  static_cast<int>(row.name.size()), row.name.c_str());
                r.code = MATTYPE_GENERAL;
            }
            p->nmatrix = std::max(p->nmatrix, k);
        }
        if (kind == REC_MODEL) {
            r.code = code_of(row.estim, kTransformCodes);
            if (r.code < 0) {
                host_emit_message(352, kMsgBadTransform, m->display_name_length, label(m), k);
                r.code = COSAN_PLAIN;
            }
            p->nterm = std::max(p->nterm, r.var1);
        }
        p->records.push_back(std::move(r));
    }
}

// The limits of the first pass; false after their messages.
bool within_limits(const FirstPass& p, const MODELREC* m) {
    bool ok = p.errors == 0;
    auto limit = [&](const char* what, int bound, const char* variable) {
        host_emit_message(352, kMsgLimit, m->display_name_length, label(m), length_of(what), what,
                          bound, length_of(variable), variable);
        ok = false;
    };
    if (p.nterm > kMaxTerms) limit("term", kMaxTerms, "_VAR1_");
    if (p.matrix_limit || p.nmatrix > kMaxMatrixNumber)
        limit("matrix", kMaxMatrixNumber, "_MATNR_");
    if (p.nvar > kMaxVariables) limit("variable", kMaxVariables, "_VAR1_");
    if (p.records.empty() && !p.matrix_limit) {
        mdl_message(kMsgNoRows, m);
        ok = false;
    }
    return ok;
}

bool is_mean(const Record& r) { return mdl_same_name(r.name, "MEAN"); }
bool is_cov(const Record& r) { return mdl_same_name(r.name, "COV"); }

// The elements of matrix x (number k from 1); 0, or 1 after the messages.
int read_elements(const std::vector<MdlRow>& rows, const COSANMATRIX& x, int32_t number,
                  const MODELREC* m, std::vector<MdlElement>* out) {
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
            host_emit_message(352, kMsgElementColumnOutside, m->display_name_length, label(m), j,
                              nl, x.name, number, x.ncols);
            return 1;
        }
        if (i < 1 || i > x.nrows) {
            host_emit_message(352, kMsgElementRowOutside, m->display_name_length, label(m), i, nl,
                              x.name, number, x.nrows);
            return 1;
        }
        if (mdl_fixed_without_value(row)) {
            host_emit_message(352, kMsgElementWithoutValue, m->display_name_length, label(m), nl,
                              x.name, number);
            return 1;
        }
        mdl_place_element(out, MdlElement{&row, i - 1, j - 1}, both_ways);
    }
    return errors == 0 ? 0 : 1;
}

NAMEREF pooled(const std::string& text, int32_t index) { return mdl_pool_name(text, index); }

}  // namespace

int read_cosan_rows(MDLREADER* reader, MODELREC* m, bool /*added*/) {
    constexpr int kFailed = MDLREAD_SPECIFICATION_ERROR;
    const std::vector<MdlRow> rows = read_model_rows(reader);
    auto* s = model_zeroed<COSANSPEC>(1, kSite);
    s->model = m;
    m->language_record = s;

    FirstPass p;
    first_pass(rows, m, &p);
    if (!within_limits(p, m)) return kFailed;

    // The variables and the matrices the terms use.
    std::vector<std::string> variables(static_cast<size_t>(p.nvar));
    std::vector<int32_t> used(static_cast<size_t>(p.nmatrix) + 1, kNone);
    std::vector<int32_t> factors(static_cast<size_t>(p.nterm), 0);
    bool ok = true;
    for (const Record& r : p.records) {
        if (r.kind == REC_VAR && r.matrix == 0 && r.var1 != kBlank)
            variables[static_cast<size_t>(r.var1 - 1)] = r.name;
        if (r.kind != REC_MODEL || r.matrix < 1) continue;
        if (r.matrix > p.nmatrix) {
            host_emit_message(352, kMsgMatrixBeyond, m->display_name_length, label(m), r.matrix,
                              p.nmatrix);
            ok = false;
            continue;
        }
        if (!is_mean(r) && !is_cov(r)) continue;
        used[static_cast<size_t>(r.matrix)] = 0;
        if (is_cov(r)) {
            int32_t& n = factors[static_cast<size_t>(r.var1 - 1)];
            n = std::max(n, r.var2);
        }
    }
    for (int v = 0; v < p.nvar; ++v) {
        if (!variables[static_cast<size_t>(v)].empty()) continue;
        host_emit_message(352, kMsgVariableWithoutName, m->display_name_length, label(m), v + 1);
        ok = false;
    }
    if (!ok) return kFailed;

    int32_t nmat = 0;
    for (int32_t k = 1; k <= p.nmatrix; ++k)
        if (used[static_cast<size_t>(k)] != kNone) used[static_cast<size_t>(k)] = nmat++;
    s->nvar = p.nvar;
    s->nterm = p.nterm;
    s->nmat = nmat;
    s->names = p.nvar > 0 ? model_zeroed<NAMEREF>(p.nvar, kSite) : nullptr;
    for (int v = 0; v < p.nvar; ++v) s->names[v] = pooled(variables[static_cast<size_t>(v)], -2);
    s->matrices = nmat > 0 ? model_zeroed<COSANMATRIX>(nmat, kSite) : nullptr;
    for (int32_t k = 0; k < nmat; ++k) s->matrices[k].type = kNone;
    s->terms = p.nterm > 0 ? model_zeroed<COSANTERM>(p.nterm, kSite) : nullptr;
    for (int t = 0; t < p.nterm; ++t) {
        COSANTERM& term = s->terms[t];
        term.mean_matrix = kNone;
        const int32_t n = factors[static_cast<size_t>(t)];
        if (n > kMaxFactors) {
            host_emit_message(352, kMsgTooManyFactors, m->display_name_length, label(m), n,
                              kMaxFactors, n, t + 1);
            ok = false;
            continue;
        }
        term.nfactor = n;
        if (n == 0) continue;
        term.factors = model_zeroed<int32_t>(n, kSite);
        term.transforms = model_zeroed<int32_t>(n, kSite);
        for (int f = 0; f < n; ++f) term.factors[f] = kNone;
    }
    if (!ok) return kFailed;

    // Terms, matrices and the numbers of their labels.
    std::vector<int32_t> matrix_number(static_cast<size_t>(nmat), 0);
    for (int32_t k = 1; k <= p.nmatrix; ++k)
        if (used[static_cast<size_t>(k)] != kNone) matrix_number[used[static_cast<size_t>(k)]] = k;
    for (const Record& r : p.records) {
        const int32_t index =
            r.matrix == 0 ? -1
                          : (r.matrix <= p.nmatrix ? used[static_cast<size_t>(r.matrix)] : kNone);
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
    for (int32_t k = 0; k < nmat; ++k) {
        COSANMATRIX& x = s->matrices[k];
        if (x.type == kNone) {
            host_emit_message(352, kMsgMatrixWithoutRow, m->display_name_length, label(m),
                              matrix_number[static_cast<size_t>(k)]);
            ok = false;
            continue;
        }
        x.nrow_names = std::clamp(x.nrow_names, 0, x.nrows);
        x.ncol_names = std::clamp(x.ncol_names, 0, x.ncols);
        if (x.nrow_names > 0) x.row_names = model_zeroed<NAMEREF>(x.nrow_names, kSite);
        if (x.ncol_names > 0) x.col_names = model_zeroed<NAMEREF>(x.ncol_names, kSite);
    }
    // A matrix without its MATRIX row has no name lists for its VAR rows.
    if (!ok) return kFailed;
    for (const Record& r : p.records) {
        if (r.kind != REC_VAR || r.matrix == 0 || r.matrix > p.nmatrix) continue;
        const int32_t index = used[static_cast<size_t>(r.matrix)];
        if (index == kNone) continue;
        COSANMATRIX& x = s->matrices[index];
        if (r.var1 >= 1 && r.var1 <= x.nrow_names)
            x.row_names[r.var1 - 1] = pooled(r.name, r.var1 - 1);
        if (r.var2 >= 1 && r.var2 <= x.ncol_names)
            x.col_names[r.var2 - 1] = pooled(r.name, r.var2 - 1);
    }
    for (int t = 0; t < s->nterm; ++t) {
        COSANTERM& term = s->terms[t];
        if (term.mean_matrix != kNone) opt_set(m->statement, procopt::kMeanStr, true);
        if (term.mean_matrix == -1) term.mean_matrix = kNone;
        for (int f = 0; f < term.nfactor; ++f) {
            if (term.factors[f] != kNone) continue;
            host_emit_message(352, kMsgFactorWithoutMatrix, m->display_name_length, label(m), f + 1,
                              t + 1);
            ok = false;
        }
    }
    if (!ok) return kFailed;

    check_cosan_terms(s, m);

    // The elements of each matrix that has elements.
    std::vector<std::vector<MdlElement>> elements(static_cast<size_t>(nmat));
    std::vector<SPARSEBLOCK*> blocks(static_cast<size_t>(nmat));
    for (int32_t k = 0; k < nmat; ++k) {
        COSANMATRIX& x = s->matrices[k];
        blocks[static_cast<size_t>(k)] = &x.entries;
        if (cosan_identity_type(x.type)) continue;
        if (read_elements(rows, x, matrix_number[static_cast<size_t>(k)], m,
                          &elements[static_cast<size_t>(k)]) != 0)
            return kFailed;
    }
    NAMEREF* names = nullptr;
    double* values = nullptr;
    mdl_fill_blocks(elements.data(), blocks.data(), nmat, kSite, &names, &values);
    // Each matrix keeps the stretch of the names and start values of its
    // parameters.
    int at_parm = 0;
    for (int32_t k = 0; k < nmat; ++k) {
        COSANMATRIX& x = s->matrices[k];
        if (x.entries.parm_count == 0) continue;
        x.parm_names = names + at_parm;
        x.start_values = values + at_parm;
        at_parm += x.entries.parm_count;
    }
    return 0;
}
