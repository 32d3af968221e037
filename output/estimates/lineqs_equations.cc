// The equations table of a LINEQS model (LINEQSEqInit, LINEQSEq,
// LINEQSEqStd): one row per equation written out as the user wrote it, the
// j-th shown entry of every equation in the group of columns of slot j, so
// that equations of different lengths line up slot by slot.
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/output/results_table.h"
#include "core/output/results_texts.h"
#include "core/text/text_utils.h"
#include "host/message_numbers.h"
#include "languages/lineqs_language.h"
#include "output/estimates/estimate_statistics.h"
#include "output/estimates/lineqs_tables.h"
#include "output/estimates/lineqs_terms.h"
#include "output/estimates/list_frame.h"
#include "proc_options.h"

using pelox::evaluate::STD_PATH;
using pelox::evaluate::STDSOLEVAL;
using pelox::languages::LINEQS_INTERCEPT;
using namespace pelox::core;

namespace pelox::output {

namespace {

// Writes each equation of the model as one wide table row. It first collects the entries each
// equation shows, and the longest collection sets the number of slots. Measuring then fixes the
// widths per slot, after which the text buffers and number cells are allocated and their addresses
// given to the table's columns. Each equation in row order refills those same buffers, leaving
// slots past its own end empty. In the standardized phase the evaluator's want_se switch is
// narrowed for the rows and restored afterwards.
constexpr int kInterceptWidth = 9;  // "Intercept"
// Room for a number of six characters and its two parentheses: 6 + 2 = 8.
constexpr int kInitialWidthCap = 8;
constexpr int kMissingInitialWidth = 3;  // "(.)"
constexpr int kFlagWidth = 4;
constexpr int kLimitWidth = 10;
constexpr int kLimitOption = 3;
constexpr int kInitialFormatWidth = 6;
constexpr int kBestDecimals = 99;

// One shown entry of an equation: its default intercept, or a term.
struct Shown {
    // When set, the entry is the default intercept and term is -1, which must not be used to index
    // the equation's arrays.
    bool intercept;
    int term;
};

// The numbers of one slot of the row.
struct SlotCells {
    double estimate, stderr_, t, p, lower, upper;
    // 1 when the p value is below alpha_, 0 when it is not, and -1 when there is no p value.
    int32_t flag;
};

// A number in the best form that fits width characters, without blanks.
std::string best_text(double value, int width) { return real_text(value, width, kBestDecimals); }

class EquationsTable : LineqsTerms {
  public:
    EquationsTable(MODELREC* m, const LINEQSSPEC* s, ResultsPhase phase, STDSOLEVAL* ev)
        : LineqsTerms(m, s), phase_(phase), st_(list_settings(m, phase, true)), ev_(ev) {
        // Turns the confidence level in percent into the limit for the p value: a level of 95
        // gives (100 - 95) / 100 = 0.05.
        alpha_ = (100.0 - st_.level) / 100.0;
    }

    void print() {
        // The order of these steps is fixed: measuring needs the collected entries and slots_, the
        // column definitions need the measured widths, and rows can be written only once the cells
        // exist.
        collect_entries();
        measure();
        define_columns();
        bind();
        // ev_ is stored whatever the phase, so the phase is tested here as well as the pointer
        // before the record is touched.
        const bool want = phase_ == RESULTS_STANDARDIZED && ev_ != nullptr;
        const bool saved = want ? ev_->want_se : false;
        // Turns standard errors off when the table has no columns for them, but does not turn them
        // on against the caller's wish. The saved value goes back after the last row.
        if (want) ev_->want_se = saved && st_.statistics;
        for (int k : lineqs_row_order(s_, st_.ordered)) emit_row(k);
        if (want) ev_->want_se = saved;
        table_->finish();
    }

  private:
    bool standardized() const { return phase_ == RESULTS_STANDARDIZED; }

