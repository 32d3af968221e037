// The form dispatcher: applies the request code and calls the evaluator of
// the model's internal form.
#include "evaluate/model_forms_eval.h"
#include "pelox_codes.h"

const char* moment_request_name(int32_t request) {
    switch (request) {
        case REQ_MODEL_DEFAULT: return "model default";
        case REQ_WITH_DERIVATIVES: return "with derivatives";
        case REQ_NO_MEANS: return "no means";
        case REQ_NO_MEANS_EFFECTS: return "no means (effects)";
        case REQ_MEANS: return "means";
        case REQ_SCORES_OBSERVED: return "scores (observed residuals)";
        case REQ_SCORES_ALL: return "scores (all residuals)";
        default: return "unknown request";
    }
}

const char* eval_status_name(int32_t status) {
    switch (status) {
        case EVAL_OK: return "ok";
        case EVAL_NOT_EVALUABLE: return "not evaluable";
        case EVAL_NO_MEMORY: return "no memory";
        default: return "unknown status";
    }
}

int32_t evaluate_model_form(int32_t form_code, void* form, MOMENTDERIV& out, MODELREC* model,
                            bool derivatives, int32_t request, double tol) {
    const bool own = form_code == kModelOwnForm;
    if (own) {
        if (model == nullptr) return EVAL_OK;
        form_code = model->internal_form;
        form = model->form_record;
    }
    switch (request) {
        case REQ_NO_MEANS:
        case REQ_NO_MEANS_EFFECTS:
            out.has_means = 0;
            derivatives = false;
            break;
        case REQ_MEANS:
        case REQ_SCORES_OBSERVED:
        case REQ_SCORES_ALL: out.has_means = 1; break;
        default:
            if (own) out.has_means = model->mean_structure ? 1 : 0;
            break;
    }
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
            return compute_ram_moments(*f, model, out, derivatives, tol);
        }
        default: return EVAL_OK;  // the COSAN form has its own evaluator
    }
}
