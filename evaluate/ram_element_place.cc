// What an element of a RAM form, or a parameter, is in the model's own terms.
#include "evaluate/ram_element_place.h"

#include <cstring>

#include "core/text/text_utils.h"
#include "languages/parameter_names.h"
#include "modelrec.h"

namespace pelox::evaluate {

namespace {

// A variable of the form by its position, or "?".
std::string form_variable(const RAMFORM& f, int32_t position) {
    // The bounds run over dependents first, then independents. A null entry in the table passes
    // this test and still reads "?", because nameref_text handles null.
    if (f.variable_refs == nullptr || position < 0 || position >= f.n_endo + f.n_exo) return "?";
    return nameref_text(f.variable_refs[position]);
}

}  // namespace

// Row and column count within the block's own sides, so an independent side is shifted by n_endo
// to get its form position. With n_endo 3, a RAM_GAMMA entry at row 0, column 1 is the path from
// position 4 to position 0.
std::string ram_element_place(const RAMFORM& f, int32_t block, int32_t row, int32_t column,
                              bool fixed) {
    const int32_t ne = f.n_endo;
    const std::string the = fixed ? "the fixed " : "the ";
    // a and b are form positions; `error` where both are dependent
    // variables, whose (co)variances are those of their errors.
    auto pair = [&](int32_t a, int32_t b, bool error) {
        const std::string x = form_variable(f, a), y = form_variable(f, b);
        const std::string kind = error && !fixed ? "error " : "";
        return a == b ? the + kind + "variance of " + x
                      : the + kind + "covariance of " + x + " and " + y;
    };
    switch (block) {
        case RAM_B:
            return the + "path " + form_variable(f, column) + " ===> " + form_variable(f, row);
        case RAM_GAMMA:
            return the + "path " + form_variable(f, ne + column) + " ===> " + form_variable(f, row);
        case RAM_PDD:
            return pair(row, column, true);
        case RAM_PII:
            return pair(ne + row, ne + column, false);
        case RAM_PID:
            // The row is the independent variable and the column the dependent one, so the two
            // positions never coincide and the text is a covariance.
            return pair(ne + row, column, false);
        case RAM_WD:
            return the + "intercept of " + form_variable(f, row);
        case RAM_WI:
            return the + "mean of " + form_variable(f, ne + row);
        default:
            return fixed ? "a fixed value" : "a parameter";
    }
}

// The name must be longer than the prefix, so the bare prefix does not count. That length test
// also comes before the comparison, which therefore stays within the stored length.
bool default_parameter(const PROCSTATE& ps, int32_t k) {
    if (ps.parm_names == nullptr || k < 0 || k >= ps.parm_count) return false;
    const NAMEREF& n = ps.parm_names[k];
    const size_t prefix = std::strlen(languages::kDefaultParmPrefix);
    return n.name != nullptr && n.length > static_cast<int32_t>(prefix) &&
           std::strncmp(n.name, languages::kDefaultParmPrefix, prefix) == 0;
}

std::string parameter_as_written(const PROCSTATE& ps, int32_t k) {
    // An index out of range becomes a null reference and gives "?"; default_parameter then refuses
    // it too, so the search below is not entered.
    const std::string name = nameref_text(
        ps.parm_names != nullptr && k >= 0 && k < ps.parm_count ? &ps.parm_names[k] : nullptr);
    if (!default_parameter(ps, k)) return name;
    // The first match wins, by model, then block number, then entry, so a parameter that stands in
    // several places is described by only one of them.
    for (int32_t m = 0; m < ps.model_count && ps.models != nullptr; ++m) {
        const MODELREC& model = ps.models[m];
        // The form kind is tested before form_record is cast, since the cast itself checks
        // nothing.
        if (!model_in_use(model) || model.internal_form != FORM_RAM || model.form_record == nullptr)
            continue;
        const RAMFORM& f = *static_cast<const RAMFORM*>(model.form_record);
        for (int32_t block = 0; block < RAM_BLOCK_COUNT; ++block) {
            const SPARSEBLOCK& b = ram_block(f, block);
            // An empty block must be skipped before its first entry is read below.
            if (b.parm_entries == nullptr || b.parm_count <= 0) continue;
            // Entries in packed storage order carry no row and column.
            if (b.parm_entries[0].row == -10000) continue;
            for (int32_t e = 0; e < b.parm_count; ++e)
                if (b.parm_entries[e].parm == k)
                    return ram_element_place(f, block, b.parm_entries[e].row,
                                             b.parm_entries[e].column, false);
        }
    }
    return name;
}

std::string nameref_text(const NAMEREF* ref) {
    if (ref == nullptr || ref->name == nullptr || ref->length <= 0) return "?";
    return std::string(ref->name,
                       static_cast<size_t>(core::trimmed_length(ref->name, ref->length)));
}

}  // namespace pelox::evaluate
