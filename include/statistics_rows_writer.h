// The writer of statistics rows (OUTSTAT=) that the run driver hands the
// output steps forming such rows (residuals, effects, predicted moments,
// factor results): they pass their rows on as they form them, in the order
// the data set keeps, without knowing the data sets phase that writes them.
#pragma once

#include "grouprec.h"
#include "modelrec.h"
#include "procstate.h"

struct STATROWREQ;

struct StatisticsRowsWriter {
    // The data sets phase's writer: one request of a kind for one group.
    void (*write)(PROCSTATE* ps, GROUPREC* group, const STATROWREQ* rows, int kind) = nullptr;
    // The procedure state handed to the writer.
    PROCSTATE* state = nullptr;

    // One request for one group; nothing without a writer.
    void operator()(GROUPREC* group, const STATROWREQ& rows, int kind) const {
        if (write != nullptr) write(state, group, &rows, kind);
    }
    // One request for every group that the model fits.
    void for_model(const PROCSTATE* ps, const MODELREC* model, const STATROWREQ& rows,
                   int kind) const {
        for (int32_t g = 0; g < ps->group_count; ++g) {
            GROUPREC* group = &ps->groups[g];
            if (group->model == model) (*this)(group, rows, kind);
        }
    }
};
