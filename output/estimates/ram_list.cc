// The tables of a RAM model: the Variables table and the RAM list table
// (RAMList), every entry of the model, its own entries and the added ones,
// with its matrix code, row and column.
#include <algorithm>
#include <string>
#include <vector>

#include "host/message_numbers.h"
#include "languages/ram_language.h"
#include "output/estimates/language_tables.h"
#include "output/estimates/list_frame.h"
#include "output/estimates/list_tables.h"
#include "output/estimates/variables_table.h"
#include "proc_options.h"

using pelox::core::whole_number_format;
using pelox::evaluate::STD_COVARIANCE;
using pelox::evaluate::STD_PATH;
using pelox::evaluate::STDSOLEVAL;
using namespace pelox::languages;

namespace pelox::output {

namespace {

constexpr int kMinVarWidth = 4;

// The entries of one list as RAMSPEC holds them.
struct RamEntries {
    const int32_t* codes;
    const int32_t* rows;
    const int32_t* cols;
    const NAMEREF* rownames;
    const NAMEREF* colnames;
    const NAMEREF* parms;
    const double* values;
    int32_t count;
};

struct Shown {
    const RamEntries* list;
    int32_t index;
};

bool shown(const MODELREC* m, const RamEntries& l, int32_t i, ResultsPhase phase) {
    const int32_t c = l.codes[i];
    if (c == RAM_CODE_DROPPED || !entry_in_model(l.parms[i])) return false;
    if (ram_is_w(c)) return m->mean_structure != 0 && phase != RESULTS_STANDARDIZED;
    return true;
}

std::vector<Shown> shown_rows(const MODELREC* m, const RamEntries& own, const RamEntries& added,
                              ResultsPhase phase, bool ordered) {
    std::vector<Shown> rows;
    const RamEntries* lists[] = {&own, &added};
    if (!ordered) {
        for (const RamEntries* l : lists)
            for (int32_t i = 0; i < l->count; ++i)
                if (shown(m, *l, i, phase)) rows.push_back({l, i});
        return rows;
    }
    // A, then P, then W; within each matrix the keyword code before the
    // number code.
    for (int32_t code : {RAM_CODE_A, RAM_CODE_A_NUMBER, RAM_CODE_P, RAM_CODE_P_NUMBER, RAM_CODE_W,
                         RAM_CODE_W_NUMBER}) {
        for (const RamEntries* l : lists)
            for (int32_t i = 0; i < l->count; ++i)
                if (l->codes[i] == code && shown(m, *l, i, phase)) rows.push_back({l, i});
    }
    return rows;
}

// The standardized handling: the variance of an exogenous variable is 1;
// other _P_ entries are covariances of their variables, _A_ entries paths.
void set_standardization(const RAMSPEC* s, const RamEntries& l, int32_t i, ListEntry* e) {
    const int32_t ne = s->nendo_obs + s->nendo_lat;
    const int32_t row = l.rownames[i].index;
    if (ram_is_p(l.codes[i])) {
        const bool variance = l.rows[i] == l.cols[i];
        e->unit_when_standardized = variance && row >= ne;
        e->std_kind = STD_COVARIANCE;
        e->std_row = row;
        e->std_column = variance ? row : l.colnames[i].index;
        return;
    }
    e->std_kind = STD_PATH;
    e->std_row = row;
    e->std_column = l.colnames[i].index;
}

}  // namespace

void print_ram_list(MODELREC* model, RAMSPEC* s, ResultsPhase phase, STDSOLEVAL* ev) {
    if (model == nullptr || s == nullptr || s->nentry + s->ndef == 0) return;
    const RamEntries own{s->codes,    s->rows,  s->cols,   s->rownames,
                         s->colnames, s->parms, s->values, s->nentry};
    const RamEntries added{s->def_codes,    s->def_rows,  s->def_cols,   s->def_rownames,
                           s->def_colnames, s->def_parms, s->def_values, s->ndef};
    const ListSettings st = list_settings(model, phase, true);

    int longest1 = 0, longest2 = 0, longest_parameter = 0;
    for (const RamEntries* l : {&own, &added}) {
        for (int32_t i = 0; i < l->count; ++i) {
            if (l->codes[i] == RAM_CODE_DROPPED) continue;
            longest1 = std::max(longest1, name_width(l->rownames[i]));
            longest2 = std::max(longest2, name_width(l->colnames[i]));
            longest_parameter = std::max(longest_parameter, parameter_width(st.ps, l->parms[i]));
        }
    }

    // Row and Col numbers run up to the model's number of variables.
    const std::string number_format = whole_number_format(s->nvar);
    int32_t row_number = 0, column_number = 0;
    ListTable t(st, "RAMList", msg::kRamListLabel, ev);
    t.name_column("Var1", t.row().var1, longest1, kMinVarWidth);
    t.int_column("Row", &row_number, "RowFormat", number_format);
    if (longest2 > 0) t.name_column("Var2", t.row().var2, longest2, kMinVarWidth);
    t.int_column("Col", &column_number, "ColFormat", number_format);
    const bool add_foot = s->ndef >= 1;
    t.close_columns(longest_parameter, add_foot, add_foot && phase == RESULTS_MODEL_SETUP);

    for (const Shown& r : shown_rows(model, own, added, phase, st.ordered)) {
        const RamEntries& l = *r.list;
        const int32_t i = r.index;
        t.clear_names();
        put_name(t.row().var1, l.rownames[i]);
        put_name(t.row().var2, l.colnames[i]);
        t.row().spec_type = l.codes[i];
        row_number = l.rows[i];
        column_number = l.cols[i];
        ListEntry e = raw_entry(st.ps, l.parms[i], l.values[i]);
        set_standardization(s, l, i, &e);
        t.emit(e, l.parms[i]);
    }
    t.finish();
}

// The Variables table, then the matrix form when PRIMAT asks for it, else
// the list.
void print_ram_tables(PROCSTATE* ps, MODELREC* m, ResultsPhase phase, STDSOLEVAL* ev) {
    auto* spec = static_cast<RAMSPEC*>(m->language_record);
    if (spec == nullptr) return;
    if (phase == RESULTS_MODEL_SETUP) {
        print_role_variables_table(ps, spec->endo, spec->exo, spec->nendo_obs, spec->nendo_lat,
                                   spec->nexo_obs, spec->nexo_lat, 0, m, LANG_RAM);
    }
    if (opt_on(ps->options, procopt::kPrimat)) {
        print_ram_matrices(m, spec, phase, ev);
        return;
    }
    print_ram_list(m, spec, phase, ev);
}

}  // namespace pelox::output
