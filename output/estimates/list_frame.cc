// The frame of the list-form estimate tables.
#include "output/estimates/list_frame.h"

#include <cstring>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/output/results_texts.h"
#include "core/text/text_utils.h"
#include "host/message_numbers.h"
#include "languages/path_language.h"
#include "numeric/normal_dist.h"
#include "output/estimates/estimate_statistics.h"
#include "pelox_codes.h"
#include "proc_options.h"

using pelox::evaluate::STDSOLEVAL;
using pelox::languages::VAR_LAT_ENDO;
using pelox::languages::VAR_LAT_EXO;
using pelox::languages::VAR_OBS_ENDO;
using pelox::languages::VAR_OBS_EXO;
using namespace pelox::core;

namespace pelox::output {

namespace {

constexpr double kDefaultHalfAlpha = 0.025;

double half_alpha(const PROCSTATE* ps) {
    if (ps->options == nullptr || ps->options->values == nullptr) return kDefaultHalfAlpha;
    const double v = ps->options->values[procopt::kSlotAlpha].value.number;
    // An unset slot holds 0 or a missing value: the default then applies.
    if (is_missing(v) || !(v > 0.0 && v < 0.5)) return kDefaultHalfAlpha;
    return v;
}

}  // namespace

ListSettings list_settings(MODELREC* model, ResultsPhase phase, bool standardized_statistics) {
    ListSettings s;
    s.ps = current_procstate();
    s.model = model;
    s.phase = phase;
    // Options on the model's own statement take precedence over those of the procedure, but the
    // failure flag, the limits switch and the alpha value are read from the procedure's options
    // alone.
    const STMTNODE* node = model->statement != nullptr ? model->statement : s.ps->options;
    const bool statistics_phase =
        phase == RESULTS_ESTIMATES || (phase == RESULTS_STANDARDIZED && standardized_statistics);
    // fill_numbers indexes parm_stderr without a test of its own, so this flag must stay false
    // whenever that array is null.
    s.statistics = statistics_phase && s.ps->parm_stderr != nullptr && node != nullptr &&
                   opt_on(node, procopt::kStdErr) && s.ps->options != nullptr &&
                   !opt_on(s.ps->options, procopt::kSeFailed);
    s.limits = s.statistics && s.ps->options != nullptr && opt_on(s.ps->options, procopt::kCi);
    s.print_parm =
        phase == RESULTS_MODEL_SETUP || (node != nullptr && opt_on(node, procopt::kParmName));
    s.ordered = node != nullptr && opt_on(node, procopt::kOrderSpec);
    const double v = half_alpha(s.ps);
    // For v = 0.025 the level is 95 and z is about 1.96. The quantile of a lower tail is negative,
    // hence the minus sign.
    s.level = (1.0 - 2.0 * v) * 100.0;
    s.z = s.statistics ? -pelox::numeric::compute_normal_quantile(v) : missing_value();
    return s;
}

std::string list_table_name(const char* base, ResultsPhase phase) {
    std::string name = base;
    if (phase == RESULTS_MODEL_SETUP) name += "Init";
    if (phase == RESULTS_STANDARDIZED) name += "Std";
    return name;
}

// The cell must have room for kListNameStorage characters; name_width caps longer names at that
// size and gives 0 for a null name.
void put_name(char* cell, const NAMEREF& name) {
    fill_fixed_cell(cell, kListNameStorage, name.name, name_width(name));
}

void put_text(char* cell, const char* text) {
    fill_fixed_cell(cell, kListNameStorage, text, static_cast<int>(std::strlen(text)));
}

int name_width(const NAMEREF& name) {
    if (name.name == nullptr || name.length <= 0) return 0;
    const int n = trimmed_length(name.name, name.length);
    return n < kListNameStorage ? n : kListNameStorage;
}

// The entry's own name is tried before the procedure's list, the same choice that emit makes, so
// the measured width fits the name shown. Fixed values count as 0 because their parameter cell
// stays blank.
int parameter_width(const PROCSTATE* ps, const NAMEREF& parameter) {
    if (parameter.index < 0 || parameter.index >= ps->parm_count) return 0;
    if (parameter.name != nullptr) return name_width(parameter);
    return ps->parm_names != nullptr ? name_width(ps->parm_names[parameter.index]) : 0;
}

// The columns are tied to the addresses of the fields of row_, so a row is written by filling
// those fields and calling emit. Callers add their name columns first, then call close_columns,
// emit each row and end with finish. The evaluator is kept only in the standardized phase.
ListTable::ListTable(const ListSettings& s, const char* base_name, int label, STDSOLEVAL* ev)
    : s_(s),
      table_(s.ps, list_table_name(base_name, s.phase).c_str(),
             host_make_message_text(msg::kCatalogue, label)),
      ev_(s.phase == RESULTS_STANDARDIZED ? ev : nullptr) {
    clear_names();
    row_.model = s.model->number;
    if (row_.model > 0) table_.int_column("Model", &row_.model);
    table_.int_column("SpecType", &row_.spec_type);
    if (ev_ != nullptr) {
        // The evaluator gives standard errors only where the table shows
        // them; it never gives them when its set-up made no room for them.
        saved_want_se_ = ev_->want_se;
        ev_->want_se = saved_want_se_ && s_.statistics;
    }
}

// The same evaluator is passed to several tables in turn; without this reset, a table without
// statistics would leave standard errors switched off for the next ones.
ListTable::~ListTable() {
    if (ev_ != nullptr) ev_->want_se = saved_want_se_;
}

// Namewidth is the larger of the two widths, so a longest name of 2 with a minimum of 4 gives 4.
// The cell itself keeps its full storage size.
void ListTable::name_column(const char* name, char* cell, int longest, int min_namewidth) {
    std::vector<OUTATTR> vars;
    add_template_int(vars, "Namewidth", longest > min_namewidth ? longest : min_namewidth);
    table_.chars_column(name, cell, kListNameStorage, longest, std::move(vars));
}

void ListTable::int_column(const char* name, int32_t* cell) { table_.int_column(name, cell); }

void ListTable::int_column(const char* name, int32_t* cell, const char* format_var,
                           const std::string& format) {
    std::vector<OUTATTR> vars;
    add_template_var(vars, format_var, out_attr_literal(OUTATTR_VALUE, format.c_str()));
    table_.int_column(name, cell, std::move(vars));
}

// The estimate columns come after the name columns, and they must be added before end_columns. The
// template variables are gathered next and handed over by bind, so no row may be emitted before
// this call.
void ListTable::close_columns(int longest_parameter, bool add_foot, bool print_add) {
    add_estimate_columns(&row_.estimate, &row_.stderr_, &row_.t, &row_.p, &row_.lower, &row_.upper,
                         row_.parameter, longest_parameter, s_.print_parm ? 1 : 0, s_.level,
                         s_.statistics ? 0 : 1, s_.limits ? 1 : 0, s_.statistics ? 1 : 0,
                         table_.handle());
    table_.end_columns();
    std::vector<OUTATTR> vars;
    add_template_text(vars, "TitleText", model_title_text(s_.model));
    add_template_text(vars, "clevel",
                      host_make_message_text(msg::kCatalogue, msg::kConfidenceLevelText, s_.level));
    add_template_bool(vars, "AddFoot", add_foot);
    add_template_bool(vars, "PrintAdd", print_add);
    if (s_.statistics && s_.phase == RESULTS_ESTIMATES)
        add_untested_parameter_footnotes(vars, s_.ps);
    table_.bind(std::move(vars));
}

// The row's cells are reused, so a name left from the previous row would show again if the next
// one did not fill that cell.
void ListTable::clear_names() {
    std::memset(row_.var1, ' ', sizeof row_.var1);
    std::memset(row_.var2, ' ', sizeof row_.var2);
    std::memset(row_.parameter, ' ', sizeof row_.parameter);
}

// The estimate is the raw value, the constant 1, a missing value or the evaluator's result, tested
// in that order. The standard error starts as the underscore missing value and keeps it for fixed
// raw values and for unit entries.
void ListTable::fill_numbers(const ListEntry& e) {
    const PROCSTATE* ps = s_.ps;
    const bool free = e.parameter >= 0 && e.parameter < ps->parm_count;
    row_.stderr_ = make_missing_underscore();
    if (s_.phase != RESULTS_STANDARDIZED) {
        row_.estimate = e.raw;
        if (s_.statistics && free) row_.stderr_ = ps->parm_stderr[e.parameter];
    } else if (e.unit_when_standardized) {
        row_.estimate = 1.0;
    } else if (ev_ == nullptr) {
        // No standardized solution was set up for the model.
        row_.estimate = missing_value();
    } else {
        const StandardizedEstimate r = standardize_estimate(*ev_, e.raw, free ? e.parameter : -1,
                                                            e.std_kind, e.std_row, e.std_column);
        row_.estimate = r.value;
        if (s_.statistics) row_.stderr_ = r.stderr_;
    }
    if (s_.statistics) {
        // Only a free parameter in the raw metric passes its index on; fixed values and
        // standardized estimates pass -1.
        const int32_t held = s_.phase != RESULTS_STANDARDIZED && free ? e.parameter : -1;
        const EstimateStatistics st =
            compute_parameter_statistics(ps, held, row_.estimate, row_.stderr_, s_.z, true);
        row_.t = st.t;
        row_.p = st.p;
        row_.lower = st.lower;
        row_.upper = st.upper;
    } else {
        row_.t = row_.p = row_.lower = row_.upper = make_missing_underscore();
    }
}

// The parameter cell is blanked here, so callers need to clear only the variable names. The
// numbers must be filled before table_.row() writes the row.
void ListTable::emit(const ListEntry& e, const NAMEREF& parameter_name) {
    std::memset(row_.parameter, ' ', sizeof row_.parameter);
    if (e.parameter >= 0 && e.parameter < s_.ps->parm_count) {
        const NAMEREF& shown = parameter_name.name != nullptr || s_.ps->parm_names == nullptr
                                   ? parameter_name
                                   : s_.ps->parm_names[e.parameter];
        put_name(row_.parameter, shown);
    }
    fill_numbers(e);
    table_.row();
}

void ListTable::finish() { table_.finish(); }

bool entry_in_model(const NAMEREF& parameter) { return parm_entry_in_model(parameter); }

// A free parameter takes its current value from parm_values, and the value argument is then
// ignored. Otherwise the entry counts as fixed: a unit entry gives 1 and others give the value
// passed in. The standardization fields are left to the caller.
ListEntry raw_entry(const PROCSTATE* ps, const NAMEREF& parameter, double value) {
    ListEntry e;
    if (parameter.index >= 0 && parameter.index < ps->parm_count && ps->parm_values != nullptr) {
        e.parameter = parameter.index;
        e.raw = ps->parm_values[parameter.index];
    } else {
        e.parameter = -1;
        e.raw = parameter.index == PARM_UNIT ? 1.0 : value;
    }
    return e;
}

// The blocks are tested in ascending order, so each test needs only an upper bound. With 2
// observed and 1 latent endogenous and 3 observed exogenous variables, number 2 is latent
// endogenous, 3 to 5 are observed exogenous and 6 is latent exogenous. The range is not checked
// here; path_variable_known does that.
int32_t path_variable_class(const PATHSPEC* s, int32_t v) {
    if (v < s->nobs_endo) return VAR_OBS_ENDO;
    if (v < s->nobs_endo + s->nlat_endo) return VAR_LAT_ENDO;
    if (v < s->nobs_endo + s->nlat_endo + s->nobs_exo) return VAR_OBS_EXO;
    return VAR_LAT_EXO;
}

bool path_exogenous(const PATHSPEC* s, int32_t v) { return v >= s->nobs_endo + s->nlat_endo; }

bool path_variable_known(const PATHSPEC* s, int32_t v) {
    return v >= 0 && v < s->nobs_endo + s->nlat_endo + s->nobs_exo + s->nlat_exo;
}

}  // namespace pelox::output
