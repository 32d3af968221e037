// The "ModificationIndex" phase of one BY-group pass: the note on a flagged
// Hessian, the pre-check of the stepwise Wald test, the inverse information
// that the LM tests use, and the tests of active boundary constraints.
//
// The step's covariance matrix of the estimates is never written here: the
// Wald test gets a copy and the LM tests invert their own copy of the
// information matrix, so what the optimization left (a projected covariance
// under linear constraints, for one) reaches the later phases unchanged.
#include <algorithm>
#include <cstdint>

#include "core/host_bindings.h"
#include "core/memory_pools.h"
#include "core/missing.h"
#include "core/not_built_note.h"
#include "core/output_calls.h"
#include "modelrec.h"
#include "numeric/cholesky_packed.h"
#include "numeric/gamma_chisq.h"
#include "output/lmtest/lm_later_tests.h"
#include "output/lmtest/lm_wald_check.h"
#include "output/lmtest/lmtest_phase.h"
#include "packed_index.h"
#include "proc_options.h"
#include "procstate.h"

namespace {

constexpr int kMsgWaldFailed = 2208;
constexpr int kMsgNoInformation = 2216;
constexpr int kMsgHessianFlag = 2665;
constexpr int kTextNoWaldNeeded = 5974;
constexpr int kTextHessianFlag = 5990;
constexpr int32_t kSiteInverse = 2201;
constexpr int32_t kSiteWaldCopy = 2202;

void output_break(PROCSTATE* ps) {
    if (ps->output_manager != nullptr) send_output(ps->output_manager, OUT_BREAK, 0, nullptr);
}

void centred_line(PROCSTATE* ps, int text) {
    if (ps->output_manager == nullptr) return;
    HOSTTEXT* t = host_make_message_text(352, text);
    if (t == nullptr) return;
    OUTATTR a[] = {out_attr_text(OUTATTR_TEXT, t), out_attr_int(OUTATTR_OPTION_280, 1),
                   out_attr_int(OUTATTR_OPTION_371, 1), out_attr_char(OUTATTR_JUSTIFY, 'c')};
    send_output(ps->output_manager, OUT_WRITE_TEXT, 4, a);
}

bool model_in_use(const MODELREC& m) {
    return m.linked || stmt_bit(m.statement, kModelByteInModel, kModelReferencedBit);
}

bool model_asks_lm(const MODELREC& m) {
    return model_in_use(m) && m.statement != nullptr && opt_on(m.statement, procopt::kModification);
}

int32_t lm_model_count(const PROCSTATE* ps) {
    int32_t count = 0;
    for (int32_t i = 0; i < ps->model_count; ++i) count += model_asks_lm(ps->models[i]) ? 1 : 0;
    return count;
}

double option_number(const PROCSTATE* ps, int slot) {
    return ps->options->values[slot].value.number;
}

// Step 3: the stepwise Wald test when some parameter is not significant at
// the Wald level, else a line saying none is needed.  The test works on a
// copy of the covariance matrix, which it may sweep.
void wald_precheck(PROCSTATE* ps, int method) {
    const int32_t n = ps->indep_parm_count;
    if (method == METHOD_ULS || method == METHOD_DWLS || n <= 0) return;
    const double alpha = option_number(ps, procopt::kSlotSlmw);
    double critical = 0.0;
    if (pelox::compute_chisq_quantile(1.0 - alpha, 1.0, &critical) != 0) return;
    const bool needed = ps->parm_values != nullptr && ps->parm_stderr != nullptr &&
                        wald_test_needed(ps->parm_values, ps->parm_stderr, n, critical);
    output_break(ps);
    if (!needed) {
        centred_line(ps, kTextNoWaldNeeded);
        return;
    }
    int32_t handle = 0;
    const int64_t size = pelox::packed_size(n);
    auto* v = static_cast<double*>(
        pmemzer(1, TEMPMEM, static_cast<int32_t>((size + n + 1) * 8), &handle, kSiteWaldCopy));
    if (v == nullptr || ps->parm_covariance == nullptr) {
        host_emit_message(352, kMsgWaldFailed);
    } else {
        std::copy(ps->parm_covariance, ps->parm_covariance + size, v);
        const int rc = print_wald_test(ps->parm_values, v, ps->parm_names, n, critical,
                                       option_number(ps, procopt::kSlotSingular), &handle);
        if (rc == -1) host_emit_message(352, kMsgWaldFailed);
    }
    if (handle != 0) pmemfre(TEMPMEM, &handle);
}

}  // namespace

void run_lm_tests(int method) {
    PROCSTATE* ps = current_procstate();
    if (ps == nullptr || ps->options == nullptr || lm_model_count(ps) == 0) return;
    const int32_t n = ps->indep_parm_count;

    if (ps->hessian_problem) {
        output_break(ps);
        host_emit_message(352, kMsgHessianFlag);
        centred_line(ps, kTextHessianFlag);
    }
    wald_precheck(ps, method);
    if (opt_on(ps->options, procopt::kHessianMissing) || ps->hessian_buffer == nullptr) {
        host_emit_message(352, kMsgNoInformation);
        return;
    }

    // H^-1 without the 2/N factor, in the phase's own pool.
    int32_t handle = 0;
    const int64_t size = pelox::packed_size(n);
    auto* h_inverse = static_cast<double*>(pmemzer(
        0, TEMPMEM, static_cast<int32_t>(std::max<int64_t>(size, 1) * 8), &handle, kSiteInverse));
    std::copy(ps->hessian_buffer, ps->hessian_buffer + size, h_inverse);
    double det[2];
    if (n > 0 && pelox::invert_packed_spd(n, option_number(ps, procopt::kSlotSingular), det,
                                          h_inverse) != 0) {
        // The optimization found the information positive definite; a
        // failure here means it is singular at the LM tests' tolerance.
        host_emit_message(352, kMsgNoInformation);
        pmemfre(TEMPMEM, &handle);
        return;
    }

    // The LM statistics of the models' test sets are not built yet.
    note_not_built("Lagrange-multiplier test");

    if (ps->active_bound_count >= 1) {
        output_break(ps);
        print_lagrange_boundary(n, ps->active_bound_count, ps->active_bound_codes,
                                ps->gradient_buffer, ps->hessian_buffer, h_inverse, method,
                                &handle);
    }
    pmemfre(TEMPMEM, &handle);
}
