// Groups and their data sets: links to models, data-set options, the
// variables of the input data set and the weight-matrix checks.
#include "frame/group_data_sets.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/memory/pool_arena.h"
#include "core/text/text_utils.h"
#include "data/matrix_layout.h"
#include "frame/constraint_statements.h"
#include "frame/group_statements.h"
#include "frame/proc_option_checks.h"
#include "host/data_records.h"
#include "host/message_numbers.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::frame {

using namespace procopt;

namespace {

// Prepares every group before the model builder runs: it finds the one model that fits the group,
// fills in the group's data sets and options, and reads the names, labels and kinds of its input
// variables. open_group_data_sets runs the steps in a fixed order: reading needs the data set that
// linking may inherit from the PROC statement, the weight checks need the raw-data flag that
// reading sets, and role settling needs the variable lists. Results pass from step to step in
// GROUPREC and its statement node. A linking error returns to the caller through ps->rc, while
// errors found in the later steps here stop the step.
constexpr int kSite = 1144;
constexpr int kTypeWidth = 8;
constexpr int kPositionGroupStart = hostdata::kPositionGroupStart;

// Each name is blank-padded to the eight bytes of ds_type, because read_data_set_type compares
// with memcmp: COV without its five blanks would not match.
constexpr const char* kMatrixTypes[] = {"SYMATRIX", "CORR    ", "COV     ", "UCORR   ", "UCOV    ",
                                        "SSCP    ", "FACTOR  ", "ACE     ", "EST     "};

bool is_fiml(const PROCSTATE* ps) {
    return ps->method == METHOD_FIML || ps->method == METHOD_LSFIML;
}
bool is_robust(const PROCSTATE* ps) { return opt_robust(ps->options); }
bool weight_method(int m) {
    return m == METHOD_DWLS || m == METHOD_LSDWLS || m == METHOD_WLS || m == METHOD_LSWLS;
}

// Null means that the slot was not given, so callers test the pointer alone; a pointer left in a
// slot that is not given is ignored.
void* data_set_of(const STMTNODE* n, int slot) {
    return n->values[slot].given ? n->values[slot].value.dataset : nullptr;
}
// Keeps pointer and flag in step: a null ds also clears the flag, so inheriting from a statement
// without the data set leaves the slot not given.
void set_data_set(STMTNODE* n, int slot, void* ds) {
    n->values[slot].value.dataset = ds;
    n->values[slot].given = ds != nullptr ? 1 : 0;
}

// The step ends with ps->rc as raise_rc leaves it, not with the argument itself. Callers rely on
// this never returning: the code after a call assumes that the check passed.
[[noreturn]] void stop(PROCSTATE* ps, int rc) {
    raise_rc(ps, rc);
    host_stop_step(ps->rc, 0);
}

bool lists_group(const MODELREC& m, int number) {
    for (int i = 0; i < m.group_count; ++i) {
        if (m.group_numbers != nullptr && m.group_numbers[i] == number) return true;
    }
    return false;
}

// The model numbers "1, 2 and 3", for a message that names the models.
std::string model_number_list(const std::vector<int>& numbers) {
    std::string text;
    for (size_t i = 0; i < numbers.size(); ++i) {
        // The separator depends on the position: for 1, 2 and 3 a comma goes before 2 and "and"
        // before 3. Two numbers get only the "and", and a single number stands alone.
        if (i > 0) text += i + 1 == numbers.size() ? " and " : ", ";
        text += std::to_string(numbers[i]);
    }
    return text;
}

// The model of every group.  Returns false when the step must end.
bool link_groups(PROCSTATE* ps) {
    for (int gi = 0; gi < ps->group_count; ++gi) {
        GROUPREC* g = &ps->groups[gi];
        g->model_linked = 1;
        std::vector<int> fitting;  // the numbers of the models linked to the group
        for (int k = 0; k < ps->model_count; ++k) {
            // All matches are gathered, not just the first, so that the message below can name
            // every model. g->model is then left at the last match, but with two or more matches
            // the group is refused anyway.
            if (!lists_group(ps->models[k], g->number)) continue;
            g->model = &ps->models[k];
            ps->models[k].linked = 1;
            fitting.push_back(ps->models[k].number);
        }
        if (fitting.empty()) {
            // A model that another model's REFMODEL names lends it its
            // specification; without GROUPS= it fits no group itself.
            for (int k = 0; k < ps->model_count; ++k) {
                MODELREC& m = ps->models[k];
                // Only a model without a GROUPS= list that no other model refers to can be linked
                // by default. If two such models exist, both become candidates, and a group that
                // no model lists gets the two-models error.
                if (m.group_count != 0 ||
                    stmt_bit(m.statement, kModelByteInModel, kModelReferencedBit))
                    continue;
                g->model = &m;
                m.linked = 1;
                fitting.push_back(m.number);
                // The default link is noted only when group and model both have a positive number,
                // as the message identifies them by number.
                if (g->number > 0 && m.number > 0)
                    host_emit_message(msg::kCatalogue, msg::kDefaultLink, g->number, 5, "Model",
                                      m.number);
            }
        }
        if (fitting.empty()) {
            if (g->number != 0)
                host_emit_message(msg::kCatalogue, msg::kNoModel, g->number);
            else
                host_emit_message(msg::kCatalogue, msg::kNoModelDefault);
            raise_rc(ps, RC_SPECIFICATION);
        } else if (fitting.size() >= 2) {
            const std::string models = model_number_list(fitting);
            const int length = static_cast<int>(models.size());
            if (g->number != 0)
                host_emit_message(msg::kCatalogue, msg::kTwoModels, g->number, length,
                                  models.c_str());
            else
                host_emit_message(msg::kCatalogue, msg::kTwoModelsDefault, length, models.c_str());
            raise_rc(ps, RC_SPECIFICATION);
        }
        // The check comes before the settling because settle_group_options reads g->model, which a
        // group without a fitting model does not have. It also ends the loop, so later groups stay
        // unlinked.
        if (ps->rc > 999) return false;
        settle_group_options(ps, g);
    }
    return true;
}

}  // namespace

