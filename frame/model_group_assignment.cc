// Model-to-group assignment under MEANPATTERN= or COVPATTERN=: the only
// group for the only model, and a default model for every unclaimed group.
#include "frame/model_group_assignment.h"

#include <vector>

#include "core/host/host_bindings.h"
#include "core/memory/pool_arena.h"
#include "frame/display_names.h"
#include "frame/proc_option_checks.h"
#include "grouprec.h"
#include "host/message_numbers.h"
#include "modelrec.h"
#include "proc_options.h"

using pelox::core::host_emit_message;
using pelox::core::host_stop_step;
using pelox::core::kPoolModels;
using pelox::core::pool_array;

namespace pelox::frame {

using namespace procopt;

namespace {

constexpr int kSite = 1123;
constexpr int kMaxModelNumber = 9999;

// One block of two ints: the group number followed by the group index.
void give_one_group(MODELREC* m, const GROUPREC& g, int index) {
    auto* block = pool_array<int32_t>(kPoolModels, 2, kSite);
    block[0] = g.number;
    block[1] = index;
    m->group_count = 1;
    m->group_numbers = block;
    m->group_indices = block + 1;
    m->default_groups = 1;
}

bool number_used(const PROCSTATE* ps, int count, int number) {
    for (int i = 0; i < count; ++i) {
        if (ps->models[i].number == number) return true;
    }
    return false;
}

// The n models of MODEL statements: the only model takes the only group,
// and a model of the default language fits groups by default.  Returns the
// count of such default models.
int settle_statement_models(PROCSTATE* ps, int n) {
    STMTNODE* proc = ps->options;
    const bool fiml = ps->method == METHOD_FIML || ps->method == METHOD_LSFIML;
    int default_models = 0;
    for (int k = 0; k < n; ++k) {
        MODELREC* m = &ps->models[k];
        if (m->group_count == 0) {
            if (ps->group_count > 1 || n > 1) continue;
            give_one_group(m, ps->groups[0], 0);
            if (ps->groups[0].number > 0) {
                host_emit_message(msg::kCatalogue, msg::kGroupGetsModel, ps->groups[0].number,
                                  m->number);
            } else {
                host_emit_message(msg::kCatalogue, msg::kOnlyGroupUnnumbered, m->number);
            }
        }
        if (m->language == LANG_DEFAULT) {
            host_emit_message(msg::kCatalogue, msg::kDefaultForGroups, m->number);
            m->default_groups = 1;
            ++default_models;
            const STMTNODE* node = m->statement;
            m->mean_structure = fiml || opt_on(node, kMeanStr) ||
                                        (opt_on(proc, kMeanStr) && !opt_on(node, kNoMeanStr))
                                    ? 1
                                    : 0;
        }
    }
    return default_models;
}

// Per group, whether no model claims it.
std::vector<char> unclaimed_groups(const PROCSTATE* ps) {
    std::vector<char> unclaimed(static_cast<size_t>(ps->group_count), 1);
    for (int g = 0; g < ps->group_count; ++g) {
        for (int k = 0; k < ps->model_count && unclaimed[g]; ++k) {
            const MODELREC& m = ps->models[k];
            for (int i = 0; i < m.group_count; ++i) {
                if (m.group_numbers != nullptr && m.group_numbers[i] == ps->groups[g].number)
                    unclaimed[g] = 0;
            }
        }
    }
    return unclaimed;
}

// A default model for every unclaimed group, numbered as its group when that
// number is free (else not yet numbered).
void add_default_models(PROCSTATE* ps, const std::vector<char>& unclaimed) {
    STMTNODE* proc = ps->options;
    const int first_new = ps->model_count;
    int added = 0;
    for (int g = 0; g < ps->group_count; ++g) {
        if (!unclaimed[g]) continue;
        MODELREC* m = &ps->models[first_new + added];
        *m = MODELREC{};
        m->statement = proc;
        m->language = LANG_DEFAULT;
        m->affix_kind = kNotSet;
        m->referenced_number = kNotSet;
        m->referenced_language = kNotSet;
        m->implicit = 1;
        m->mean_structure = opt_on(proc, kMeanStr) ? 1 : 0;
        m->covariance_analysis = opt_on(proc, kCovariance) ? 1 : 0;
        give_one_group(m, ps->groups[g], g);
        const int number = ps->groups[g].number;
        if (number_used(ps, first_new + added, number)) {
            m->number = kNotSet;
        } else {
            m->number = number;
            if (number > 0)
                host_emit_message(msg::kCatalogue, msg::kGroupGetsModel, number, number);
        }
        ++added;
    }
    ps->model_count += added;
}

// The added models not yet numbered take the smallest free numbers; then
// every numbered one gets its display name.
void number_default_models(PROCSTATE* ps, int first_new) {
    int c = 1;
    for (int k = first_new; k < ps->model_count; ++k) {
        MODELREC* m = &ps->models[k];
        if (m->number != kNotSet) continue;
        while (c <= kMaxModelNumber && number_used(ps, ps->model_count, c)) ++c;
        if (c > kMaxModelNumber) {
            host_emit_message(msg::kCatalogue, msg::kNoFreeNumber);
            ps->rc = RC_MATRIX_ERRORS;
            host_stop_step(RC_MATRIX_ERRORS, 0);
        }
        m->number = c;
        if (m->group_numbers[0] > 0)
            host_emit_message(msg::kCatalogue, msg::kGroupGetsModel, m->group_numbers[0], c);
    }
    for (int k = first_new; k < ps->model_count; ++k) {
        MODELREC* m = &ps->models[k];
        if (m->number != 0) {
            m->display_name =
                make_display_name(msg::kModelName, m->number, kPoolModels, &m->display_name_length);
        }
    }
}

}  // namespace

int assign_groups_to_models(PROCSTATE* ps, int n) {
    const int default_models = settle_statement_models(ps, n);
    const std::vector<char> unclaimed = unclaimed_groups(ps);
    int unclaimed_count = 0;
    for (char u : unclaimed) unclaimed_count += u;
    if (default_models == 0 && unclaimed_count == 0) {
        host_emit_message(msg::kCatalogue, msg::kPatternsDropped);
        opt_set(ps->options, kPatternModels, false);
    }
    const int first_new = ps->model_count;
    add_default_models(ps, unclaimed);
    number_default_models(ps, first_new);
    return 0;
}

}  // namespace pelox::frame