    void collect_entries() {
        shown_.assign(static_cast<size_t>(s_->neq), {});
        for (int k = 0; k < s_->neq; ++k) {
            const LINEQSEQ& eq = s_->equations[k];
            std::vector<Shown>& out = shown_[static_cast<size_t>(k)];
            // The default intercept goes in first and so takes slot 1. The standardized table
            // shows it only for an equation without terms, which would otherwise have nothing on
            // its right side.
            if (has_default_intercept(k) && (!standardized() || eq.nterm == 0))
                out.push_back(Shown{true, -1});
            for (int t = 0; t < eq.nterm; ++t) {
                const NAMEREF& p = eq.parm[t];
                // A coefficient that is neither free nor fixed takes no slot, so the entries after
                // it move up.
                if (!free_parm(p) && !fixed_parm(p)) continue;
                if (eq.var[t].index == LINEQS_INTERCEPT) {
                    if (m_->mean_structure == 0) continue;
                    // An intercept term beside other terms is left out once standardized. An
                    // equation with an intercept, one predictor and an error fills three slots as
                    // raw estimates under a mean structure, but two here.
                    if (standardized() && eq.nterm > 1) continue;
                }
                out.push_back(Shown{false, t});
            }
            // The equation with the most entries sets the slot count for the whole table.
            slots_ = std::max(slots_, static_cast<int>(out.size()));
        }
    }

    // The fixed value as the equation prints it: after slot 1 the minus
    // sign stands in the sign column and the magnitude in the value.
    static double fixed_shown(const LINEQSEQ& eq, int t, int slot) {
        // The slot counts from 0. A fixed -0.5 in the first slot stays -0.5 with a blank sign
        // column; in a later slot it becomes 0.5 behind a minus sign. emit_term picks the sign by
        // the same rule, and the two must agree or the minus is lost or shown twice.
        const double v = fixed_value(eq, t);
        return slot > 0 && eq.mark[t] == 1 ? -v : v;
    }

    void measure() {
        const size_t n = static_cast<size_t>(slots_);
        // Widths start at 1, so a slot without a parameter name still gets a column of valid
        // width.
        pw_.assign(n, 1);
        rw_.assign(n, 1);
        iw_.assign(n, 1);
        fw_.assign(n, 1);
        for (int k = 0; k < s_->neq; ++k) {
            vw_ = std::max(vw_, name_width(s_->dependents[k]));
            const LINEQSEQ& eq = s_->equations[k];
            const std::vector<Shown>& shown = shown_[static_cast<size_t>(k)];
            for (size_t j = 0; j < shown.size(); ++j) {
                if (shown[j].intercept) {
                    pw_[j] = std::max(pw_[j], name_width(parm_name(intercept_parm(k).index)));
                    rw_[j] = std::max(rw_[j], kInterceptWidth);
                    if (phase_ == RESULTS_MODEL_SETUP)
                        iw_[j] = std::max(iw_[j], kMissingInitialWidth);
                    // A flag column stays at width 1 unless some equation can have statistics in
                    // that slot.
                    if (st_.statistics && phase_ == RESULTS_ESTIMATES) fw_[j] = kFlagWidth;
                    continue;
                }
                const int t = shown[j].term;
                const NAMEREF& p = eq.parm[t];
                rw_[j] = std::max(rw_[j], name_width(eq.var[t]));
                if (free_parm(p)) pw_[j] = std::max(pw_[j], name_width(parm_name(p.index)));
                if (phase_ == RESULTS_MODEL_SETUP)
                    iw_[j] = std::max(iw_[j], initial_width(eq, t, static_cast<int>(j)));
                if (st_.statistics) {
                    if (phase_ == RESULTS_ESTIMATES && free_parm(p)) fw_[j] = kFlagWidth;
                    // Standardized fixed coefficients can have statistics too, so this test does
                    // not ask for a free parameter; only error terms and intercepts are left out.
                    if (standardized() && !is_error(eq.var[t]) &&
                        eq.var[t].index != LINEQS_INTERCEPT)
                        fw_[j] = kFlagWidth;
                }
            }
        }
        // The largest width over the slots becomes the stride of the flat text buffers, while each
        // column is shown at its own slot's width.
        for (size_t j = 0; j < n; ++j) {
            pl_ = std::max(pl_, pw_[j]);
            rl_ = std::max(rl_, rw_[j]);
            iw_max_ = std::max(iw_max_, iw_[j]);
        }
        vw_ = std::max(vw_, 1);
    }

