// The direct effects of a LINEQS model (LINEQSEffects, LINEQSEffectsStd):
// one row per predictor of each equation with the signed effect the model
// uses and its statistics; without statistics an output data object.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/output/results_table.h"
#include "core/output/results_texts.h"
#include "host/message_numbers.h"
#include "languages/lineqs_language.h"
#include "output/estimates/estimate_statistics.h"
#include "output/estimates/lineqs_tables.h"
#include "output/estimates/lineqs_terms.h"
#include "output/estimates/list_frame.h"

using pelox::evaluate::STD_PATH;
using pelox::evaluate::STDSOLEVAL;
using pelox::languages::LINEQS_INTERCEPT;
using namespace pelox::core;

namespace pelox::output {

namespace {

// Lists the effects of a LINEQS model in one of two phases, writing rows through a ResultsTable
// whose columns are given the addresses of member cells. A measuring pass comes first, because the
// name widths and the number of effects that can have statistics decide which columns are defined.
// Then each equation, in row order, fills the cells and sends a row per effect. Raw values come
// from the procedure's parameter arrays and standardized ones from the evaluator's record, whose
// want_se switch is changed while the rows are formed and then put back.
constexpr int kInterceptWidth = 9;  // "Intercept"
constexpr int kMinVariableWidth = 9;
constexpr int kMinNameWidth = 10;

class EffectsTable : LineqsTerms {
  public:
    // The evaluator's record is kept only in the standardized phase, so a null test on ev_ in the
    // other methods also covers the phase.
    EffectsTable(MODELREC* m, const LINEQSSPEC* s, ResultsPhase phase, STDSOLEVAL* ev)
        : LineqsTerms(m, s),
          estimates_(phase == RESULTS_ESTIMATES),
          st_(list_settings(m, phase, true)),
          ev_(phase == RESULTS_STANDARDIZED ? ev : nullptr) {}

    void print() {
        // Must run before statistics_ is set and the columns are defined: it supplies the count
        // and the widths both depend on.
        measure();
        // Statistics that were asked for are still dropped when no effect could have them, for
        // example when every coefficient is fixed in the estimates phase. From here on statistics_
        // decides, not st_.statistics.
        statistics_ = st_.statistics && with_statistics_ > 0;
        // Without statistics the list is a data object, not a printed table.
        if (!statistics_) {
            OUTATTR scope[] = {out_attr_counted(OUTATTR_DATA_OBJECT_TYPE, "DS", 2)};
            send_output(ps_->output_manager, OUT_DATA_OBJECT_SCOPE, 1, scope);
        }
        define_columns();
        // want_se belongs to the caller's record, so its value is saved and restored. It can only
        // be turned off here: standard errors the caller did not ask for stay off, and wanted ones
        // are skipped when the list has no columns for them.
        const bool saved = ev_ != nullptr ? ev_->want_se : false;
        if (ev_ != nullptr) ev_->want_se = saved && statistics_;
        for (int k : lineqs_row_order(s_, st_.ordered)) emit_equation(k);
        if (ev_ != nullptr) ev_->want_se = saved;
        table_->finish();
        // Closes the scope under the same test that opened it, and only after the table is
        // finished. statistics_ must therefore not change between the two calls.
        if (!statistics_) send_output(ps_->output_manager, OUT_DATA_OBJECT_SCOPE, 0, nullptr);
    }

  private:
    // The effect the model uses: a free parameter written with a minus
    // enters negated; a fixed coefficient is stored with its sign.
    double signed_effect(const LINEQSEQ& eq, int t) const {
        // With a mark of 1, a parameter value of 0.7 gives an effect of -0.7. A missing value is
        // returned as it is, so that it is not run through the negation.
        const NAMEREF& p = eq.parm[t];
        if (free_parm(p)) {
            const double v = ps_->parm_values[p.index];
            return eq.mark[t] == 1 && !is_missing(v) ? -v : v;
        }
        return fixed_value(eq, t);
    }

