// The model builder: checks models against groups and each other, gives
// each model its groups and variables, runs the languages' first phases and
// REFMODEL merges in reference order, and names the generated parameters.
#include "frame/model_builder.h"

#include <cstring>
#include <vector>

#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/memory/pool_arena.h"
#include "core/statements/statement_scope.h"
#include "datasets/datasets_phase.h"
#include "frame/proc_option_checks.h"
#include "grouprec.h"
#include "host/message_numbers.h"
#include "languages/language_ops.h"
#include "languages/latent_reach.h"
#include "languages/model_pool.h"
#include "languages/parameter_names.h"
#include "modelrec.h"
#include "proc_options.h"

using namespace pelox::languages;
using namespace pelox::core;
using namespace pelox::datasets;

namespace pelox::frame {

using namespace procopt;

namespace {

// Turns the step's model and group records into models ready for analysis, with PROCSTATE as the
// shared state. pelmd2 drives the helpers in a fixed order: model numbers are checked first
// because later lookups go by number, then group lists are completed, references are ordered and
// variables are merged from the groups. The language first phases follow, base models before the
// REFMODELs built on them, and the merges walk the same reference order. Many user errors only
// raise the return code and are gathered up to the next check_point; others stop the step at once.
constexpr int kSite = 1121;

const char* name_of(const MODELREC& m) { return m.display_name; }

// For a state that the builder's earlier checks should have ruled out. The return code is stored
// before the stop, and [[noreturn]] relies on host_stop_step not coming back.
[[noreturn]] void internal_error(PROCSTATE* ps) {
    host_emit_message(msg::kCatalogue, msg::kInternalSetupError, 6, "pelmd2");
    ps->rc = RC_INTERNAL;
    host_stop_step(RC_INTERNAL, 0);
}

// Returns the first match in record order, or nullptr. The except argument leaves one model out,
// so a walk along references cannot land on the model it started from.
MODELREC* model_with_number(PROCSTATE* ps, int number, const MODELREC* except) {
    for (int k = 0; k < ps->model_count; ++k) {
        if (&ps->models[k] != except && ps->models[k].number == number) return &ps->models[k];
    }
    return nullptr;
}

// Compares each pair once and stops at the first duplicate instead of gathering errors, because a
// lookup by number would otherwise silently pick the earlier of the two models.
void check_model_numbers(PROCSTATE* ps) {
    for (int i = 0; i < ps->model_count; ++i) {
        for (int j = i + 1; j < ps->model_count; ++j) {
            if (ps->models[i].number == ps->models[j].number) {
                host_emit_message(msg::kCatalogue, msg::kSameModelNumber,
                                  ps->models[i].display_name_length, name_of(ps->models[i]));
                raise_rc(ps, RC_SPECIFICATION);
                host_stop_step(ps->rc, 0);
            }
        }
    }
}

// Position in ps->groups of the group with this number; -1 when there is none, which callers test
// as a negative index.
int group_index(const PROCSTATE* ps, int number) {
    for (int g = 0; g < ps->group_count; ++g) {
        if (ps->groups[g].number == number) return g;
    }
    return -1;
}

// The group list of every model, completed with the groups linked to it.
void complete_group_lists(PROCSTATE* ps) {
    for (int k = 0; k < ps->model_count; ++k) {
        MODELREC* m = &ps->models[k];
        for (int i = 0; i < m->group_count; ++i) {
            const int number = m->group_numbers[i];
            // Only later entries are compared, so in the list 1, 2, 1 the first 1 is reported and
            // the last is not. A number listed three times gives two messages.
            bool repeated = false;
            for (int j = i + 1; j < m->group_count; ++j)
                repeated = repeated || m->group_numbers[j] == number;
            if (repeated) {
                host_emit_message(msg::kCatalogue, msg::kRepeatedGroup, m->display_name_length,
                                  name_of(*m), number);
                raise_rc(ps, RC_SPECIFICATION);
            }
            if (group_index(ps, number) < 0) {
                host_emit_message(msg::kCatalogue, msg::kNoSuchGroup, m->display_name_length,
                                  name_of(*m), number);
                raise_rc(ps, RC_SPECIFICATION);
            }
        }
        // A model without a linked group is still accepted when its statement carries the
        // referenced bit, since it can serve as the base of a REFMODEL without being fitted to
        // data itself.
        if (!m->linked && !stmt_bit(m->statement, kModelByteInModel, kModelReferencedBit)) {
            host_emit_message(msg::kCatalogue, msg::kUnusedModel, m->display_name_length,
                              name_of(*m));
            raise_rc(ps, RC_SPECIFICATION);
        }
        check_point(ps);
        // An unlinked model loses its group list here, so build_variable_lists later leaves it
        // with no variables.
        if (!m->linked) {
            m->group_count = 0;
            continue;
        }
        // A group can also point to the model from its own record. Such groups are appended in
        // group order behind the listed ones, which keep their places.
        std::vector<int32_t> added;
        for (int g = 0; g < ps->group_count; ++g) {
            if (ps->groups[g].model != m) continue;
            bool listed = false;
            for (int i = 0; i < m->group_count; ++i)
                listed = listed || m->group_numbers[i] == ps->groups[g].number;
            if (!listed) added.push_back(g);
        }
        const int total = m->group_count + static_cast<int>(added.size());
        if (!added.empty()) {
            // One block holds both arrays, indices first and numbers second. With one listed and
            // two added groups, total is 3 and the block has six ints: indices in 0 to 2, numbers
            // in 3 to 5.
            auto* block = pool_array<int32_t>(kPoolModels, 2 * total, kSite);
            int32_t* numbers = block + total;
            for (int i = 0; i < m->group_count; ++i) numbers[i] = m->group_numbers[i];
            for (size_t a = 0; a < added.size(); ++a)
                numbers[m->group_count + a] = ps->groups[added[a]].number;
            // The old numbers may go only now that they are copied. From here on group_numbers
            // points into the middle of the block that group_indices starts, so it is no longer a
            // block of its own.
            if (m->group_numbers != nullptr) pmemfrp(kPoolModels, m->group_numbers);
            m->group_indices = block;
            m->group_numbers = numbers;
        } else {
            m->group_indices = pool_array<int32_t>(kPoolModels, total > 0 ? total : 1, kSite);
        }
        m->group_count = total;
        for (int i = 0; i < total; ++i) m->group_indices[i] = group_index(ps, m->group_numbers[i]);
    }
}

// Steps 3 to 5: referenced models, cycles and the order of the merges.
void order_references(PROCSTATE* ps) {
    ps->refmodel_count = 0;
    for (int k = 0; k < ps->model_count; ++k) {
        MODELREC* m = &ps->models[k];
        if (m->language != LANG_REFMODEL) continue;
        ps->refmodel_count += 1;
        if (m->referenced_number == m->number) {
            host_emit_message(msg::kCatalogue, msg::kReferencesItself, m->display_name_length,
                              name_of(*m));
            raise_rc(ps, RC_SPECIFICATION);
            continue;
        }
        // A self-reference was turned away above, so no model has to be excluded from this search.
        m->referenced_model = model_with_number(ps, m->referenced_number, nullptr);
        if (m->referenced_model == nullptr) {
            host_emit_message(msg::kCatalogue, msg::kNoReferencedModel, m->display_name_length,
                              name_of(*m), m->referenced_number);
            raise_rc(ps, RC_SPECIFICATION);
        }
    }
    check_point(ps);
    for (int k = 0; k < ps->model_count; ++k) {
        MODELREC* m = &ps->models[k];
        if (m->language != LANG_REFMODEL) continue;
        int number = m->referenced_number;
        // Assumes a cycle until the chain reaches a model that is not a REFMODEL. With 1
        // referencing 2 and 2 referencing 1, the walk from 1 meets its own number after one step
        // and leaves with cycle still true. A model that merely leads into a cycle never meets its
        // own number; it uses up model_count steps and is reported too.
        bool cycle = true;
        for (int steps = 0; steps < ps->model_count; ++steps) {
            const MODELREC* r = model_with_number(ps, number, m);
            if (r == nullptr || r->language != LANG_REFMODEL) {
                cycle = false;
                break;
            }
            number = r->referenced_number;
            if (number == m->number) break;
        }
        if (cycle) {
            host_emit_message(msg::kCatalogue, msg::kRefmodelCycle, m->display_name_length,
                              name_of(*m));
            raise_rc(ps, RC_SPECIFICATION);
        }
    }
    check_point(ps);
    if (ps->refmodel_count == 0) return;
    ps->reference_order = pool_array<int32_t>(kPoolStepLists, ps->refmodel_count, kSite);
    int ordered = 0;
    // Orders the REFMODELs so that each comes after the one it references. If record 0 references
    // record 1, itself a REFMODEL of an ordinary model, the first pass can place only record 1 and
    // the second places record 0, giving the order 1, 0.
    for (int pass = 0; ordered < ps->refmodel_count; ++pass) {
        // Without cycles each pass places at least one model, so running past this bound means the
        // records are inconsistent; the test keeps the loop from spinning forever.
        if (pass > ps->refmodel_count) internal_error(ps);
        for (int k = 0; k < ps->model_count; ++k) {
            MODELREC* m = &ps->models[k];
            // A set referenced_language doubles as the mark that a model is already placed, so it
            // must be kNotSet for every REFMODEL on entry.
            if (m->language != LANG_REFMODEL || m->referenced_language != kNotSet) continue;
            MODELREC* r = m->referenced_model;
            if (r->language == LANG_REFMODEL && r->referenced_language == kNotSet) continue;
            // The language is passed down the chain, so a REFMODEL of a REFMODEL gets the language
            // of the model at the far end.
            m->referenced_language =
                r->language == LANG_REFMODEL ? r->referenced_language : r->language;
            ps->reference_order[ordered++] = k;
        }
    }
}

}  // namespace

// Looks each group variable up in the current list, collects the missing ones and builds a longer
// list only if there are some. With three names in the list and a group of four, two of them new,
// the result has five entries and 2 is returned. When nothing is missing, *out is left untouched
// and the current list stays valid.
int32_t merge_group_variables(NAMEREF** out, NAMEREF* current, int32_t length,
                              const GROUPREC* group) {
    const bool var_given = group->var_derived == 0;
    std::vector<int> missing;
    for (int i = 0; i < group->nvar; ++i) {
        const NAMEREF& v = group->var_list[i];
        int at = 0;
        if (find_name_in_list(v.name, v.length, current, length, &at)) {
            // A name given by a VAR list overrides the mark left by a group whose variables were
            // derived. This changes the current list even when 0 is returned.
            if (var_given) current[at].index = -2;
        } else {
            missing.push_back(i);
        }
    }
    if (missing.empty()) return 0;
    const int total = length + static_cast<int>(missing.size());
    auto* list = pool_array<NAMEREF>(kPoolModels, total, kSite);
    if (length > 0) std::memcpy(list, current, static_cast<size_t>(length) * sizeof(NAMEREF));
    for (size_t a = 0; a < missing.size(); ++a) {
        const NAMEREF& v = group->var_list[missing[a]];
        // The index field carries a mark for now: -2 for a given variable, -4 or -1 for a derived
        // one. pelmd2 later turns any remaining -4 or -1 into kStateDeleted, while -2 is left
        // alone.
        list[length + a] = NAMEREF{v.name, v.length, var_given ? -2 : (v.index < 0 ? -4 : -1)};
    }
    // The caller's old list is gone after this, so it must go on with *out; build_variable_lists
    // does so by passing the same pointer for both.
    if (current != nullptr) pmemfrp(kPoolModels, current);
    *out = list;
    return static_cast<int32_t>(missing.size());
}

namespace {

// Variables appear in the order in which the model's groups first bring them, so the order of the
// group list decides the order of the variables.
void build_variable_lists(PROCSTATE* ps) {
    for (int k = 0; k < ps->model_count; ++k) {
        MODELREC* m = &ps->models[k];
        NAMEREF* list = nullptr;
        int32_t length = 0;
        for (int i = 0; i < m->group_count; ++i) {
            const int g = m->group_indices[i];
            if (g < 0) continue;
            length += merge_group_variables(&list, list, length, &ps->groups[g]);
        }
        m->variables = list;
        m->variable_count = length;
    }
}

// An INMODEL= data set without a usable model: the model is analysed as a
// saturated MSTRUCT model.
void inmodel_to_mstruct(MODELREC* m) {
    // The data set and both of its bits are cleared together, so that the statement no longer
    // presents itself as having an INMODEL= data set.
    STMTNODE* node = m->statement;
    node->values[procopt::kSlotInModel].value.dataset = nullptr;
    node->values[procopt::kSlotInModel].given = 0;
    stmt_set_bit(node, kModelByteDataSets, kModelInModelFromProc, false);
    stmt_set_bit(node, kModelByteInModel, kModelInModelBit, false);
    host_emit_message(msg::kCatalogue,
                      opt_on(node, kMeanStr) ? msg::kMstructMeans : msg::kMstructNoMeans,
                      m->display_name_length, name_of(*m));
    m->language = LANG_MSTRUCT;
}

// The model's language record from its INMODEL= data set; returns the
// language it is then built with.
int32_t read_inmodel(PROCSTATE* ps, MODELREC* m) {
    // One reader serves two passes: a check that classifies the data set, then the read proper
    // with a code chosen by language. Its variable list has to be closed on each way out, hence
    // the close calls before the stops.
    MDLREADER reader;
    reader.data_set = static_cast<HOSTDS*>(m->statement->values[kSlotInModel].value.dataset);
    const int checked = read_model_dataset(ps, &reader, m, MDLREAD_CHECK);
    auto close = [&]() {
        if (reader.variables != nullptr) host_close_var_list(reader.variables);
    };
    if (checked == MDLCHECK_NO_MODEL) {
        close();
        inmodel_to_mstruct(m);
        return LANG_MSTRUCT;
    }
    stmt_set_bit(m->statement, kModelByteInModel, kModelInModelBit, true);
    if (checked != MDLCHECK_READY) {
        close();
        stop_with(ps, RC_MODEL_DATA);
    }
    // Goes by m->language as it stands after the check pass, not by the language that
    // run_first_phase was called with.
    const MdlReadCode code = mdl_read_code_of_language(m->language);
    if (!model_reader_built(m->language)) {
        close();
        // The readers of these languages come with the languages themselves.
        host_emit_message(msg::kCatalogue, msg::kInModelUnavailable, m->display_name_length,
                          name_of(*m));
        stop_with(ps, RC_SPECIFICATION);
    }
    const int read = read_model_dataset(ps, &reader, m, code);
    close();
    if (read == MDLREAD_SPECIFICATION_ERROR) stop_with(ps, RC_SPECIFICATION);
    if (read != 0) stop_with(ps, RC_MODEL_DATA);
    return m->language;
}

// The language is an argument because a REFMODEL is built with the language it references while
// its own m->language stays LANG_REFMODEL. A language without a first phase is passed over.
void run_first_phase(PROCSTATE* ps, MODELREC* m, int32_t language) {
    if (language == LANG_INMODEL) language = read_inmodel(ps, m);
    const LanguageOps* ops = language_ops(language);
    if (ops != nullptr && ops->first_phase != nullptr) ops->first_phase(m);
}

// An equality pattern is dropped only when default models cover some of the groups but not all.
// With three groups, two of them under default models, s is 2 and the pattern goes; with s at 3 or
// 0 it stays.
void settle_equality_patterns(PROCSTATE* ps) {
    STMTNODE* proc = ps->options;
    const bool eqmean = opt_on(proc, kMeanPatEqMeanVec);
    const bool eqcov = opt_on(proc, kCovPatEqCovMat);
    if (!eqmean && !eqcov) return;
    int s = 0;
    for (int k = 0; k < ps->model_count; ++k) {
        if (ps->models[k].default_groups) s += ps->models[k].group_count;
    }
    if (ps->group_count < 2 || s <= 0 || s >= ps->group_count) return;
    if (eqcov) {
        host_emit_message(msg::kCatalogue,
                          eqmean ? msg::kEqCovMatDroppedBoth : msg::kEqCovMatDropped);
        opt_set(proc, kCovPatEqCovMat, false);
    } else {
        host_emit_message(msg::kCatalogue, msg::kEqMeanVecDropped);
        opt_set(proc, kMeanPatEqMeanVec, false);
    }
}

// The member arrays go before the table that holds their pointers. Resetting pointer and count
// makes a second call return at once.
void release_rename_table(MODELREC* m) {
    if (m->rename_count == 0 || m->rename_table == nullptr) return;
    pmemfrp(kPoolModels, m->rename_table->old_names);
    pmemfrp(kPoolModels, m->rename_table->new_names);
    pmemfrp(kPoolModels, m->rename_table->values);
    pmemfrp(kPoolModels, m->rename_table);
    m->rename_table = nullptr;
    m->rename_count = 0;
}

void settle_parmname(PROCSTATE* ps) {
    STMTNODE* proc = ps->options;
    for (int k = 0; k < ps->model_count; ++k) {
        MODELREC* m = &ps->models[k];
        STMTNODE* node = m->statement;
        // A model whose statement is the PROC node itself has no options of its own, so only a
        // separate MODEL statement can decide for itself here.
        if (node != proc && (opt_on(node, kParmName) || opt_on(node, kNoParmName))) continue;
        const LanguageOps* ops = language_ops(effective_language(m));
        const bool on_request = ops != nullptr && ops->parmname_on_request != nullptr &&
                                m->language_record != nullptr && ops->parmname_on_request(m);
        // Languages that name parameters on request need PARMNAME on the PROC statement; for the
        // others it is on unless NOPARMNAME was given there.
        if (on_request ? opt_on(proc, kParmName) : !opt_on(proc, kNoParmName))
            opt_set(node, kParmName, true);
    }
}

}  // namespace

void pelmd2(PROCSTATE* ps) {
    check_model_numbers(ps);
    complete_group_lists(ps);
    order_references(ps);
    build_variable_lists(ps);

    // Models that are not REFMODELs go first, so that the base of each reference chain is built
    // before anything that depends on it.
    for (int k = 0; k < ps->model_count; ++k) {
        MODELREC* m = &ps->models[k];
        if (m->language != LANG_REFMODEL) run_first_phase(ps, m, m->language);
    }
    for (int i = 0; i < ps->refmodel_count; ++i) {
        MODELREC* m = &ps->models[ps->reference_order[i]];
        // The language copied by order_references may be out of date, since reading an INMODEL=
        // data set can change it, for instance to LANG_MSTRUCT when no usable model is found.
        // Reference order ensures that the referenced model has been refreshed already.
        if (m->referenced_language == LANG_INMODEL) {
            const MODELREC* r = m->referenced_model;
            m->referenced_language =
                r->language == LANG_REFMODEL ? r->referenced_language : r->language;
        }
        run_first_phase(ps, m, m->referenced_language);
    }
    name_automatic_parameters();

    const bool fiml = ps->method == METHOD_FIML || ps->method == METHOD_LSFIML;
    for (int i = 0; i < ps->refmodel_count; ++i) {
        MODELREC* m = &ps->models[ps->reference_order[i]];
        STMTNODE* node = m->statement;
        // The mean structure is settled before the merge and in reference order, so it can travel
        // along a chain: once a model has taken it over, a REFMODEL of that model finds it on its
        // statement. FIML sets it regardless of NOMEANSTR.
        if (fiml || (opt_on(m->referenced_model->statement, kMeanStr) && m->covariance_analysis &&
                     !opt_on(node, kNoMeanStr))) {
            opt_set(node, kMeanStr, true);
        }
        const LanguageOps* ops = language_ops(m->referenced_language);
        if (ops != nullptr && ops->merge != nullptr) ops->merge(m);
        // The rename table is released only after the merge, the last step here that is handed the
        // model with its table.
        release_rename_table(m);
    }
    require_one_meaning_in_every_group(ps);

    settle_equality_patterns(ps);
    name_default_parameters();
    for (int k = 0; k < ps->model_count; ++k) {
        MODELREC* m = &ps->models[k];
        for (int i = 0; i < m->variable_count; ++i) {
            // Runs after first phases and merges, so only variables that still carry the mark of a
            // derived variable are taken out.
            if (m->variables[i].index == -4 || m->variables[i].index == -1)
                m->variables[i].index = kStateDeleted;
        }
    }
    for (int k = 0; k < ps->model_count; ++k) {
        MODELREC* m = &ps->models[k];
        const LanguageOps* ops = language_ops(effective_language(m));
        if (m->linked && ops != nullptr && ops->sort_variable_lists != nullptr &&
            m->language_record != nullptr) {
            ops->sort_variable_lists(m);
        }
    }
    settle_parmname(ps);
}

}  // namespace pelox::frame