    // The initial-value text: the value in its best form within six
    // characters, in parentheses for a free parameter; "(.)" when missing.
    std::string initial_text(const LINEQSEQ& eq, int t, int slot) const {
        // A free parameter is printed without its minus sign, which stands in the sign column.
        const NAMEREF& p = eq.parm[t];
        const bool free = free_parm(p);
        const double v = free ? ps_->parm_values[p.index] : fixed_shown(eq, t, slot);
        if (is_missing(v)) return "(.)";
        const std::string text = best_text(v, kInitialFormatWidth);
        return free ? "(" + text + ")" : text;
    }
    int initial_width(const LINEQSEQ& eq, int t, int slot) const {
        const int n = static_cast<int>(initial_text(eq, t, slot).size());
        // Measured from the very text that emit_term writes later, so that width and content
        // cannot drift apart.
        return std::min(n, kInitialWidthCap);
    }

    void define_columns() {
        const size_t n = static_cast<size_t>(slots_);
        // These buffers must not be resized after this point, because the columns defined below
        // hold addresses inside them. Slot j starts at j times the stride: with pl_ = 8, the third
        // slot's parameter name begins at offset 16.
        variable_.assign(static_cast<size_t>(vw_), ' ');
        sign_.assign(n, ' ');
        parameter_.assign(n * static_cast<size_t>(pl_), ' ');
        predictor_.assign(n * static_cast<size_t>(rl_), ' ');
        initial_.assign(n * static_cast<size_t>(iw_max_), ' ');
        asterisk_.assign(n, ' ');
        cells_.assign(n, SlotCells{});

        table_ = std::make_unique<ResultsTable>(
            ps_, table_name().c_str(),
            host_make_message_text(msg::kCatalogue, msg::kEquationsLabel));
        model_number_ = m_->number;
        if (model_number_ > 0) table_->int_column("Model", &model_number_);
        std::vector<OUTATTR> vars;
        add_template_int(vars, "Namewidth", std::max(vw_, 5));
        table_->chars_column("Variable", variable_.data(), vw_, vw_, std::move(vars));
        table_->chars_column("Equals", &equals_, 1, 1);
        for (size_t j = 0; j < n; ++j) define_slot(j);
        table_->end_columns();
    }

    std::string table_name() const {
        switch (phase_) {
            case RESULTS_MODEL_SETUP:
                return "LINEQSEqInit";
            case RESULTS_STANDARDIZED:
                return "LINEQSEqStd";
            default:
                return "LINEQSEq";
        }
    }

    // One column of slot j, named by its prefix and the slot number, shown
    // through the template column of the prefix.
    std::vector<OUTATTR> slot_attrs(int32_t type, const char* prefix, size_t j) {
        // Numbers the columns from 1 although j counts from 0, so the first slot's estimate column
        // is Estimate1.
        names_.push_back(std::string(prefix) + std::to_string(j + 1));
        return {out_attr_int(OUTATTR_COLUMN_TYPE, type),
                out_attr_literal(OUTATTR_NAME, names_.back().c_str()),
                out_attr_literal(OUTATTR_TEMPLATE, prefix)};
    }
    void chars(const char* prefix, size_t j, char* cell, int width,
               std::vector<OUTATTR> vars = {}) {
        std::vector<OUTATTR> a = slot_attrs(OUTTYPE_CHARS, prefix, j);
        a.insert(a.end(), vars.begin(), vars.end());
        a.push_back(out_attr_int(OUTATTR_DISPLAY_WIDTH, width));
        a.push_back(out_attr_int(OUTATTR_WIDTH, width));
        table_->column(std::move(a), cell);
    }
    void number(const char* prefix, size_t j, double* cell) {
        table_->column(slot_attrs(OUTTYPE_DOUBLE, prefix, j), cell);
    }
    void limit(const char* prefix, const char* shown, size_t j, int label, double* cell) {
        std::vector<OUTATTR> a = slot_attrs(OUTTYPE_DOUBLE, prefix, j);
        // The limits, as in every estimates table, only when CI asks for them.
        add_template_bool(a, shown, st_.limits);
        a.push_back(out_attr_text(OUTATTR_LABEL,
                                  host_make_message_text(msg::kCatalogue, label, st_.level)));
        a.push_back(out_attr_int(OUTATTR_WIDTH, kLimitWidth));
        a.push_back(out_attr_int(OUTATTR_OPTION_337, kLimitOption));
        table_->column(std::move(a), cell);
    }