// One linked group: data sets and inherited options.
void settle_group_options(PROCSTATE* ps, GROUPREC* g) {
    STMTNODE* node = g->node;
    STMTNODE* proc = ps->options;
    // The inherited bits start cleared, as each is set below only on the branch that inherits.
    // check_weight_data_sets later reads two of them to choose between one common message and one
    // for each group.
    stmt_set_bit(
        node, kGroupByteInherited,
        kGroupOutWgtInherited | kGroupInWgtInherited | kGroupOutStatInherited | kGroupDataInherited,
        false);
    const bool numbered = g->number != 0;
    // A data set named on the group itself takes precedence. The inherited bit is set even if the
    // PROC statement has no data set either; the slot then stays not given, and
    // read_data_set_variables stops the step.
    if (data_set_of(node, kSlotData) == nullptr && numbered) {
        set_data_set(node, kSlotData, data_set_of(proc, kSlotData));
        stmt_set_bit(node, kGroupByteInherited, kGroupDataInherited, true);
    }
    void* ds = nullptr;
    // The call that looks up the output data set comes last in the condition, so it is made only
    // for a numbered group without its own data set, and ds is used only when the call succeeds.
    if (data_set_of(node, kSlotOutStat) == nullptr && numbered &&
        get_output_dataset(ps, OutfilesSet::statistics, g->number, &ds)) {
        set_data_set(node, kSlotOutStat, ds);
        stmt_set_bit(node, kGroupByteInherited, kGroupOutStatInherited, true);
    }
    // Unlike the other three slots, this one is filled for group number 0 as well, but without the
    // inherited bit, so check_weight_data_sets reports it under the group's title.
    if (data_set_of(node, kSlotInWgt) == nullptr && data_set_of(proc, kSlotInWgt) != nullptr) {
        set_data_set(node, kSlotInWgt, data_set_of(proc, kSlotInWgt));
        if (numbered) stmt_set_bit(node, kGroupByteInherited, kGroupInWgtInherited, true);
    }
    if (data_set_of(node, kSlotOutWgt) == nullptr && numbered &&
        get_output_dataset(ps, OutfilesSet::weight, g->number, &ds)) {
        set_data_set(node, kSlotOutWgt, ds);
        stmt_set_bit(node, kGroupByteInherited, kGroupOutWgtInherited, true);
    }
    // Taken after the inheritance above, so an inherited weight data set counts like the group's
    // own. Without one there is no matrix to invert, and kInWgtInv is switched off.
    const bool inwgt = data_set_of(node, kSlotInWgt) != nullptr;
    stmt_set_bit(node, kGroupByteData, kGroupInWgtBit, inwgt);
    if (!inwgt) opt_set(node, kInWgtInv, false);
    // A value that was not given becomes missing while its flag stays 0, so code that reads only
    // the number can still tell that nothing was set.
    if (!node->values[kSlotNobs].given) node->values[kSlotNobs].value.number = missing_value();
    if (!node->values[kSlotEdf].given) node->values[kSlotEdf].value.number = missing_value();
    // The option tests below follow this call so that they see the node as the inheritance leaves
    // it.
    inherit_group_options(ps, g, g->model);
    if (opt_on(node, kKurtosis)) opt_set(node, kSimple, true);
    if (inwgt) {
        // Only the number is overwritten here; the slot's given flag keeps its state and so does
        // not show that the value no longer applies.
        node->values[kSlotWpenalty].value.number = missing_value();
        if (opt_on(node, kInWgtInv)) node->values[kSlotWridge].value.number = missing_value();
    }
    const double asycov = proc->values[kSlotAsycov].value.number;
    // A missing value, a NaN, or a size of 1e9 or more counts as 0, which keeps the cast to int in
    // range. The cast cuts the fraction: 2.7 gives 2 and -1.5 gives -1.
    const int asy =
        is_missing(asycov) || !std::isless(std::fabs(asycov), 1e9) ? 0 : static_cast<int>(asycov);
    const bool wants = opt_on(node, kResidual) || opt_on(node, kPlotResidual) ||
                       data_set_of(node, kSlotOutStat) != nullptr;
    const bool wls = ps->method == METHOD_WLS || ps->method == METHOD_LSWLS;
    // Example: under WLS with residuals requested and no covariance analysis, an asy of 2 gives
    // false and an asy of 0 gives true. In extra_matrix a 0 then stands for wanted and kNotSet for
    // not wanted, and the node bit says the same.
    const bool extra = wants && wls && (g->model->covariance_analysis || (asy != 1 && asy != 2));
    g->extra_matrix = extra ? 0 : kNotSet;
    stmt_set_bit(node, kGroupByteData, kGroupExtraMatrixBit, extra);
}

