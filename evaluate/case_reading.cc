// Setting up a group's case-by-case reading.
#include "evaluate/case_reading.h"

#include <vector>

#include "core/host/host_bindings.h"
#include "core/memory/pool_arena.h"
#include "core/text/text_utils.h"
#include "pelox_codes.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::evaluate {

namespace {

constexpr int kSite = 6106;

// The form position of each analysis variable, found by name; -1 when the
// form has no such variable.
std::vector<int32_t> form_indices(const GROUPREC& g, const RAMFORM& form) {
    std::vector<int32_t> out(static_cast<size_t>(g.nvar), -1);
    const int32_t n = form.n_endo + form.n_exo;
    for (int32_t i = 0; i < g.nvar; ++i) {
        const NAMEREF& v = g.var_list[i];
        // Without variable_refs the loop never runs and each index stays -1, which
        // form_reading_positions answers with an empty vector.
        for (int32_t f = 0; f < n && form.variable_refs != nullptr; ++f) {
            const NAMEREF* r = form.variable_refs[f];
            if (r != nullptr && compare_names(v.name, v.length, r->name, r->length) == 0) {
                out[i] = f;
                // The first match wins if a name occurs twice in the form.
                break;
            }
        }
    }
    return out;
}

}  // namespace

const char* case_reading_status_name(int32_t status) {
    switch (status) {
        case CASEREAD_OK:
            return "ok";
        case CASEREAD_NO_DATA:
            return "no data";
        case CASEREAD_HOST_FAILED:
            return "host failed";
        default:
            return "unknown case-reading status";
    }
}

// Exogenous variables come first, then the observed endogenous ones. Take n_endo = 3, n_endo_obs =
// 2, n_exo_obs = 2 and recursive endo_order {2, 0, 1}: f = 4 reads at 1, f = 2 at 2 + 0 = 2, f = 0
// at 2 + 1 = 3, and f = 1 is not among the first two entries, so the result is empty.
std::vector<int32_t> form_reading_positions(const int32_t* form_index, int32_t p,
                                            const RAMFORM& form) {
    std::vector<int32_t> at(static_cast<size_t>(p));
    for (int32_t i = 0; i < p; ++i) {
        int32_t f = form_index[i];
        if (f < 0) return {};
        if (f < form.n_endo) {
            if (form.recursive) {
                // Its place in the list of the observed endogenous variables.
                int32_t t = 0;
                // A recursive form with a null endo_order matches nothing, so the search runs to
                // the end and the result is empty.
                while (t < form.n_endo_obs &&
                       (form.endo_order == nullptr || form.endo_order[t] != f))
                    ++t;
                if (t >= form.n_endo_obs) return {};
                f = t;
            } else if (f >= form.n_endo_obs) {
                return {};
            }
            at[i] = form.n_exo_obs + f;
        } else {
            at[i] = f - form.n_endo;
        }
    }
    return at;
}

// Works out which variable each position reads, binds the variables to a new buffer in that order,
// and hands list and buffer to the group only once the binding has ended without error.
int32_t G_Read_Order_Residual_Weights(GROUPREC* g, const RAMFORM* form, int32_t reorder,
                                      int32_t method) {
    const int32_t p = g->nvar;
    auto* ds = static_cast<HOSTDS*>(g->node->values[procopt::kSlotData].value.dataset);
    if (ds == nullptr || p <= 0) return CASEREAD_NO_DATA;
    // For each reading position: the analysis variable read there.
    std::vector<int32_t> variable_at(static_cast<size_t>(p));
    // Natural order is the identity; reorder mode overwrites each entry below.
    for (int32_t i = 0; i < p; ++i) variable_at[i] = i;
    if (reorder != 0) {
        // A null form in reorder mode gives an empty vector and so ends in the same error as an
        // unobserved variable.
        const std::vector<int32_t> at =
            form != nullptr ? form_reading_positions(form_indices(*g, *form).data(), p, *form)
                            : std::vector<int32_t>{};
        if (static_cast<int32_t>(at.size()) != p) {
            host_log_printf("ERROR in G_Read_Order_Residual_Weights");
            raise_rc(current_procstate(), RC_INTERNAL);
            host_stop_step(RC_INTERNAL, 0);
        }
        // The data set's variable numbers in reading order, then their analysis indices.
        g->read_order = pool_array<int32_t>(kPoolGroupMoments, 2 * static_cast<int64_t>(p), kSite);
        // For var_numbers {7, 8, 9} and at {1, 2, 0}, read_order becomes {9, 7, 8, 2, 0, 1} and
        // variable_at {2, 0, 1}.
        for (int32_t i = 0; i < p; ++i) {
            g->read_order[at[i]] = g->var_numbers[i];
            g->read_order[p + at[i]] = i;
            variable_at[at[i]] = i;
        }
    }
    auto* buffer = pool_array<double>(kPoolGroupMoments, p + 2, kSite);
    VARLIST* list = nullptr;
    if (host_open_var_list(ds, p + 2, &list) != 0 || list == nullptr) return CASEREAD_HOST_FAILED;
    // The list is given the address of each buffer element, so the buffer has to stay in place as
    // long as the list is read.
    for (int32_t k = 0; k < p; ++k)
        host_bind_variable(list, g->var_numbers[variable_at[k]], 0, &buffer[k], 8, 8, 0, 0);
    // The frequency and weight slots keep their places at p and p + 1 even when one is not bound;
    // an unbound slot receives no value from reading.
    if (g->nfreq > 0) host_bind_variable(list, g->freq_numbers[0], 0, &buffer[p], 8, 8, 0, 0);
    if (g->nweight > 0 && method != METHOD_FIML)
        host_bind_variable(list, g->weight_numbers[0], 0, &buffer[p + 1], 8, 8, 0, 0);
    if (host_end_var_binding(list) != 0) {
        // The group does not hold the list yet, so it has to be closed here.
        host_close_var_list(list);
        return CASEREAD_HOST_FAILED;
    }
    // The two modes fill separate fields, so setting up one leaves the other's list and buffer in
    // place.
    if (reorder != 0) {
        g->reordered_var_list = list;
        g->reordered_buffer = buffer;
    } else {
        g->case_var_list = list;
        g->case_buffer = buffer;
    }
    return CASEREAD_OK;
}

}  // namespace pelox::evaluate