    // The order of the calls is the order of the columns in a slot: sign, parameter, value,
    // statistics and last the predictor, so that the row reads as an equation. The statistics
    // columns exist only under st_.statistics, and the initial values and asterisks only in the
    // set-up phase.
    void define_slot(size_t j) {
        SlotCells& c = cells_[j];
        const bool init = phase_ == RESULTS_MODEL_SETUP;
        chars("Sign", j, &sign_[j], 1);
        std::vector<OUTATTR> pvars;
        add_template_int(pvars, "width", pw_[j]);
        chars("Parameter", j, &parameter_[j * static_cast<size_t>(pl_)], pw_[j], std::move(pvars));
        if (init) chars("InitEst", j, &initial_[j * static_cast<size_t>(iw_max_)], iw_[j]);
        number("Estimate", j, &c.estimate);
        if (st_.statistics) {
            std::vector<OUTATTR> a = slot_attrs(OUTTYPE_INT, "SignFlag", j);
            a.push_back(out_attr_text(
                OUTATTR_LABEL,
                host_make_message_text(msg::kCatalogue, msg::kSignFlagLabel, st_.level)));
            add_template_int(a, "width", fw_[j]);
            // A slot whose flag width stayed at 1 has no flag to show and gets no extra space.
            add_template_int(a, "space", fw_[j] != 1 ? 1 : 0);
            // The flag restates the p value against the limits' level: a
            // column of codes, shown beside the limits only.
            add_template_bool(a, "PrintFlag", st_.limits);
            table_->column(std::move(a), &c.flag);
            number("StdErr", j, &c.stderr_);
            number("tValue", j, &c.t);
            number("Probt", j, &c.p);
            limit("LowerCL", "PrintLCL", j, msg::kLowerLimitLabel, &c.lower);
            limit("UpperCL", "PrintUCL", j, msg::kUpperLimitLabel, &c.upper);
        }
        if (init) chars("Asterisk", j, &asterisk_[j], 1);
        std::vector<OUTATTR> rvars;
        add_template_int(rvars, "width", rw_[j]);
        chars("Predictor", j, &predictor_[j * static_cast<size_t>(rl_)], rw_[j], std::move(rvars));
    }

    void bind() {
        std::vector<OUTATTR> vars;
        add_template_text(vars, "TitleText", model_title_text(m_));
        add_template_text(
            vars, "clevel",
            host_make_message_text(msg::kCatalogue, msg::kConfidenceLevelText, st_.level));
        // Options come from the model's own statement if it has one, otherwise from the
        // procedure's options.
        const STMTNODE* node = m_->statement != nullptr ? m_->statement : ps_->options;
        const bool init = phase_ == RESULTS_MODEL_SETUP;
        add_template_bool(vars, "printflag", st_.statistics && !init);
        add_template_bool(vars, "printvar", true);
        add_template_bool(vars, "printvarlab", false);
        // The estimate columns are defined in the set-up phase too, but hidden there because the
        // initial-value text takes their place.
        add_template_bool(vars, "printval", !init);
        // Parameter names appear in the set-up phase only, and only on request. The name cells are
        // filled in every phase all the same.
        add_template_bool(vars, "printparm",
                          init && node != nullptr && opt_on(node, procopt::kParmName));
        add_template_bool(vars, "printparmlab", false);
        add_template_bool(vars, "printpred", true);
        add_template_bool(vars, "printpredlab", false);
        add_template_int(vars, "estspace", st_.statistics ? 0 : 1);
        if (st_.statistics && phase_ == RESULTS_ESTIMATES)
            add_untested_parameter_footnotes(vars, ps_);
        table_->bind(std::move(vars));
    }