    // The widths, and how many effects can have statistics.
    void measure() {
        const bool any_parameter = ps_->parm_count > 0;
        for (int k = 0; k < s_->neq; ++k) {
            vw_ = std::max(vw_, name_width(s_->dependents[k]));
            const LINEQSEQ& eq = s_->equations[k];
            // A default intercept is not among the equation's terms, so its widths and its place
            // in the count are added separately, and only for raw estimates.
            if (estimates_ && has_default_intercept(k)) {
                rw_ = std::max(rw_, kInterceptWidth);
                pw_ = std::max(pw_, name_width(parm_name(intercept_parm(k).index)));
                ++with_statistics_;
            }
            for (int t = 0; t < eq.nterm; ++t) {
                const bool intercept = eq.var[t].index == LINEQS_INTERCEPT;
                // Raw estimates skip an intercept term when the model has no mean structure; the
                // standardized list skips it when the equation has other terms.
                if (estimates_ ? intercept && m_->mean_structure == 0 : intercept && eq.nterm > 1)
                    continue;
                rw_ = std::max(rw_, name_width(eq.var[t]));
                const bool free = free_parm(eq.parm[t]);
                if (free) pw_ = std::max(pw_, name_width(parm_name(eq.parm[t].index)));
                // A raw effect needs a free parameter to have statistics. A standardized effect
                // counts even when its own coefficient is fixed, as long as the model has some
                // parameter.
                if (free || (!estimates_ && any_parameter)) ++with_statistics_;
            }
        }
    }

    void name_column(const char* name, char* cell, int longest, int minimum, const char* flag,
                     bool flag_value) {
        // The column is as wide as its longest name but not under the minimum: with a minimum of
        // 9, a longest name of 12 gives 12 and one of 5 gives 9. The cell's storage stays
        // kListNameStorage either way.
        const int width = std::max(longest, minimum);
        std::vector<OUTATTR> vars;
        add_template_bool(vars, flag, flag_value);
        add_template_int(vars, "Namewidth", width);
        table_->chars_column(name, cell, kListNameStorage, width, std::move(vars));
    }
    void define_columns() {
        const char* name = estimates_ ? "LINEQSEffects" : "LINEQSEffectsStd";
        table_ = std::make_unique<ResultsTable>(
            ps_, name, host_make_message_text(msg::kCatalogue, msg::kEffectsLabel));
        model_number_ = m_->number;
        // The model column is present only for a model with a positive number.
        if (model_number_ > 0) table_->int_column("Model", &model_number_);
        name_column("Variable", variable_, vw_, kMinVariableWidth, "printvar", true);
        name_column("Predictor", predictor_, rw_, kMinNameWidth, "printpred", true);
        // Outside the set-up phase the parameter names show on request.
        name_column("Parameter", parameter_, std::max(pw_, 1), kMinNameWidth, "printparm",
                    st_.print_parm);
        add_estimate_columns(&estimate_, &stderr_, &t_, &p_, &lower_, &upper_, nullptr, 0, 0,
                             st_.level, statistics_ ? 0 : 1, st_.limits ? 1 : 0,
                             statistics_ ? 1 : 0, table_->handle());
        table_->end_columns();
        std::vector<OUTATTR> vars;
        add_template_text(vars, "TitleText", model_title_text(m_));
        add_template_text(
            vars, "clevel",
            host_make_message_text(msg::kCatalogue, msg::kConfidenceLevelText, st_.level));
        add_template_bool(vars, "printvarlab", false);
        add_template_bool(vars, "printparmlab", false);
        add_template_bool(vars, "printpredlab", false);
        add_template_int(vars, "estspace", statistics_ ? 0 : 1);
        table_->bind(std::move(vars));
    }

    // Computes from the current estimate_, so the estimate must be stored before this is called
    // and the call repeated whenever the estimate changes.
    void statistics(double se) {
        stderr_ = se;
        const EstimateStatistics s = compute_estimate_statistics(estimate_, se, st_.z, true);
        t_ = s.t;
        p_ = s.p;
        lower_ = s.lower;
        upper_ = s.upper;
    }