namespace {

// The OBSERVED rows of a matrix data set mark its numeric
// variables as observed (value 1) or not (kind 11); the last row decides.
void read_observed_rows(GROUPREC* g, HOSTDS* ds) {
    const int n = g->nds_vars;
    int32_t task = -1;
    auto* values = pool_array_or_null<double>(TASKMEM, n, kSite, &task);
    // Without memory for the values, the kinds stay as read_variable_names set them; a task id
    // obtained before the failure is still released.
    if (values == nullptr) {
        if (task != -1) pmemfre(TASKMEM, &task);
        return;
    }
    VARLIST* list = nullptr;
    if (host_open_var_list(ds, n, &list) == 0 && list != nullptr) {
        int type_number = 0;
        host_find_variable(ds, "_TYPE_", 6, &type_number, 0);
        int type_index = -1;
        // host_find_variable gives a variable number, but ds_var_info goes by position, so the
        // number is turned into a position before the kind is tested. Without a character _TYPE_
        // no row can be recognised, and all kinds stay as they are.
        for (int i = 0; i < n; ++i) {
            if (g->ds_vars[i].index == type_number) type_index = i;
        }
        if (type_number > 0 && type_index >= 0 &&
            g->ds_var_info[type_index].kind == GVAR_CHARACTER) {
            char type[kTypeWidth];
            host_bind_variable(list, type_number, 0, type, kTypeWidth, 8, 0, 0);
            for (int i = 0; i < n; ++i) {
                // Character variables stay unbound. Their cells in values are never used, because
                // the kind test in the read loop skips them.
                if (g->ds_var_info[i].kind == GVAR_NUMERIC) {
                    host_bind_variable(list, g->ds_vars[i].index, 0, &values[i], 8, 8, 0, 0);
                }
            }
            host_end_var_binding(list);
            host_position_data_set(ds, kPositionGroupStart);
            DSREADREQ request{};
            request.data_set = ds;
            request.code = kReadRequestNext;
            request.flags = kReadRequestFlag;
            for (;;) {
                // Blanked before each read, so that no text of the previous row can remain and
                // pass for the type of this one.
                std::memset(type, ' ', sizeof type);
                const int rc = host_read_next_observation(&request);
                if (rc != 0 || request.check != 0)
                    host_handle_read_status(&request, rc, hostdata::kStatusReading);
                if (request.current == nullptr) break;
                host_fetch_variables(list, nullptr);
                if (compare_names(type, kTypeWidth, "OBSERVED", 8) != 0) continue;
                for (int i = 0; i < n; ++i) {
                    int32_t& kind = g->ds_var_info[i].kind;
                    // GVAR_NOT_OBSERVED is let through so that a later OBSERVED row can turn the
                    // variable back: a row with 0 followed by one with 1 leaves it numeric.
                    if (kind != GVAR_NUMERIC && kind != GVAR_NOT_OBSERVED) continue;
                    // Only exactly 1 counts as observed; a missing value, 0 or 0.5 makes the
                    // variable not observed.
                    kind = !is_missing(values[i]) && values[i] == 1.0 ? GVAR_NUMERIC
                                                                      : GVAR_NOT_OBSERVED;
                }
            }
        }
        host_close_var_list(list);
    }
    pmemfre(TASKMEM, &task);
}

// A group that reads the data set of an earlier group takes its type and
// variables; the earlier group's roles do not carry over.
void copy_data_set_variables(GROUPREC* g, const GROUPREC* earlier) {
    std::memcpy(g->ds_type, earlier->ds_type, kTypeWidth);
    g->raw_data = earlier->raw_data;
    g->nds_vars = earlier->nds_vars;
    g->node->values[kGroupSlotDataInfo] = earlier->node->values[kGroupSlotDataInfo];
    const int n = g->nds_vars;
    // The group needs arrays of its own because settle_group_roles flips index signs, drops
    // MISSVAR names and frees the arrays group by group. The copied name and label pointers still
    // lead into the earlier group's buffers, which must therefore outlive the lists of both
    // groups.
    PoolArena groups(kPoolGroups, kSite);
    g->ds_vars = groups.take<NAMEREF>(n);
    g->ds_var_info = groups.take<GROUPVARINFO>(n);
    std::memcpy(g->ds_vars, earlier->ds_vars, static_cast<size_t>(n) * sizeof(NAMEREF));
    std::memcpy(g->ds_var_info, earlier->ds_var_info,
                static_cast<size_t>(n) * sizeof(GROUPVARINFO));
    // A negative index marks a variable that a role has taken; clearing the sign gives back the
    // plain variable number.
    for (int i = 0; i < n; ++i) {
        if (g->ds_vars[i].index < 0) g->ds_vars[i].index = -g->ds_vars[i].index;
    }
}

// The data set's TYPE= (raw data unless it is a matrix type) and its count
// of variables; a data set without variables, or a matrix data set under
// FIML or a robust method, stops the step.
void read_data_set_type(PROCSTATE* ps, GROUPREC* g, HOSTDS* ds) {
    std::memset(g->ds_type, ' ', kTypeWidth);
    host_access_data_set_attribute(ds, hostdata::kAttrType, g->ds_type);
    upcase_text(g->ds_type, kTypeWidth);
    g->raw_data = 1;
    // A type that is not in the table, a blank one included, keeps raw_data at 1.
    for (const char* t : kMatrixTypes) {
        if (std::memcmp(g->ds_type, t, kTypeWidth) == 0) g->raw_data = 0;
    }
    OPTSLOT& info = g->node->values[kGroupSlotDataInfo];
    // read_variable_names takes the variable numbers from the extra pointer of this same slot, so
    // this function has to run first.
    host_get_data_set_info(ds, 3, &info);
    g->nds_vars = info.value.count;
    if (g->nds_vars <= 0) {
        host_emit_message(msg::kCatalogue, msg::kNoVariables, g->title_len, g->title);
        stop(ps, RC_MODEL_DATA);
    }
    // FIML works on the single observations, which a matrix data set no longer holds; the robust
    // methods below are refused for the same kind of input.
    if (!g->raw_data && is_fiml(ps)) {
        host_emit_message(msg::kCatalogue, msg::kMatrixFiml, g->title_len, g->title);
        stop(ps, RC_MODEL_DATA);
    }
    if (!g->raw_data && is_robust(ps)) {
        host_emit_message(msg::kCatalogue, msg::kMatrixRobust, g->title_len, g->title);
        stop(ps, RC_MODEL_DATA);
    }
}

// The names, labels and kinds of the data set's variables, the names and
// labels copied into one buffer each.
void read_variable_names(GROUPREC* g, HOSTDS* ds) {
    const int n = g->nds_vars;
    const auto* numbers = static_cast<const int32_t*>(g->node->values[kGroupSlotDataInfo].extra);
    PoolArena groups(kPoolGroups, kSite);
    g->ds_vars = groups.take<NAMEREF>(n);
    g->ds_var_info = groups.take<GROUPVARINFO>(n);
    VARINFO vi{};
    int64_t name_bytes = 0, label_bytes = 0;
    // The first pass only adds up lengths, so that one allocation holds all names and another all
    // labels. Names X1 and AGE need 5 bytes, and AGE then starts at offset 2. Both passes must see
    // the same lengths, or the copies would run past the buffers.
    for (int i = 0; i < n; ++i) {
        host_get_variable_info(ds, numbers[i], &vi);
        name_bytes += vi.name_length;
        label_bytes += vi.label != nullptr ? vi.label_length : 0;
    }
    // No names or no labels take nothing: the buffer is null.
    g->name_buffer = groups.take<char>(name_bytes);
    g->label_buffer = groups.take<char>(label_bytes);
    char* names = g->name_buffer;
    char* labels = g->label_buffer;
    for (int i = 0; i < n; ++i) {
        host_get_variable_info(ds, numbers[i], &vi);
        NAMEREF& e = g->ds_vars[i];
        // The name stays null unless it has bytes to copy. The copied text gets no terminator, so
        // readers have to go by the length.
        e = NAMEREF{nullptr, vi.name_length, numbers[i]};
        if (vi.name_length > 0) {
            std::memcpy(names, vi.name, static_cast<size_t>(vi.name_length));
            e.name = names;
            names += vi.name_length;
        }
        GROUPVARINFO& in = g->ds_var_info[i];
        in = GROUPVARINFO{nullptr, 0, vi.type == kVarCharacter ? GVAR_CHARACTER : GVAR_NUMERIC};
        if (vi.label != nullptr && vi.label_length > 0) {
            std::memcpy(labels, vi.label, static_cast<size_t>(vi.label_length));
            in.label = labels;
            in.label_length = vi.label_length;
            labels += vi.label_length;
        }
    }
}

// The variables of each group's input data set.
void read_data_set_variables(PROCSTATE* ps) {
    for (int gi = 0; gi < ps->group_count; ++gi) {
        GROUPREC* g = &ps->groups[gi];
        auto* ds = static_cast<HOSTDS*>(data_set_of(g->node, kSlotData));
        if (ds == nullptr) {
            host_emit_message(msg::kCatalogue, msg::kNoDataSet, g->title_len, g->title);
            stop(ps, RC_MODEL_DATA);
        }
        const GROUPREC* earlier = nullptr;
        // Data sets are compared by handle, not by name. The earlier group's kinds already reflect
        // its OBSERVED rows, so a copy spares reading those rows again.
        for (int e = 0; e < gi && earlier == nullptr; ++e) {
            if (data_set_of(ps->groups[e].node, kSlotData) == ds) earlier = &ps->groups[e];
        }
        if (earlier != nullptr) {
            copy_data_set_variables(g, earlier);
            continue;
        }
        read_data_set_type(ps, g, ds);
        read_variable_names(g, ds);
        host_close_data_set(ds);
        if (ps->by_count > 0)
            host_next_by_group(static_cast<HOSTDS*>(data_set_of(ps->options, kSlotData)),
                               ps->options->values);
        // OBSERVED rows are looked for only in matrix data sets. Raw data goes to
        // raw_data_is_no_matrix instead, and a false result stops the step.
        if (!g->raw_data)
            read_observed_rows(g, ds);
        else if (!data::raw_data_is_no_matrix(ds, g->ds_type))
            stop(ps, RC_MODEL_DATA);
    }
}

// Weight data sets against the method.
void check_weight_data_sets(PROCSTATE* ps) {
    // These stay true only if the inherited bit is set in every group, so a single group with its
    // own data set, or with none, makes the flag false.
    bool all_inwgt = true, all_outwgt = true;
    for (int gi = 0; gi < ps->group_count; ++gi) {
        all_inwgt =
            all_inwgt && stmt_bit(ps->groups[gi].node, kGroupByteInherited, kGroupInWgtInherited);
        all_outwgt =
            all_outwgt && stmt_bit(ps->groups[gi].node, kGroupByteInherited, kGroupOutWgtInherited);
    }
    bool inwgt_once = false, outwgt_once = false;
    for (int gi = 0; gi < ps->group_count; ++gi) {
        GROUPREC* g = &ps->groups[gi];
        STMTNODE* node = g->node;
        if (weight_method(ps->method)) {
            // The weight matrix of these methods is estimated from raw observations. A matrix data
            // set has none, so the weights must then come from an input weight data set.
            if (!g->raw_data && data_set_of(node, kSlotInWgt) == nullptr) {
                host_emit_message(msg::kCatalogue, msg::kMatrixNeedsInWgt, g->title_len, g->title);
                stop(ps, RC_SPECIFICATION);
            }
            continue;
        }
        // GLS and LSGLS may have either weight data set without a message; the checks below are
        // for the remaining methods.
        if (ps->method == METHOD_GLS || ps->method == METHOD_LSGLS) continue;
        struct Check {
            int slot;
            uint8_t bit;
            bool all;
            bool* once;
            int message;
        } checks[] = {
            {kSlotInWgt, kGroupInWgtInherited, all_inwgt, &inwgt_once, msg::kInWgtUnused},
            {kSlotOutWgt, kGroupOutWgtInherited, all_outwgt, &outwgt_once, msg::kOutWgtUnused}};
        for (const Check& c : checks) {
            if (data_set_of(node, c.slot) == nullptr) continue;
            // If all three of three groups inherit the data set, one message without a title comes
            // out. If group 2 names its own, c.all is false and each of the three gets a message
            // with its title.
            if (stmt_bit(node, kGroupByteInherited, c.bit) && c.all) {
                if (!*c.once)
                    host_emit_message(msg::kCatalogue, c.message, 0,
                                      static_cast<const char*>(nullptr));
                *c.once = true;
            } else {
                host_emit_message(msg::kCatalogue, c.message, g->title_len, g->title);
            }
        }
    }
}

}  // namespace

void open_group_data_sets(PROCSTATE* ps) {
    // The inner loop starts at i + 1, so each pair is compared once and no group with itself. Two
    // groups numbered 0 clash like any others.
    for (int i = 0; i < ps->group_count; ++i) {
        for (int j = i + 1; j < ps->group_count; ++j) {
            if (ps->groups[i].number == ps->groups[j].number) {
                host_emit_message(msg::kCatalogue, msg::kSameGroupNumber, ps->groups[i].title_len,
                                  ps->groups[i].title);
                stop(ps, RC_SPECIFICATION);
            }
        }
    }
    // The return code is left for the caller to act on. The steps below would otherwise meet
    // groups whose model and data sets were never settled.
    if (!link_groups(ps)) return;
    read_data_set_variables(ps);
    check_weight_data_sets(ps);
    settle_group_roles(ps);
}

}  // namespace pelox::frame
