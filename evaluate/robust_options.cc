// The options of robust estimation, the group's own before the PROC
// statement's.
#include "evaluate/robust_options.h"

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "proc_options.h"

namespace pelox::evaluate {

using namespace procopt;

namespace {

constexpr double kDefaultTail = 0.05;
constexpr int kDefaultIterations = 5000;

// The search order gives the group's statement precedence. A slot counts only when it is marked as
// given, and null means that neither statement set it.
const OPTSLOT* given_slot(const GROUPREC* g, int slot) {
    for (const STMTNODE* node : {static_cast<const STMTNODE*>(g->node),
                                 static_cast<const STMTNODE*>(current_procstate()->options)}) {
        if (node != nullptr && node->values != nullptr && node->values[slot].given)
            return &node->values[slot];
    }
    return nullptr;
}

}  // namespace

double robust_tail_option(const GROUPREC* g) {
    const OPTSLOT* v = given_slot(g, kSlotRobPhi);
    // A value given as missing leads to the default and not on to the PROC statement: a missing
    // ROBPHI on the group with 0.1 on the PROC statement yields 0.05.
    return v == nullptr || is_missing(v->value.number) ? kDefaultTail : v->value.number;
}

int robust_iteration_limit(const GROUPREC* g) {
    const OPTSLOT* v = given_slot(g, kSlotRobIter);
    if (v == nullptr || is_missing(v->value.number)) return kDefaultIterations;
    // The cast drops any fraction, so 12.9 allows 12 iterations.
    return static_cast<int>(v->value.number);
}

}  // namespace pelox::evaluate
