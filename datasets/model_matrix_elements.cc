// What the matrix readers of model data sets (LISMOD, MSTRUCT, COSAN)
// share: the elements of a matrix each place once, the column warning of a
// vector row, and the element lists as sparse blocks.
#include <cmath>

#include "core/host_bindings.h"
#include "datasets/model_dataset_reader.h"
#include "host/missing_values.h"
#include "languages/model_pool.h"

namespace {

constexpr int kMsgVectorColumn = 2404;
// A column number beyond this is shown as 0 in the warning.
constexpr double kLargestShown = 2147483647.0;

}  // namespace

void mdl_place_element(std::vector<MdlElement>* list, const MdlElement& e, bool both_ways) {
    mdl_place(list, e, [both_ways](const MdlElement& x, const MdlElement& y) {
        return (x.i == y.i && x.j == y.j) || (both_ways && x.i == y.j && x.j == y.i);
    });
}

void mdl_vector_column_warning(const MdlRow& row, const char* word, int word_length,
                               const MODELREC* m) {
    double number = 1.0;
    if (row.var2.empty() ||
        host_text_to_number(row.var2.data(), static_cast<int>(row.var2.size()), &number) != 0 ||
        is_missing(number) || number == 1.0)
        return;
    const int shown = std::fabs(number) < kLargestShown ? static_cast<int>(number) : 0;
    host_emit_message(352, kMsgVectorColumn, m->display_name_length, m->display_name, shown,
                      word_length, word);
}

void mdl_fill_blocks(const std::vector<MdlElement>* lists, SPARSEBLOCK* const* blocks, int count,
                     int site, NAMEREF** names, double** values) {
    int parms = 0, fixed = 0;
    for (int k = 0; k < count; ++k)
        for (const MdlElement& e : lists[k]) (e.row->name.empty() ? fixed : parms) += 1;
    *names = model_zeroed<NAMEREF>(parms, site);
    *values = model_zeroed<double>(parms, site);
    auto* parm_entries = model_zeroed<PARMENTRY>(parms, site);
    auto* fixed_entries = model_zeroed<FIXEDENTRY>(fixed, site);
    int at_parm = 0, at_fixed = 0;
    for (int k = 0; k < count; ++k) {
        SPARSEBLOCK& b = *blocks[k];
        b = SPARSEBLOCK{nullptr, 0, 0, parm_entries + at_parm, fixed_entries + at_fixed};
        for (const MdlElement& e : lists[k]) {
            if (e.row->name.empty()) {
                fixed_entries[at_fixed++] = FIXEDENTRY{e.i, e.j, e.row->estim};
                ++b.fixed_count;
            } else {
                (*names)[at_parm] = mdl_parameter_reference(*e.row);
                (*values)[at_parm] = e.row->estim;
                parm_entries[at_parm] = PARMENTRY{at_parm, e.i, e.j};
                ++at_parm;
                ++b.parm_count;
            }
        }
        if (b.parm_count == 0) b.parm_entries = nullptr;
        if (b.fixed_count == 0) b.fixed_entries = nullptr;
    }
}