    // The statistics of a cell; `parameter` is the raw estimate's parameter
    // (-1 for a derived or standardized value).
    void set_statistics(SlotCells& c, double se, int32_t parameter = -1) {
        // c.estimate must already hold its final value, since the statistics are computed from it.
        c.stderr_ = se;
        const EstimateStatistics s =
            compute_parameter_statistics(ps_, parameter, c.estimate, se, st_.z, true);
        c.t = s.t;
        c.p = s.p;
        c.lower = s.lower;
        c.upper = s.upper;
        // The comparison is strict: at a level of 95, a p value of 0.03 gives 1 and one of 0.20
        // gives 0, while a missing p value gives -1 instead of passing as not significant.
        c.flag = is_missing(c.p) ? -1 : (c.p < alpha_ ? 1 : 0);
    }
    // Overwrites every statistic of the cell, so nothing from the equation printed before remains
    // in it. The estimate is left to the caller.
    void no_statistics(SlotCells& c) {
        c.stderr_ = c.t = c.p = c.lower = c.upper = make_missing_underscore();
        c.flag = -1;
    }

    void put_parameter(size_t j, int32_t index) {
        const NAMEREF n = parm_name(index);
        const int w = name_width(n);
        char* cell = &parameter_[j * static_cast<size_t>(pl_)];
        // Right-aligned in the slot's width.
        const int at = std::max(pw_[j] - w, 0);
        std::memcpy(cell + at, n.name, static_cast<size_t>(std::min(w, pl_ - at)));
    }
    void put_predictor(size_t j, const char* text, int n) {
        // Copies without a terminator; the blanks that emit_row put in the buffer fill the rest of
        // the width.
        std::memcpy(&predictor_[j * static_cast<size_t>(rl_)], text,
                    static_cast<size_t>(std::min(n, rl_)));
    }
    void put_initial(size_t j, const std::string& text) {
        std::memcpy(&initial_[j * static_cast<size_t>(iw_max_)], text.data(),
                    std::min(text.size(), static_cast<size_t>(iw_max_)));
    }

    void emit_intercept(int k, size_t j) {
        SlotCells& c = cells_[j];
        const NAMEREF& p = intercept_parm(k);
        const bool free = free_parm(p);
        // Standardized, the intercept is 0; otherwise it is the parameter's value, or missing when
        // the intercept has no free parameter.
        c.estimate = standardized() ? 0.0 : (free ? ps_->parm_values[p.index] : missing_value());
        if (st_.statistics) {
            if (phase_ == RESULTS_ESTIMATES && free)
                set_statistics(c, ps_->parm_stderr[p.index], p.index);
            else
                no_statistics(c);
        }
        if (phase_ == RESULTS_MODEL_SETUP) {
            // In the set-up phase the default intercept is marked like a free parameter and always
            // shown without an initial value, whatever the parameter array holds.
            asterisk_[j] = '*';
            put_initial(j, "(.)");
        }
        if (free) put_parameter(j, p.index);
        put_predictor(j, "Intercept", kInterceptWidth);
    }

    void emit_term(int k, int t, size_t j) {
        const LINEQSEQ& eq = s_->equations[k];
        const NAMEREF& p = eq.parm[t];
        const NAMEREF& v = eq.var[t];
        SlotCells& c = cells_[j];
        const bool free = free_parm(p);
        const int slot = static_cast<int>(j);
        // A later slot always gets a plus or minus to join it to the entry before. The first slot
        // gets a sign only for a free parameter entered with a minus: its value is printed
        // unsigned, whereas a fixed value there still has its own sign.
        if (eq.mark[t] == 1 && (free || slot > 0))
            sign_[j] = '-';
        else if (slot > 0)
            sign_[j] = '+';
        const double raw = free ? ps_->parm_values[p.index] : fixed_shown(eq, t, slot);
        if (!standardized()) {
            c.estimate = raw;
            if (phase_ == RESULTS_MODEL_SETUP) {
                if (free) asterisk_[j] = '*';
                put_initial(j, initial_text(eq, t, slot));
            } else if (st_.statistics) {
                // A fixed coefficient has no sampling error, so it gets the underscore missing
                // values in place of statistics.
                if (free)
                    set_statistics(c, ps_->parm_stderr[p.index], p.index);
                else
                    no_statistics(c);
            }
        } else {
            standardize(k, t, raw, c);
        }
        if (free) put_parameter(j, p.index);
        put_predictor(j, v.name, name_width(v));
    }

