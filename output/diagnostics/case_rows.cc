// Reading a group's rows for the case-level outputs.
#include "output/diagnostics/case_rows.h"

#include <cmath>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "host/data_records.h"
#include "proc_options.h"

using pelox::core::host_fetch_variables;
using pelox::core::host_handle_read_status;
using pelox::core::host_position_data_set;
using pelox::core::host_read_next_observation;

namespace pelox::output {

bool case_row_usable(const GROUPREC& g, const double* buffer) {
    const int p = g.nvar;
    if (g.nfreq > 0 || g.nweight > 0) {
        // The frequency sits at buffer[p] and the weight at buffer[p + 1], right behind the p
        // variables. A frequency of 0.7 floors to 0 and drops the row, while 2.9 floors to 2 and
        // keeps it.
        const double f = is_missing(buffer[p]) ? 0.0 : std::floor(buffer[p]);
        // Written as !(x > 0.0) so that a NaN fails the test as well as zero and negative values.
        if (!(f > 0.0) || is_missing(buffer[p + 1]) || !(buffer[p + 1] > 0.0)) return false;
    }
    for (int k = 0; k < p; ++k)
        if (is_missing(buffer[k])) return false;
    return true;
}

void for_each_case_row(GROUPREC* g, const std::function<void(const double* buffer)>& row) {
    auto* ds = static_cast<HOSTDS*>(g->node->values[procopt::kSlotData].value.dataset);
    double* buffer = g->reordered_buffer;
    host_position_data_set(ds, hostdata::kPositionGroupStart);
    DSREADREQ read{};
    read.data_set = ds;
    read.code = kReadRequestNext;
    read.flags = kReadRequestFlag;
    for (;;) {
        const int status = host_read_next_observation(&read);
        if (status != 0 || read.check != 0)
            host_handle_read_status(&read, status, hostdata::kStatusReading);
        // The status is handled first, so a failed read is reported before a null record ends the
        // loop.
        if (read.current == nullptr) break;
        // Set again for each row and before the fetch; set after it, the ones would overwrite a
        // fetched frequency or weight.
        buffer[g->nvar] = buffer[g->nvar + 1] = 1.0;
        host_fetch_variables(g->reordered_var_list, nullptr);
        row(buffer);
    }
}

}  // namespace pelox::output