    void emit_equation(int k) {
        const NAMEREF& d = s_->dependents[k];
        const LINEQSEQ& eq = s_->equations[k];
        // The default intercept comes before the terms. If it has no free parameter, its estimate
        // is missing and its standard error is the underscore missing value.
        if (estimates_ && has_default_intercept(k)) {
            start_row(d);
            const NAMEREF& p = intercept_parm(k);
            put_text(predictor_, "Intercept");
            const bool free = free_parm(p);
            if (free) put_name(parameter_, parm_name(p.index));
            estimate_ = free ? ps_->parm_values[p.index] : missing_value();
            if (statistics_)
                statistics(free ? ps_->parm_stderr[p.index] : make_missing_underscore());
            table_->row();
        }
        for (int t = 0; t < eq.nterm; ++t) {
            const NAMEREF& v = eq.var[t];
            const NAMEREF& p = eq.parm[t];
            // Error terms have no row, nor do coefficients that are neither free nor fixed.
            if (is_error(v) || (!free_parm(p) && !fixed_parm(p))) continue;
            if (v.index == LINEQS_INTERCEPT && !(m_->mean_structure != 0 && estimates_)) continue;
            start_row(d);
            put_name(predictor_, v);
            const bool free = free_parm(p);
            if (free) put_name(parameter_, parm_name(p.index));
            const double effect = signed_effect(eq, t);
            if (estimates_) {
                estimate_ = effect;
                if (statistics_)
                    statistics(free ? ps_->parm_stderr[p.index] : make_missing_underscore());
            } else {
                // A free coefficient goes in as the bare parameter value, not as the signed
                // effect; the sign is applied after standardization.
                standardize(d, v, p, free ? ps_->parm_values[p.index] : effect);
                // A free coefficient written with a minus is standardized as
                // its parameter (the evaluator's standard error follows the
                // parameter) and shown with the sign the model gives it.
                if (free && eq.mark[t] == 1 && !is_missing(estimate_)) {
                    estimate_ = -estimate_;
                    // The first call inside standardize worked from the unnegated estimate, so the
                    // statistics are formed again from the new sign. The standard error itself is
                    // reused unchanged.
                    if (statistics_) statistics(stderr_);
                }
            }
            table_->row();
        }
    }

    // The standardized value of a coefficient; a fixed one is standardized
    // as stored, with its sign.
    void standardize(const NAMEREF& d, const NAMEREF& v, const NAMEREF& p, double effect) {
        double se = make_missing_underscore();
        if (v.index == LINEQS_INTERCEPT) {
            estimate_ = 0.0;
        } else if (ev_ == nullptr) {
            estimate_ = missing_value();
        } else {
            // An index of -1 tells the evaluator that the coefficient is fixed and belongs to no
            // parameter.
            const StandardizedEstimate r = standardize_estimate(
                *ev_, effect, free_parm(p) ? p.index : -1, STD_PATH, d.index, v.index);
            estimate_ = r.value;
            se = r.stderr_;
        }
        if (statistics_) statistics(se);
    }

    // The text cells are reused from row to row. Blanking them keeps the parameter name of an
    // earlier free effect from showing beside a fixed one.
    void start_row(const NAMEREF& d) {
        put_name(variable_, d);
        std::memset(predictor_, ' ', sizeof predictor_);
        std::memset(parameter_, ' ', sizeof parameter_);
    }

    bool estimates_;
    ListSettings st_;
    STDSOLEVAL* ev_;
    bool statistics_ = false;
    int vw_ = 0, rw_ = 0, pw_ = 0;
    // Effects that can have statistics, counted by measure; zero turns the statistics columns off.
    int with_statistics_ = 0;
    std::unique_ptr<ResultsTable> table_;
    int32_t model_number_ = 0;
    char variable_[kListNameStorage];
    char predictor_[kListNameStorage];
    char parameter_[kListNameStorage];
    double estimate_ = 0, stderr_ = 0, t_ = 0, p_ = 0, lower_ = 0, upper_ = 0;
};

}  // namespace

void print_lineqs_effects(MODELREC* model, ResultsPhase phase, STDSOLEVAL* ev) {
    // The set-up phase has no effects list, so the table class only has to tell raw from
    // standardized estimates.
    if (phase == RESULTS_MODEL_SETUP) return;
    const auto* s = static_cast<const LINEQSSPEC*>(model->language_record);
    if (s == nullptr || s->neq <= 0) return;
    EffectsTable(model, s, phase, ev).print();
}

}  // namespace pelox::output
