// The free entries of the central covariance matrices of the three internal
// forms, with their sizes in the data's units.
#include "start/central_covariances.h"

#include "languages/matrix_statement.h"
#include "model_forms.h"
#include "start/cosan_units.h"
#include "start/entry_units.h"
#include "start/initial_estimates.h"
#include "start/start_support.h"

using pelox::languages::COSAN_DIA;
using pelox::languages::COSAN_SYM;

namespace pelox::start {

using namespace startwork;

namespace {

// P over the form positions: disturbances of the dependent variables
// first, then the independent variables.
void ram_entries(const MODELREC& model, std::vector<CentralEntry>& out) {
    const RAMFORM& f = *static_cast<const RAMFORM*>(model.form_record);
    std::vector<int32_t> positions(static_cast<size_t>(variable_count(f)));
    fill_position_map(f, positions.data());
    // The sizes come back by block and then by entry, in the order of each block's parm_entries,
    // so units[block][e] below belongs to the entry with the same e.
    const std::vector<std::vector<double>> units = ram_entry_units(
        f, positions.data(), observed_deviations(model, variable_count(f), positions.data()));
    for (int32_t block : {RAM_PDD, RAM_PII, RAM_PID}) {
        const SPARSEBLOCK& b = ram_block(f, block);
        // Shifts the block's own indices to positions in the whole of P. With n_endo = 3, entry
        // (1, 0) of RAM_PII becomes (4, 3) and entry (1, 2) of RAM_PID becomes (4, 2). Without the
        // shift a RAM_PID entry with equal indices would pass for a variance, since variance()
        // only compares row with column.
        const int32_t row_offset = block == RAM_PDD ? 0 : f.n_endo;
        const int32_t column_offset = block == RAM_PII ? f.n_endo : 0;
        for (int32_t e = 0; e < b.parm_count; ++e) {
            const PARMENTRY& pe = b.parm_entries[e];
            out.push_back(
                {0, row_offset + pe.row, column_offset + pe.column, pe.parm, units[block][e]});
        }
    }
}

// The last matrix of each term that is diagonal or symmetric, once each.
void cosan_entries(const MODELREC& model, std::vector<CentralEntry>& out) {
    const COSANSPEC& f = *static_cast<const COSANSPEC*>(model.form_record);
    const std::vector<std::vector<double>> units =
        cosan_entry_units(f, cosan_observed_sd(model, f));
    std::vector<uint8_t> taken(static_cast<size_t>(f.nmat > 0 ? f.nmat : 0), 0);
    for (int32_t t = 0; t < f.nterm; ++t) {
        const COSANTERM& term = f.terms[t];
        // A term without factors has no last matrix, and the index nfactor - 1 would be -1.
        if (term.nfactor == 0) continue;
        const int32_t k = term.factors[term.nfactor - 1];
        const COSANMATRIX& x = f.matrices[k];
        // Terms may end in the same matrix: if two end in matrix 2, its entries are listed at the
        // first and skipped at the second.
        if (taken[k] || (x.type != COSAN_DIA && x.type != COSAN_SYM)) continue;
        taken[k] = 1;
        for (int32_t e = 0; e < x.entries.parm_count; ++e) {
            const PARMENTRY& pe = x.entries.parm_entries[e];
            // An entry for which no size was computed counts as size 1.
            const double size = e < static_cast<int32_t>(units[k].size()) ? units[k][e] : 1.0;
            out.push_back({k, pe.row, pe.column, pe.parm, size});
        }
    }
}

// Row and column are worked out from the entry's place in the covariance list. A parameter that
// stands in several entries is listed once for each.
void pattern_entries(const MODELREC& model, std::vector<CentralEntry>& out) {
    const PATTERNFORM& f = *static_cast<const PATTERNFORM*>(model.form_record);
    if (f.parm_cov_count <= 0) return;
    const std::vector<double> units =
        pattern_entry_units(f, observed_deviations(model, f.variable_count, nullptr), false);
    for (int32_t e = 0; e < f.parm_cov_count; ++e) {
        int32_t r = 0, c = 0;
        pattern_entry_position(f, e, &r, &c);
        out.push_back({0, r, c, f.parm_cov_entries[e].parm, units[e]});
    }
}

}  // namespace

std::vector<CentralEntry> central_entries(const MODELREC& model) {
    std::vector<CentralEntry> out;
    if (model.form_record == nullptr) return out;
    // internal_form decides the type to which form_record is cast, so the two must agree.
    switch (model.internal_form) {
        case FORM_RAM:
            ram_entries(model, out);
            break;
        case FORM_COSAN:
            cosan_entries(model, out);
            break;
        case FORM_PATTERN:
            pattern_entries(model, out);
            break;
        // A model of another form gives an empty list, just like one without free central entries.
        default:
            break;
    }
    return out;
}

}  // namespace pelox::start