    void standardize(int k, int t, double raw, SlotCells& c) {
        const LINEQSEQ& eq = s_->equations[k];
        const NAMEREF& v = eq.var[t];
        double se = make_missing_underscore();
        if (v.index == LINEQS_INTERCEPT) {
            c.estimate = 0.0;
        } else if (is_error(v)) {
            // An error term's standardized coefficient is set directly, without asking the
            // evaluator.
            c.estimate = 1.0;
        } else if (ev_ == nullptr) {
            c.estimate = missing_value();
        } else {
            // Takes the value without the minus shown in the sign column and does not negate the
            // result, unlike the effects list, which has no sign column and must put the sign into
            // the number.
            const StandardizedEstimate r =
                standardize_estimate(*ev_, raw, free_parm(eq.parm[t]) ? eq.parm[t].index : -1,
                                     STD_PATH, s_->dependents[k].index, v.index);
            c.estimate = r.value;
            se = r.stderr_;
        }
        if (!st_.statistics) return;
        // Intercepts and error terms are 0 and 1 by definition.
        if (v.index == LINEQS_INTERCEPT || is_error(v))
            no_statistics(c);
        else
            set_statistics(c, se);
    }

    void emit_row(int k) {
        // All rows share these buffers, and the put methods write only the characters they need,
        // so without the blanking the tail of a longer name would show through in the next row.
        std::fill(variable_.begin(), variable_.end(), ' ');
        std::fill(sign_.begin(), sign_.end(), ' ');
        std::fill(parameter_.begin(), parameter_.end(), ' ');
        std::fill(predictor_.begin(), predictor_.end(), ' ');
        std::fill(initial_.begin(), initial_.end(), ' ');
        std::fill(asterisk_.begin(), asterisk_.end(), ' ');
        const NAMEREF& d = s_->dependents[k];
        std::memcpy(variable_.data(), d.name, static_cast<size_t>(std::min(name_width(d), vw_)));
        equals_ = '=';
        const std::vector<Shown>& shown = shown_[static_cast<size_t>(k)];
        for (size_t j = 0; j < static_cast<size_t>(slots_); ++j) {
            SlotCells& c = cells_[j];
            // With four slots, an equation of two entries leaves slots 3 and 4 with blank text and
            // underscore missing numbers, which also replace the values of the previous row.
            if (j >= shown.size()) {
                c.estimate = make_missing_underscore();
                if (st_.statistics) no_statistics(c);
                continue;
            }
            if (shown[j].intercept)
                emit_intercept(k, j);
            else
                emit_term(k, shown[j].term, j);
        }
        table_->row();
    }

    int phase_;
    ListSettings st_;
    STDSOLEVAL* ev_;
    double alpha_ = 0.05;
    // Entries to show, first by equation in the model's own numbering and then by slot; the row
    // order does not affect the indexing.
    std::vector<std::vector<Shown>> shown_;
    int slots_ = 0;
    std::vector<int> pw_, rw_, iw_, fw_;
    // vw_ is the width of the dependent variable's column; the other three are the strides of the
    // slot buffers, not display widths.
    int vw_ = 0, pl_ = 1, rl_ = 1, iw_max_ = 1;
    std::unique_ptr<ResultsTable> table_;
    int32_t model_number_ = 0;
    std::vector<char> variable_, sign_, parameter_, predictor_, initial_, asterisk_;
    char equals_ = '=';
    std::vector<SlotCells> cells_;
    // Each attribute is built from a pointer to the name's characters. A deque leaves its elements
    // where they are when it grows at the end, whereas a vector could move the strings and leave
    // earlier pointers dangling.
    std::deque<std::string> names_;  // column names stay in place
};

}  // namespace

// Serves all phases, set-up included, unlike the effects list. A model without a language record
// or without equations prints nothing.
void print_lineqs_equations(MODELREC* model, ResultsPhase phase, STDSOLEVAL* ev) {
    const auto* s = static_cast<const LINEQSSPEC*>(model->language_record);
    if (s == nullptr || s->neq <= 0) return;
    EquationsTable(model, s, phase, ev).print();
}

}  // namespace pelox::output
