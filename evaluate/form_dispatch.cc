// The form dispatcher: applies the request code and calls the evaluator of
// the model's internal form.
#include "evaluate/cosan_form.h"
#include "evaluate/model_forms_eval.h"
#include "pelox_codes.h"

// Turns a request code into settings for one model evaluation, then hands the work to the
// evaluator for the pattern, RAM or COSAN form and passes its status back. The request first fixes
// whether means are wanted and may switch derivatives off; the form code then picks the evaluator.
// Two small lookups give printable names for request and status codes, with a fallback text for
// values they don't know.
const char* moment_request_name(int32_t request) {
    switch (request) {
        case REQ_MODEL_DEFAULT:
            return "model default";
        case REQ_WITH_DERIVATIVES:
            return "with derivatives";
        case REQ_NO_MEANS:
            return "no means";
        case REQ_NO_MEANS_EFFECTS:
            return "no means (effects)";
        case REQ_MEANS:
            return "means";
        case REQ_SCORES_OBSERVED:
            return "scores (observed residuals)";
        case REQ_SCORES_ALL:
            return "scores (all residuals)";
        default:
            return "unknown request";
    }
}

const char* eval_status_name(int32_t status) {
    switch (status) {
        case EVAL_OK:
            return "ok";
        case EVAL_NOT_EVALUABLE:
            return "not evaluable";
        case EVAL_BAD_ELEMENT:
            return "element outside the blocks";
        case EVAL_NO_MEMORY:
            return "no memory";
        default:
            return "unknown status";
    }
}

namespace pelox::evaluate {

// With kModelOwnForm the passed form pointer is ignored and both code and record come from the
// model. The tolerance and ram_work reach the RAM branch alone.
int32_t evaluate_model_form(int32_t form_code, void* form, MOMENTDERIV& out, MODELREC* model,
                            bool derivatives, int32_t request, double tol, RamWork* ram_work) {
    const bool own = form_code == kModelOwnForm;
    if (own) {
        if (model == nullptr) return EVAL_OK;
        form_code = model->internal_form;
        form = model->form_record;
    }
    switch (request) {
        case REQ_NO_MEANS:
        case REQ_NO_MEANS_EFFECTS:
            // These requests override the caller's derivatives flag as well as the means.
            out.has_means = 0;
            derivatives = false;
            break;
        case REQ_MEANS:
        case REQ_SCORES_OBSERVED:
        case REQ_SCORES_ALL:
            out.has_means = 1;
            break;
        default:
            // With an explicit form, out.has_means stays as the caller set it.
            // REQ_WITH_DERIVATIVES also lands here and does not itself turn derivatives on; the
            // argument decides.
            if (own) out.has_means = model->mean_structure ? 1 : 0;
            break;
    }
    // Tested after the switch, so has_means may already have changed although no moments are
    // formed.
    if (form == nullptr) return EVAL_OK;
    switch (form_code) {
        case FORM_PATTERN: {
            auto* f = static_cast<PATTERNFORM*>(form);
            f->model = model;
            f->output = &out;
            return fill_pattern_moments(*f, model, out, derivatives);
        }
        case FORM_RAM: {
            auto* f = static_cast<RAMFORM*>(form);
            f->model = model;
            f->output = &out;
            // The evaluator sees the request code for the two score requests and 0 for the rest,
            // REQ_MEANS included.
            const int32_t extra =
                request == REQ_SCORES_OBSERVED || request == REQ_SCORES_ALL ? request : 0;
            const int32_t rc =
                compute_ram_moments(*f, model, out, derivatives, tol, ram_work, extra);
            // The form's work members point into the caller's work, which
            // outlives the call; without one they are left null.
            const bool keep = ram_work != nullptr && rc == EVAL_OK;
            f->t_matrix = keep ? ram_work->t.data() : nullptr;
            f->t_gamma = keep ? ram_work->t_gamma.data() : nullptr;
            // The three score arrays need both a successful evaluation with caller's work and a
            // score request; otherwise they are nulled, so pointers from an earlier call do not
            // linger.
            const bool extras = keep && extra != 0;
            f->intercept_means = extras ? ram_work->intercept_means.data() : nullptr;
            f->residual_cov = extras ? ram_work->residual_cov.data() : nullptr;
            f->exo_cov = extras ? ram_work->exo_cov.data() : nullptr;
            return rc;
        }
        case FORM_COSAN: {
            auto* f = static_cast<COSANFORM*>(form);
            f->model = model;
            f->output = &out;
            return compute_cosan_moments(*f, derivatives, out);
        }
        default:
            // An unlisted form code reports success with no moments computed.
            return EVAL_OK;
    }
}

}  // namespace pelox::evaluate
