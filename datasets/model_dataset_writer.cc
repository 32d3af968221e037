// The model data set writer: one block per analysed model that names the
// set, each with its standardized set-up, written row by row.
#include "datasets/model_dataset_writer.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/host/host_bindings.h"
#include "core/output/not_built_note.h"
#include "core/text/text_utils.h"
#include "datasets/model_dataset_format.h"
#include "host/message_numbers.h"
#include "host/missing_values.h"
#include "moment_deriv.h"
#include "proc_options.h"

using namespace pelox::evaluate;
using pelox::core::host_emit_message;
using pelox::core::host_format_integer;
using pelox::core::note_not_built;
using pelox::core::trimmed_length;

namespace pelox::datasets {

namespace {

using LanguageWriter = void (*)(MdlWriter&);

// Ties a language code to the function that writes its block. A language missing from the table is
// not an error here: writer_of returns null for it and write_model_block leaves a note instead of
// rows.
struct WriterEntry {
    int32_t language;
    LanguageWriter write;
};

// The languages whose models this build can write.
// clang-format off
constexpr WriterEntry kWriters[] = {
    {LANG_PATH, write_mdl_path},
    {LANG_RAM, write_mdl_ram},
    {LANG_LINEQS, write_mdl_lineqs},
    {LANG_MSTRUCT, write_mdl_mstruct},
    {LANG_FACTOR, write_mdl_factor},
    {LANG_LISMOD, write_mdl_lismod},
    {LANG_COSAN, write_mdl_cosan},
};
// clang-format on

LanguageWriter writer_of(int32_t language) {
    for (const WriterEntry& e : kWriters)
        if (e.language == language) return e.write;
    return nullptr;
}

// The name goes out as a length and a pointer, and a null name is replaced by an empty string.
void message_with_model(int number, const MODELREC* m) {
    host_emit_message(msg::kCatalogue, number, m->display_name_length,
                      m->display_name != nullptr ? m->display_name : "");
}

// The standardized set-up of a model: 0 when ev can be used (it may still
// report every value missing), else no set-up.  Without memory for the
// standard errors of the standardized values the set-up is tried again
// without them.
bool set_up_standardized(PROCSTATE* ps, MODELREC* m, STDSOLEVAL& ev) {
    ev.n_parameters = ps->parm_count;
    ev.want_variances = true;
    // Standard errors are asked for only when the step has them and has not flagged them as
    // failed. The estimation method is not tested here; has_se covers that when the row is filled.
    ev.want_se = ps->parm_stderr != nullptr && !opt_on(ps->options, procopt::kSeFailed);
    ev.want_effects = false;
    ev.model = m;
    ev.parameter_values = ps->parm_values;
    ev.estimate_cov = ps->parm_covariance;
    int32_t status = evaluate_standardized_solution(nullptr, ev, STD_MODE_SET_UP, nullptr);
    if (status == EVAL_NO_MEMORY && ev.want_se) {
        // What the failed attempt holds is released before the same ev is set up again with less
        // to compute.
        evaluate_standardized_solution(nullptr, ev, STD_MODE_FREE, nullptr);
        ev.want_se = false;
        status = evaluate_standardized_solution(nullptr, ev, STD_MODE_SET_UP, nullptr);
        // The message about missing standard errors is sent only when the second attempt succeeds;
        // if memory runs out again, the message below replaces it.
        if (status == 0) message_with_model(msg::kOutmodelStdWithoutSe, m);
    }
    // Reached by a first attempt that wanted no standard errors as well as by a failed retry. ev
    // is freed here because the caller frees it only after a true result.
    if (status == EVAL_NO_MEMORY) {
        message_with_model(msg::kStdNoMemory, m);
        evaluate_standardized_solution(nullptr, ev, STD_MODE_FREE, nullptr);
        return false;
    }
    // A model that cannot be evaluated at the estimates has its rule S
    // columns missing.
    if (status != 0) ev.set_up_failed = true;
    // True also after a failed evaluation, so the caller still passes ev to the writer and still
    // has to free it.
    return true;
}

// Decides _STDERR_ for the whole block: under ULS and DWLS the column stays missing even if
// parm_stderr is filled.
bool model_has_standard_errors(const PROCSTATE* ps) {
    return ps->parm_stderr != nullptr && ps->method != METHOD_ULS && ps->method != METHOD_DWLS &&
           !opt_on(ps->options, procopt::kSeFailed);
}

void write_model_block(PROCSTATE* ps, OUTDATASET* set, MODELREC* m) {
    const int32_t language = effective_language(m);
    const LanguageWriter write = writer_of(language);
    // Tested before any set-up, so a model that cannot be written costs no evaluation and adds no
    // rows.
    if (write == nullptr || m->language_record == nullptr) {
        note_not_built("OUTMODEL= data set of this model language");
        return;
    }
    // The no-standardizing option counts whether it is set for the procedure or on the model's own
    // statement. COSAN models have a writer but get no standardized set-up, so their rule S rows
    // stay missing.
    const bool standardize =
        !opt_on(ps->options, procopt::kNoStand) &&
        !(m->statement != nullptr && opt_on(m->statement, procopt::kNoStand)) &&
        language != LANG_COSAN && ps->method != METHOD_NONE;
    STDSOLEVAL ev;
    const bool have_std = standardize && set_up_standardized(ps, m, ev);
    MdlWriter w{
        ps, set, step_output_sets(ps), m, have_std ? &ev : nullptr, model_has_standard_errors(ps)};
    // Set once for the block, since begin does not reset it between rows.
    w.cells->number_cell = set->number_variable ? static_cast<double>(m->number) : 0.0;
    w.cells->values[MDLCELL_MATNR] = missing_value();
    write(w);
    // Freed only after the writer returns, because w.std points to ev and each rule S row
    // evaluates through it.
    if (have_std) evaluate_standardized_solution(nullptr, ev, STD_MODE_FREE, nullptr);
}

// Fills the cell with blanks first, so 0 or a negative value leaves it blank; 3 is written as a
// number.
void put_number(char* cell, int value) {
    std::memset(cell, ' ', kOutNameWidth);
    if (value > 0) host_format_integer(value, -kMdlNumberWidth, cell, kOutNameWidth);
}

}  // namespace

const char* mdl_std_rule_name(int rule) {
    switch (rule) {
        case MDLSTD_S:
            return "S";
        case MDLSTD_ONE:
            return "1";
        case MDLSTD_ZERO:
            return "0";
        case MDLSTD_NONE:
            return "none";
        default:
            return "unknown";
    }
}

// Every row starts here because the cells are reused: a name or value not set for this row would
// otherwise carry over from the previous one. The loop relies on the value cells from _ESTIM_ to
// _SDSE_ having consecutive indexes.
void MdlWriter::begin(const char* type) {
    set_text_cell(cells->type, kOutTypeWidth, type);
    set_text_cell(cells->name, kOutNameWidth, "");
    set_text_cell(cells->name2, kOutNameWidth, "");
    set_text_cell(cells->name3, kOutNameWidth, "");
    for (int c = MDLCELL_ESTIM; c <= MDLCELL_SDSE; ++c) cells->values[c] = missing_value();
}

void MdlWriter::type_row(const char* language_name) {
    begin("MDLTYPE");
    set_text_cell(cells->name, kOutNameWidth, language_name);
    append_output_row(set);
}

void MdlWriter::variable_row(const char* type, const NAMEREF& name, int position,
                             const char* role) {
    begin(type);
    set_text_cell(cells->name, kOutNameWidth, name.name, trimmed_length(name.name, name.length));
    put_number(cells->name2, position);
    if (role != nullptr) set_text_cell(cells->name3, kOutNameWidth, role);
    append_output_row(set);
}

void MdlWriter::plain_row(const char* type, const char* name, int name_length, int var1, int var2,
                          double estim) {
    begin(type);
    // Without a name the cell keeps the blanks from begin.
    if (name != nullptr && name_length > 0)
        set_text_cell(cells->name, kOutNameWidth, name, trimmed_length(name, name_length));
    put_number(cells->name2, var1);
    put_number(cells->name3, var2);
    cells->values[MDLCELL_ESTIM] = estim;
    append_output_row(set);
}

// Fills the name and value cells but writes no row; the caller must have called begin and appends
// the row afterwards.
bool MdlWriter::fill_element(const NAMEREF& parm, double fixed, int rule, const MdlStdItem& item,
                             bool negate) {
    if (!parm_entry_in_model(parm)) return false;
    double* v = cells->values;
    // An index outside 0 to parm_count - 1 marks a fixed entry, so the parameter arrays are read
    // only within their bounds.
    const bool free = parm.index >= 0 && parm.index < ps->parm_count;
    if (free) {
        const NAMEREF& name = ps->parm_names[parm.index];
        set_text_cell(cells->name, kOutNameWidth, name.name,
                      trimmed_length(name.name, name.length));
        v[MDLCELL_ESTIM] = ps->parm_values[parm.index];
        v[MDLCELL_STDERR] = has_se ? ps->parm_stderr[parm.index] : missing_value();
    } else {
        // A unit entry without a value counts as 1; with a value of 0.5 it gives 0.5.
        v[MDLCELL_ESTIM] = parm.index == PARM_UNIT && is_missing(fixed) ? 1.0 : fixed;
        v[MDLCELL_STDERR] = missing_value();
        // Fixed values are written as given, so the sign change is dropped for both _ESTIM_ and
        // _SDEST_.
        negate = false;
    }
    v[MDLCELL_SDEST] = v[MDLCELL_SDSE] = missing_value();
    switch (rule) {
        case MDLSTD_ONE:
            v[MDLCELL_SDEST] = 1.0;
            break;
        case MDLSTD_ZERO:
            v[MDLCELL_SDEST] = 0.0;
            break;
        case MDLSTD_S:
            if (std != nullptr && !is_missing(v[MDLCELL_ESTIM])) {
                STDSOLITEM it;
                it.estimate = v[MDLCELL_ESTIM];
                // -1 tells the evaluator that the value belongs to no parameter.
                it.parameter = free ? parm.index : -1;
                it.kind = item.kind;
                it.row = item.row;
                it.column = item.column;
                // Starts as 1 so that _SDSE_ is filled only if the evaluator clears it.
                int32_t no_se = 1;
                evaluate_standardized_solution(&no_se, *std, STD_MODE_STANDARDIZE, &it);
                // The parameter is standardized as it is and the sign applied
                // after, so that its delta-method variance is the parameter's.
                v[MDLCELL_SDEST] =
                    negate && !is_missing(it.std_value) ? -it.std_value : it.std_value;
                const double var = it.std_variance;
                // A missing, infinite or negative variance leaves _SDSE_ missing instead of taking
                // its root; a variance of 0.04 gives 0.2.
                if (has_se && std_se && no_se == 0 && !is_missing(var) && std::isfinite(var) &&
                    !std::isless(var, 0.0))
                    v[MDLCELL_SDSE] = std::sqrt(var);
            }
            break;
        default:
            break;
    }
    // Done last because the evaluator needs the parameter's own sign. With negate, an estimate of
    // 0.8 standardized to 0.6 is written as -0.8 and -0.6, with both standard errors unchanged.
    if (negate && !is_missing(v[MDLCELL_ESTIM])) v[MDLCELL_ESTIM] = -v[MDLCELL_ESTIM];
    return true;
}

bool MdlWriter::element_row(const char* type, const NAMEREF& parm, double fixed,
                            const NAMEREF* var1, const NAMEREF* var2, int rule,
                            const MdlStdItem& item, bool negate) {
    // Checked before begin so that a skipped entry leaves the cells alone; it also means the
    // result of fill_element below can be ignored.
    if (!parm_entry_in_model(parm)) return false;
    begin(type);
    if (var1 != nullptr)
        set_text_cell(cells->name2, kOutNameWidth, var1->name,
                      trimmed_length(var1->name, var1->length));
    if (var2 != nullptr)
        set_text_cell(cells->name3, kOutNameWidth, var2->name,
                      trimmed_length(var2->name, var2->length));
    fill_element(parm, fixed, rule, item, negate);
    append_output_row(set);
    return true;
}

// Works like element_row, but the positions go in as numbers and the sign is never changed.
bool MdlWriter::numbered_row(const char* type, const NAMEREF& parm, double fixed, int var1,
                             int var2, int rule, const MdlStdItem& item) {
    if (!parm_entry_in_model(parm)) return false;
    begin(type);
    put_number(cells->name2, var1);
    put_number(cells->name3, var2);
    fill_element(parm, fixed, rule, item, false);
    append_output_row(set);
    return true;
}

// Entries that are not in the model are skipped by element_row. The default item is never
// evaluated, as the zero rule does not consult it.
void MdlWriter::mean_rows(const char* type, const VARSPEC& list, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        element_row(type, list.parms[i], list.values[i], &list.variables[i], nullptr, MDLSTD_ZERO,
                    MdlStdItem{});
}

int write_model_dataset(PROCSTATE* ps, OUTDATASET* set) {
    // A set that is absent or has already failed is passed over quietly, with the same return
    // value as success.
    if (set == nullptr || set->failed) return 0;
    // Each model once per set; the step has no mixtures, so the model pass
    // is the whole of it.
    std::vector<uint8_t> written(static_cast<size_t>(ps->model_count > 0 ? ps->model_count : 0));
    for (int32_t k = 0; k < ps->model_count; ++k) {
        MODELREC* m = &ps->models[k];
        // A model without groups is kept only if it is linked or a mixture component.
        if (m->group_count <= 0 && !m->linked && !m->mixture_component) continue;
        // Models can name different sets, so this call takes only those whose handle matches this
        // set's name.
        if (written[k] || model_output_handle(ps, *m) != set->named) continue;
        written[k] = 1;
        write_model_block(ps, set, m);
    }
    return 0;
}

}  // namespace pelox::datasets
