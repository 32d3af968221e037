// The Stability table: whether the powers of the path matrix among the
// dependent variables die out, so that total effects exist.
#include "output/derived/stability.h"

#include <cmath>
#include <new>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/work_memory.h"
#include "core/output/output_calls.h"
#include "core/output/results_table.h"
#include "core/output/results_texts.h"
#include "evaluate/ram_access.h"
#include "host/message_numbers.h"
#include "numeric/general_eigen.h"
#include "output/derived/derived_phase.h"
#include "output/derived/effects.h"
#include "pelox_codes.h"

using pelox::evaluate::for_each_element;
using namespace pelox::core;

namespace pelox::output {

namespace {

// The path matrix and the eigenvalue work are not asked for from 2e9 bytes on.
constexpr int64_t kStabilityMaxDoubles = 250'000'000;
// Total effects B + B² + ... converge only below this spectral radius.
constexpr double kStabilityBound = 1.0;

// Messages about a model open with its display name.
template <class... A>
void note(int number, const MODELREC& m, const A&... args) {
    host_emit_message(msg::kCatalogue, number, m.display_name_length,
                      m.display_name != nullptr ? m.display_name : "", args...);
}

void centred_line(PROCSTATE* ps, int text) {
    HOSTTEXT* t = host_make_message_text(msg::kCatalogue, text);
    if (t == nullptr) return;
    OUTATTR a[] = {out_attr_text(OUTATTR_TEXT, t), out_attr_int(OUTATTR_OPTION_280, 1),
                   out_attr_int(OUTATTR_OPTION_371, 1), out_attr_char(OUTATTR_JUSTIFY, 'c')};
    send_output(ps->output_manager, OUT_WRITE_TEXT, 4, a);
}

void print_table(PROCSTATE* ps, MODELREC* model, double coefficient, int footer) {
    send_output(ps->output_manager, OUT_BREAK, 0, nullptr);
    double cell = coefficient;
    ResultsTable t(ps, "Stability", host_make_message_text(msg::kCatalogue, msg::kStabilityLabel));
    t.double_column("StabCoef", &cell);
    t.end_columns();
    std::vector<OUTATTR> vars;
    add_template_text(vars, "TitleText", model_title_text(model));
    add_template_text(vars, "CoefText",
                      host_make_message_text(msg::kCatalogue, msg::kTextCoefficient, coefficient));
    add_template_text(vars, "FooterText", host_make_message_text(msg::kCatalogue, footer));
    t.bind(std::move(vars));
    t.row();
    t.finish();
}

// The path matrix and the eigenvalue work in work memory; false when the
// host refuses them or they are too large to ask for.
bool take_stability_work(WorkVector<double>& work, int64_t doubles) {
    if (doubles >= kStabilityMaxDoubles) return false;
    try {
        work.assign(static_cast<size_t>(doubles), 0.0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

const char* stability_result_name(int result) {
    switch (result) {
        case kStable:
            return "stable";
        case kStabilityFailed:
            return "eigenvalues failed";
        case kUnstable:
            return "unstable";
        case kAllocFailed:
            return "no memory";
        default:
            return "unknown";
    }
}

int32_t spectral_radius(int32_t n, double* b, double* work, double* radius) {
    double* wr = work;
    double* wi = work + n;
    const int code = pelox::numeric::compute_general_eigenvalues(n, b, n, wr, wi, work + 2 * n);
    if (code != pelox::numeric::kGeneralEigenOk) return code;
    double largest = 0.0;
    for (int32_t k = 0; k < n; ++k) largest = std::fmax(largest, std::hypot(wr[k], wi[k]));
    *radius = largest;
    return 0;
}

void fill_path_matrix(const RAMFORM& form, const double* pv, double* b) {
    const int32_t n = form.n_endo;
    // The same signed coefficients as the effects and the implied moments:
    // judging stability on another B would withhold or allow the wrong effects.
    for_each_element(form, RAM_B, pv,
                     [&](int32_t, int32_t row, int32_t column, double value, double) {
                         b[row * n + column] += value;
                     });
}

int print_stability(PROCSTATE* ps, MODELREC* model, bool no_print) {
    if (model == nullptr || model->internal_form != FORM_RAM || model->form_record == nullptr)
        return kUnstable;
    const auto& form = *static_cast<const RAMFORM*>(model->form_record);
    // Without paths among the dependent variables there are no powers to
    // die out: the effects report says the effects are the direct ones, and
    // a coefficient of 0 beside it would only contradict it.
    if (effect_outcome(*model, form) != kEffectsComputed) return kStable;
    const int32_t n = form.n_endo;
    const int64_t doubles = static_cast<int64_t>(n) * n + 5 * static_cast<int64_t>(n) + 1;
    WorkVector<double> work(work_memory());
    if (!take_stability_work(work, doubles)) {
        note(msg::kStabilityNoMemory, *model);
        if (!no_print) {
            send_output(ps->output_manager, OUT_BREAK, 0, nullptr);
            centred_line(ps, msg::kTextNoMemory);
        }
        return kAllocFailed;
    }
    double* block = work.data();
    double* b = block;
    fill_path_matrix(form, ps->parm_values, b);
    double coefficient = missing_value();
    const bool failed =
        spectral_radius(n, b, block + static_cast<size_t>(n) * n, &coefficient) != 0;
    if (failed) coefficient = missing_value();
    const bool stable = !failed && coefficient < kStabilityBound;
    if (!no_print) {
        try {
            print_table(ps, model, coefficient,
                        failed   ? msg::kStabilityUnknownText
                        : stable ? msg::kStableText
                                 : msg::kUnstableText);
        } catch (const std::bad_alloc&) {
            // The coefficient is known; only its table is left out.
            note(msg::kStabilityNoMemory, *model);
        }
    }
    int result = kStable;
    if (failed) {
        note(msg::kStabilityUnknown, *model);
        result = kStabilityFailed;
    } else if (stable) {
        note(msg::kModelStable, *model, coefficient);
    } else {
        note(msg::kModelUnstable, *model, coefficient);
        result = kUnstable;
    }
    return result;
}

}  // namespace pelox::output
