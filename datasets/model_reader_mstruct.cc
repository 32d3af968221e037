// The MSTRUCT reader of model data sets: the variables of the VAR rows and
// the elements of the covariance matrix (COVMAT, added ADCOVMAT) and of the
// mean vector (MEANVEC, added AMEANVEC), each element once.
#include <cmath>
#include <cstring>

#include "core/host_bindings.h"
#include "datasets/model_dataset_reader.h"
#include "host/missing_values.h"
#include "languages/model_pool.h"
#include "languages/mstruct_language.h"

namespace {

constexpr int32_t kSite = 2412;
// A column number beyond this is shown as 0 in the warning.
constexpr double kLargestShown = 2147483647.0;

enum MstructReaderMessage : int {
    kMsgVectorColumn = 2404,
    kMsgRowOutside = 2405,
    kMsgColumnOutside = 2406,
    kMsgNoVariables = 2419,
    kMsgElementWithoutValue = 2446,
};

struct Element {
    const MdlRow* row;
    int32_t i;  // 0-based
    int32_t j;
};

struct MatrixWords {
    const char* word;
    const char* added;
    bool symmetric;  // else a vector
};

// The elements of one matrix, each place once with its last row (a
// symmetric matrix's (i, j) and (j, i) are one place).  Returns 0, 1 after
// the messages of rows that hold no integer (the caller stops the step
// with 2000) or 2 after the message of the first element in error.
int read_elements(const std::vector<MdlRow>& rows, const MatrixWords& words, bool added, int p,
                  const MODELREC* m, std::vector<Element>* out) {
    bool integers_ok = true;
    for (const MdlRow& row : rows) {
        const bool plain = mdl_type_is(row, words.word);
        if (!plain && !(added && mdl_type_is(row, words.added))) continue;
        const char* word = plain ? words.word : words.added;
        const int wl = static_cast<int>(std::strlen(word));
        int i = 0, j = 1;
        if (!mdl_row_integer(row.var1, "_VAR1_", &i)) {
            integers_ok = false;
            continue;
        }
        if (words.symmetric && !mdl_row_integer(row.var2, "_VAR2_", &j)) {
            integers_ok = false;
            continue;
        }
        if (!mdl_valid_name(row.name, "_NAME_")) {
            integers_ok = false;
            continue;
        }
        if (words.symmetric && (j < 1 || j > p)) {
            host_emit_message(352, kMsgColumnOutside, m->display_name_length, m->display_name, j,
                              wl, word, p);
            return 2;
        }
        if (i < 1 || i > p) {
            host_emit_message(352, kMsgRowOutside, m->display_name_length, m->display_name, i, wl,
                              word, p);
            return 2;
        }
        if (!words.symmetric) {
            double number = 1.0;
            if (!row.var2.empty() &&
                host_text_to_number(row.var2.data(), static_cast<int>(row.var2.size()), &number) ==
                    0 &&
                !is_missing(number) && number != 1.0) {
                const int shown = std::fabs(number) < kLargestShown ? static_cast<int>(number) : 0;
                host_emit_message(352, kMsgVectorColumn, m->display_name_length, m->display_name,
                                  shown, wl, word);
            }
            j = 1;
        }
        if (mdl_fixed_without_value(row)) {
            host_emit_message(352, kMsgElementWithoutValue, m->display_name_length, m->display_name,
                              wl, word);
            return 2;
        }
        const Element e{&row, i - 1, j - 1};
        bool replaced = false;
        for (Element& earlier : *out) {
            const bool same = (earlier.i == e.i && earlier.j == e.j) ||
                              (words.symmetric && earlier.i == e.j && earlier.j == e.i);
            if (same) {
                earlier = e;
                replaced = true;
                break;
            }
        }
        if (!replaced) out->push_back(e);
    }
    return integers_ok ? 0 : 1;
}

}  // namespace

int read_mstruct_rows(MDLREADER* reader, MODELREC* m, bool added) {
    const std::vector<MdlRow> rows = read_model_rows(reader);
    auto* s = model_zeroed<MSTRUCTSPEC>(1, kSite);
    m->language_record = s;
    std::vector<std::string> names;
    if (!read_name_list(rows, "VAR", m, &names)) return MDLREAD_SPECIFICATION_ERROR;
    if (names.empty()) {
        mdl_message(kMsgNoVariables, m);
        return MDLREAD_SPECIFICATION_ERROR;
    }
    const int p = static_cast<int>(names.size());
    s->p = p;
    s->variables = model_zeroed<NAMEREF>(p, kSite);
    for (int k = 0; k < p; ++k) s->variables[k] = mdl_pool_name(names[static_cast<size_t>(k)], -1);

    const MatrixWords matrices[2] = {{"COVMAT", "ADCOVMAT", true}, {"MEANVEC", "AMEANVEC", false}};
    std::vector<Element> elements[2];
    for (int k = 0; k < 2; ++k) {
        const int rc = read_elements(rows, matrices[k], added, p, m, &elements[k]);
        if (rc != 0) return MDLREAD_SPECIFICATION_ERROR;
    }
    s->cov_given = elements[0].empty() ? 0 : 1;
    s->mean_given = elements[1].empty() ? 0 : 1;
    s->matrix_count = s->cov_given + s->mean_given;

    int parms = 0, fixed = 0;
    for (const auto& list : elements)
        for (const Element& e : list) (e.row->name.empty() ? fixed : parms) += 1;
    s->parms = model_zeroed<NAMEREF>(parms, kSite);
    s->values = model_zeroed<double>(parms, kSite);
    auto* parm_entries = model_zeroed<PARMENTRY>(parms, kSite);
    auto* fixed_entries = model_zeroed<FIXEDENTRY>(fixed, kSite);
    int at_parm = 0, at_fixed = 0;
    SPARSEBLOCK* blocks[2] = {&s->cov, &s->mean};
    for (int k = 0; k < 2; ++k) {
        SPARSEBLOCK& b = *blocks[k];
        b = SPARSEBLOCK{nullptr, 0, 0, parm_entries + at_parm, fixed_entries + at_fixed};
        for (const Element& e : elements[k]) {
            if (e.row->name.empty()) {
                fixed_entries[at_fixed++] = FIXEDENTRY{e.i, e.j, e.row->estim};
                ++b.fixed_count;
            } else {
                s->parms[at_parm] = mdl_parameter_reference(*e.row);
                s->values[at_parm] = e.row->estim;
                parm_entries[at_parm++] = PARMENTRY{0, e.i, e.j};
                ++b.parm_count;
            }
        }
        if (b.parm_count == 0) b.parm_entries = nullptr;
        if (b.fixed_count == 0) b.fixed_entries = nullptr;
    }
    return 0;
}
