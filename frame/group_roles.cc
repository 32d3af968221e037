// Variable roles of the groups: MISSVAR, BY, PARTIAL, FREQ, WEIGHT and VAR
// variables matched to the input data set, role conflicts, and after the
// model builder the trimmed VAR lists, variable numbers and model maps.
#include <cstring>

#include "core/data/text_cause.h"
#include "core/host/host_bindings.h"
#include "core/memory/pool_arena.h"
#include "core/statements/statement_scope.h"
#include "core/text/name_index.h"
#include "core/text/text_utils.h"
#include "frame/group_data_sets.h"
#include "frame/proc_option_checks.h"
#include "host/data_records.h"
#include "host/message_numbers.h"
#include "languages/language_ops.h"
#include "languages/latent_reach.h"
#include "pelox_codes.h"
#include "proc_options.h"

using pelox::languages::language_ops;
using pelox::languages::LanguageOps;
using pelox::languages::report_role_variable_named;
using namespace pelox::core;

namespace pelox::frame {

using namespace procopt;

namespace {

// Gives the variables of each group their roles, in two stages on either side of the model
// builder. settle_group_roles matches the role lists to the data set's variables, derives a VAR
// list where none was given, and then frees ds_vars and ds_var_info. check_group_variable_lists
// trims the derived lists to the model, checks overlaps and kinds, and builds the number arrays
// and the model map. During the first stage the sign of an index in ds_vars is shared state:
// negative means taken. Many errors only raise ps->rc, and the step stops at the next checkpoint,
// so that one run can report several.
constexpr int kSite = 1145;

[[noreturn]] void stop(PROCSTATE* ps, int rc) {
    raise_rc(ps, rc);
    host_stop_step(ps->rc, 0);
}

// ds_vars keeps a taken variable under its negated number, so code that needs the number itself
// drops the sign.
int abs32(int32_t v) { return v < 0 ? -v : v; }

HOSTDS* group_data_set(const GROUPREC* g) {
    const OPTSLOT& data = g->node->values[kSlotData];
    return data.given ? static_cast<HOSTDS*>(data.value.dataset) : nullptr;
}

// After the error about a character variable: the cell of the file that
// made the column character, when its cells decided its type.
void note_text_cause(const GROUPREC* g, const char* name, int length) {
    // The qualified name reaches the core function of the same name, which takes a data set where
    // this one takes a group.
    pelox::core::note_text_cause(group_data_set(g), name, length);
}

// Carries the group through the void pointer of a language's callback. It lives on the stack of
// report_character_latent_names, so it is valid only until implicit_latent_lists returns.
struct LatentNameCheck {
    PROCSTATE* ps;
    const GROUPREC* g;
    HOSTDS* ds;
};

// A language calls this back with a list of names, which may be null. The context must be a
// LatentNameCheck, as the cast cannot verify it. The code is raised without stopping, so that the
// remaining names are reported too.
void report_character_names(const NAMEREF* list, int32_t count, void* context) {
    const auto& c = *static_cast<const LatentNameCheck*>(context);
    for (int i = 0; i < count && list != nullptr; ++i) {
        const NAMEREF& v = list[i];
        if (v.name == nullptr || character_variable(c.ds, v.name, v.length) == 0) continue;
        host_emit_message(msg::kCatalogue, msg::kLatentIsCharacter, c.g->title_len, c.g->title,
                          v.length, v.name);
        note_text_cause(c.g, v.name, v.length);
        raise_rc(c.ps, RC_MODEL_DATA);
    }
}

// A language such as PATH takes every name that is not an analysis variable
// for a latent variable.  A character variable of the input data set named
// in the model would so be analyzed silently as a latent factor: each such
// name is reported, and the return code raised.
void report_character_latent_names(PROCSTATE* ps, const GROUPREC* g) {
    const MODELREC* m = g->model;
    if (m == nullptr || m->language_record == nullptr) return;
    // Only a language that offers implicit_latent_lists takes unknown names for latent variables;
    // for the others there is nothing to check.
    const LanguageOps* ops = language_ops(effective_language(m));
    if (ops == nullptr || ops->implicit_latent_lists == nullptr) return;
    HOSTDS* ds = group_data_set(g);
    if (ds == nullptr) return;
    LatentNameCheck check{ps, g, ds};
    ops->implicit_latent_lists(m, &report_character_names, &check);
}

bool name_is(const NAMEREF& e, const char* name) {
    // The entry's text goes by its length and need not end in a null byte, while name is a plain C
    // string that is measured here.
    return names_equal(e.name, e.length, name, static_cast<int>(std::strlen(name)));
}

int ds_index_of_number(const GROUPREC* g, int number) {
    // The sign is ignored, so a variable that a role has already taken is still found. The result
    // is -1 when the list does not hold the number, as after a removal through MISSVAR.
    for (int i = 0; i < g->nds_vars; ++i) {
        if (abs32(g->ds_vars[i].index) == number) return i;
    }
    return -1;
}

// Matches a role list to the data set: each entry takes the data set's name
// text and variable number, info (when given) the variable's info entry, and
// the variable is marked used.  A name the data set lacks is reported.
void match_role_list(PROCSTATE* ps, GROUPREC* g, NAMEREF* list, int count, GROUPVARINFO** info,
                     const char* keyword) {
    const int keyword_length = static_cast<int>(std::strlen(keyword));
    for (int i = 0; i < count; ++i) {
        NAMEREF& e = list[i];
        int at = 0;
        // A missing name raises the code but does not end the loop, so every name of the list that
        // the data set lacks is reported.
        if (!find_name_in_list(e.name, e.length, g->ds_vars, g->nds_vars, &at)) {
            raise_rc(ps, RC_MODEL_DATA);
            host_emit_message(msg::kCatalogue, msg::kNotInDataSet, g->title_len, g->title,
                              keyword_length, keyword, e.length, e.name);
            continue;
        }
        NAMEREF& d = g->ds_vars[at];
        // The entry now points to the text in the name buffer and no longer to that of the
        // statement, so it stays valid when settle_group_roles frees ds_vars.
        e.name = d.name;
        e.index = abs32(d.index);
        if (info != nullptr) {
            // Allocated at the first match, but for the full count, so that list and info share
            // positions. It stays null when no name matched, which report_character_variables
            // allows for.
            if (*info == nullptr) {
                *info = pool_array<GROUPVARINFO>(kPoolGroups, count, kSite);
            }
            (*info)[i] = g->ds_var_info[at];
        }
        // Only a positive index is negated. If FREQ and WEIGHT both name variable 5, it becomes -5
        // at the first and stays -5 at the second, while both entries get 5. Negating twice would
        // make it look free again.
        if (d.index > 0) d.index = -d.index;
    }
}

void find_special_variables(GROUPREC* g) {
    // The three members keep kNotSet when the data set has no such variable or when a role has
    // already taken it.
    g->intercept_var = kNotSet;
    g->name_var = kNotSet;
    g->type_var = kNotSet;
    struct Special {
        const char* a;
        const char* b;
        int32_t* member;
        uint8_t bit;
    } specials[] = {{"_NAME_", nullptr, &g->name_var, kGroupNameCharBit},
                    {"_TYPE_", nullptr, &g->type_var, kGroupTypeCharBit},
                    {"Intercept", "Intercep", &g->intercept_var, kGroupInterceptCharBit}};
    for (int i = 0; i < g->nds_vars; ++i) {
        NAMEREF& d = g->ds_vars[i];
        // Variables with a role are passed over, so the role lists must be matched first: a WEIGHT
        // variable named Intercept is a weight, not the special variable.
        if (d.index < 0) continue;
        for (const Special& s : specials) {
            // The intercept is accepted in two spellings, the second cut to eight letters; the
            // other two names leave b null.
            if (!name_is(d, s.a) && (s.b == nullptr || !name_is(d, s.b))) continue;
            *s.member = d.index;
            // The sign changes only after the member has received the positive number.
            d.index = -d.index;
            stmt_set_bit(g->node, kGroupByteSpecial, s.bit,
                         g->ds_var_info[i].kind == GVAR_CHARACTER);
            break;
        }
    }
}

void settle_var_list(PROCSTATE* ps, GROUPREC* g) {
    if (g->nvar > 0) {
        // The flag decides when the list is checked against the other roles: a given list in
        // check_role_conflicts, a derived one only after the model builder has run.
        g->var_derived = 0;
        match_role_list(ps, g, g->var_list, g->nvar, &g->var_info, "VAR");
        return;
    }
    g->var_derived = 1;
    int n = 0;
    // Each true comparison adds 1, so the kinds numeric, character, numeric give n = 2. The sign
    // of the index is not looked at: variables that already have a role or are special are counted
    // and listed too, while those that an OBSERVED row marked as not observed are left out.
    for (int i = 0; i < g->nds_vars; ++i) n += g->ds_var_info[i].kind == GVAR_NUMERIC;
    if (n == 0) {
        host_emit_message(msg::kCatalogue, msg::kNoVariables, g->title_len, g->title);
        stop(ps, RC_SPECIFICATION);
    }
    PoolArena groups(kPoolGroups, kSite);
    g->var_list = groups.take<NAMEREF>(n);
    g->var_info = groups.take<GROUPVARINFO>(n);
    int k = 0;
    for (int i = 0; i < g->nds_vars; ++i) {
        if (g->ds_var_info[i].kind != GVAR_NUMERIC) continue;
        NAMEREF& d = g->ds_vars[i];
        g->var_list[k] = NAMEREF{d.name, d.length, abs32(d.index)};
        // list and info are filled at the same k, as later code reads both by one position.
        g->var_info[k] = g->ds_var_info[i];
        if (d.index > 0) d.index = -d.index;
        ++k;
    }
    g->nvar = n;
}

bool check_role_conflicts(GROUPREC* g, const PROCSTATE* ps, bool no_group_statement) {
    struct List {
        const NAMEREF* list;
        int count;
        const char* keyword;
    };
    // BY names are held by the step, not by a group, and are compared only for group number 0.
    // Other groups get an empty list, for which check returns 0.
    const List by{g->number == 0 ? ps->by_names : nullptr,
                  g->number == 0 ? max_int(ps->by_count, 0) : 0, "BY"};
    const List partial{g->partial_list, g->npartial, "PARTIAL"};
    const List freq{g->freq_list, g->nfreq, "FREQ"};
    const List weight{g->weight_list, g->nweight, "WEIGHT"};
    const List var{g->var_list, g->nvar, "VAR"};
    auto check = [&](const List& a, const List& b) {
        if (a.count <= 0 || b.count <= 0 || a.list == nullptr || b.list == nullptr) return 0;
        return report_list_overlap(a.list, a.count, b.list, b.count, a.keyword,
                                   static_cast<int>(std::strlen(a.keyword)), b.keyword,
                                   static_cast<int>(std::strlen(b.keyword)), g);
    };
    int found = 0;
    // The bitwise | evaluates every check, so each conflict gets its message; || would end the row
    // at the first one found.
    if (no_group_statement) found |= check(partial, by) | check(freq, by) | check(weight, by);
    found |= check(freq, partial) | check(weight, partial) | check(weight, freq);
    // A derived list still holds every numeric variable at this point, those with other roles
    // included. Checking it now would report overlaps that disappear once drop_deleted_variables
    // has trimmed it.
    if (!g->var_derived)
        found |= check(var, by) | check(partial, var) | check(freq, var) | check(weight, var);
    return found != 0;
}

}  // namespace

int report_list_overlap(const NAMEREF* list, int n, const NAMEREF* other, int count,
                        const char* keyword, int keyword_length, const char* second_keyword,
                        int second_length, const GROUPREC* group) {
    int found = 0;
    for (int i = 0; i < n; ++i) {
        int at = 0;
        // An entry marked as deleted is passed over even if the other list holds its name.
        if (list[i].index == kStateDeleted ||
            !find_name_in_list(list[i].name, list[i].length, other, count, &at)) {
            continue;
        }
        // check_role_conflicts passes both keywords. derived_list_overlaps passes null for the
        // second, as the user wrote no VAR statement that the message could name.
        if (second_keyword != nullptr) {
            host_emit_message(msg::kCatalogue, msg::kTwoRoles, group->title_len, group->title,
                              list[i].length, list[i].name, keyword_length, keyword, second_length,
                              second_keyword);
        } else {
            host_emit_message(msg::kCatalogue, msg::kRoleInDerivedVar, group->title_len,
                              group->title, list[i].length, list[i].name, keyword_length, keyword);
        }
        found = 1;
    }
    return found;
}

void settle_group_roles(PROCSTATE* ps) {
    // MISSVAR and the BY names.
    for (int gi = 0; gi < ps->group_count; ++gi) {
        GROUPREC* g = &ps->groups[gi];
        // MISSVAR names go first, so that no later step can match them or derive a VAR list from
        // them. Names and infos are handed over together because they share positions.
        if (g->nmissvar > 0) {
            int remaining = g->nds_vars;
            remove_listed_names(g->ds_vars, g->nds_vars, g->ds_var_info, &remaining,
                                g->missvar_list, g->nmissvar);
            g->nds_vars = remaining;
            if (remaining <= 0) {
                host_emit_message(msg::kCatalogue, msg::kNoVariables, g->title_len, g->title);
                stop(ps, RC_SPECIFICATION);
            }
        }
        if (g->number == 0 && ps->by_count > 0 && ps->by_info != nullptr) {
            const auto* by = static_cast<const BYINFO*>(ps->by_info);
            ps->by_names = pool_array<NAMEREF>(kPoolStepLists, ps->by_count, kSite);
            // Both counts bound the loop: by_names has room for by_count entries, while the
            // numbers are counted in by->count. BY variables arrive as numbers only, so their
            // names are looked up in the data set's list.
            for (int k = 0; k < ps->by_count && k < by->count; ++k) {
                const int at = ds_index_of_number(g, by->numbers[k]);
                ps->by_names[k].index = by->numbers[k];
                if (at >= 0) {
                    ps->by_names[k].name = g->ds_vars[at].name;
                    ps->by_names[k].length = g->ds_vars[at].length;
                }
            }
        } else if (g->nmissvar > 0) {
            remove_listed_names(g->var_list, g->nvar, g->var_info, &g->nvar, g->missvar_list,
                                g->nmissvar);
            remove_listed_names(g->partial_list, g->npartial, g->partial_info, &g->npartial,
                                g->missvar_list, g->nmissvar);
            remove_listed_names(g->weight_list, g->nweight, g->weight_info, &g->nweight,
                                g->missvar_list, g->nmissvar);
            remove_listed_names(g->freq_list, g->nfreq, g->freq_info, &g->nfreq, g->missvar_list,
                                g->nmissvar);
        }
    }
    // Role variables, special variables, the VAR list.
    for (int gi = 0; gi < ps->group_count; ++gi) {
        GROUPREC* g = &ps->groups[gi];
        if (g->number == 0 && ps->by_names != nullptr)
            match_role_list(ps, g, ps->by_names, ps->by_count, nullptr, "BY");
        match_role_list(ps, g, g->partial_list, g->npartial, &g->partial_info, "PARTIAL");
        match_role_list(ps, g, g->freq_list, g->nfreq, &g->freq_info, "FREQ");
        match_role_list(ps, g, g->weight_list, g->nweight, &g->weight_info, "WEIGHT");
        // The check sits inside the loop: all missing names of this group's role lists are
        // reported, and the step then stops before the next group is matched.
        if (ps->rc > 999) host_stop_step(ps->rc, 0);
    }
    // This runs after the roles have marked their variables and before the VAR lists are settled.
    // A derived VAR list marks every numeric variable as taken, so in the other order a numeric
    // Intercept would no longer be found.
    for (int gi = 0; gi < ps->group_count; ++gi) find_special_variables(&ps->groups[gi]);
    for (int gi = 0; gi < ps->group_count; ++gi) settle_var_list(ps, &ps->groups[gi]);
    // A single group whose node is the PROC statement itself means that no group statement was
    // given; only then are PARTIAL, FREQ and WEIGHT compared with BY.
    const bool no_group_statement = ps->group_count == 1 && ps->groups[0].node == ps->options;
    // Each group's check stands on the left of the ||, so it runs even after an earlier group had
    // a conflict.
    bool conflict = false;
    for (int gi = 0; gi < ps->group_count; ++gi)
        conflict = check_role_conflicts(&ps->groups[gi], ps, no_group_statement) || conflict;
    if (conflict) stop(ps, RC_SPECIFICATION);
    // The role and VAR lists hold their own entries, whose names point into a buffer that is kept,
    // so both arrays can go. Each group owns its arrays, even one that shares a data set, so none
    // is freed twice.
    for (int gi = 0; gi < ps->group_count; ++gi) {
        GROUPREC* g = &ps->groups[gi];
        pmemfrp(kPoolGroups, g->ds_vars);
        pmemfrp(kPoolGroups, g->ds_var_info);
        g->ds_vars = nullptr;
        g->ds_var_info = nullptr;
    }
    if (ps->rc > 999) host_stop_step(ps->rc, 0);
}

namespace {

// Drops from a derived VAR list the variables the group's model deleted;
// a group left with none stops the step.  The deleted names are indexed
// once, as a derived list holds every variable of the data set, however
// wide.
void drop_deleted_variables(PROCSTATE* ps, GROUPREC* g) {
    const MODELREC* m = g->model;
    // Only names that the model marked as deleted go in. The count of 0 lets the loop below skip
    // the search when there are none.
    NAMEINDEX deleted{kPoolGroups, 0, 0, nullptr};
    for (int k = 0; k < m->variable_count; ++k) {
        const NAMEREF& r = m->variables[k];
        if (r.index == kStateDeleted && r.name != nullptr)
            name_index_insert(&deleted, r.name, r.length, k);
    }
    int kept = 0;
    for (int i = 0; i < g->nvar; ++i) {
        if (deleted.count > 0 &&
            name_index_find(&deleted, g->var_list[i].name, g->var_list[i].length) >= 0)
            continue;
        // The list is closed up in place; kept never exceeds i, so no unread entry is overwritten.
        // With four variables of which the second is deleted, entries 2 and 3 move to 1 and 2, and
        // nvar becomes 3. var_info moves in step to keep positions equal.
        g->var_list[kept] = g->var_list[i];
        g->var_info[kept] = g->var_info[i];
        ++kept;
    }
    // Freed before the test for an empty list, because stop does not return. The slots can be null
    // when nothing was inserted.
    if (deleted.slots != nullptr) pmemfrp(kPoolGroups, deleted.slots);
    g->nvar = kept;
    if (kept == 0) {
        host_emit_message(msg::kCatalogue, msg::kNoVariables, g->title_len, g->title);
        stop(ps, RC_MODEL_DATA);
    }
}

// Whether a derived VAR list shares a variable with the BY, PARTIAL, FREQ
// or WEIGHT list (each shared one reported).  The list keeps such a variable
// only where the model's statements name it: they are named with the
// statement, as with a VAR statement.
bool derived_list_overlaps(const PROCSTATE* ps, const GROUPREC* g) {
    const NAMEREF* by = g->number == 0 ? ps->by_names : nullptr;
    const int nby = by != nullptr ? ps->by_count : 0;
    const auto overlaps = [&](const NAMEREF* list, int n, const char* keyword) {
        bool found = false;
        for (int i = 0; i < n && list != nullptr; ++i) {
            int at = 0;
            // The search is in the trimmed VAR list, so drop_deleted_variables must have run: a
            // FREQ variable that the model does not use is gone from it and causes no conflict.
            if (list[i].index == kStateDeleted ||
                !find_name_in_list(list[i].name, list[i].length, g->var_list, g->nvar, &at))
                continue;
            found = true;
            // The model's language gets the first chance to report the variable together with its
            // statement. If it reports nothing, the general message is issued for this one entry.
            // The conflict counts in either case, as found is already set.
            if (g->model == nullptr || !report_role_variable_named(ps, g->model, list[i]))
                report_list_overlap(&list[i], 1, g->var_list, g->nvar, keyword,
                                    static_cast<int>(std::strlen(keyword)), nullptr, 0, g);
        }
        return found;
    };
    // Each call stands before the ||, so that all four lists are searched and reported even after
    // a conflict.
    bool conflict = overlaps(by, nby, "BY");
    conflict = overlaps(g->partial_list, g->npartial, "PARTIAL") || conflict;
    conflict = overlaps(g->freq_list, g->nfreq, "FREQ") || conflict;
    conflict = overlaps(g->weight_list, g->nweight, "WEIGHT") || conflict;
    return conflict;
}

// The variable numbers of the role lists and of VAR followed by PARTIAL,
// and the widest name and label of the VAR list.
void number_group_variables(GROUPREC* g) {
    auto numbers = [&](const NAMEREF* list, int n) {
        // At least one element is taken, so an empty list also gets an array.
        auto* out = pool_array<int32_t>(kPoolGroups, n > 0 ? n : 1, kSite);
        for (int i = 0; i < n; ++i) out[i] = list[i].index;
        return out;
    };
    g->freq_numbers = numbers(g->freq_list, g->nfreq);
    g->weight_numbers = numbers(g->weight_list, g->nweight);
    // VAR comes first and PARTIAL directly after it: with nvar 3 and npartial 2, positions 0 to 2
    // are VAR variables and 3 and 4 are PARTIAL ones.
    g->var_numbers = pool_array<int32_t>(kPoolGroups, max_int(g->nvar + g->npartial, 1), kSite);
    for (int i = 0; i < g->nvar; ++i) g->var_numbers[i] = g->var_list[i].index;
    for (int i = 0; i < g->npartial; ++i) g->var_numbers[g->nvar + i] = g->partial_list[i].index;
    g->max_name_len = 0;
    g->max_label_len = 0;
    for (int i = 0; i < g->nvar; ++i) {
        g->max_name_len = max_int(g->max_name_len, g->var_list[i].length);
        g->max_label_len = max_int(g->max_label_len, g->var_info[i].label_length);
    }
}

// A FREQ, WEIGHT, PARTIAL or VAR variable that is not numeric is an error.
void report_character_variables(PROCSTATE* ps, const GROUPREC* g) {
    struct Role {
        const NAMEREF* list;
        const GROUPVARINFO* info;
        int count;
        const char* keyword;
    } roles[] = {{g->freq_list, g->freq_info, g->nfreq, "FREQ"},
                 {g->weight_list, g->weight_info, g->nweight, "WEIGHT"},
                 {g->partial_list, g->partial_info, g->npartial, "PARTIAL"}};
    for (const Role& r : roles) {
        // The info arrays come from match_role_list, which allocates none for an empty list; the
        // null test covers that case.
        for (int i = 0; i < r.count && r.info != nullptr; ++i) {
            if (r.info[i].kind == GVAR_NUMERIC) continue;
            host_emit_message(msg::kCatalogue, msg::kRoleNotNumeric, g->title_len, g->title,
                              static_cast<int>(std::strlen(r.keyword)), r.keyword, r.list[i].length,
                              r.list[i].name);
            note_text_cause(g, r.list[i].name, r.list[i].length);
            // Only raised here, so that the other variables and groups are still checked;
            // check_group_variable_lists stops the step after the last group.
            raise_rc(ps, RC_MODEL_DATA);
        }
    }
    // A character VAR variable is refused as the other roles' are; only a
    // matrix data set leaves a numeric variable unobserved (its OBSERVED row).
    for (int i = 0; i < g->nvar; ++i) {
        // Only a VAR list given by the user can hold another kind here, since settle_var_list
        // derives its list from numeric variables alone.
        const int32_t kind = g->var_info[i].kind;
        if (kind == GVAR_NUMERIC) continue;
        if (kind == GVAR_CHARACTER) {
            host_emit_message(msg::kCatalogue, msg::kRoleNotNumeric, g->title_len, g->title, 3,
                              "VAR", g->var_list[i].length, g->var_list[i].name);
        } else {
            host_emit_message(msg::kCatalogue, msg::kVarNotNumeric, g->title_len, g->title,
                              g->var_list[i].length, g->var_list[i].name);
        }
        note_text_cause(g, g->var_list[i].name, g->var_list[i].length);
        raise_rc(ps, RC_MODEL_DATA);
    }
}

// The map from the group's variables to its model's, and the group's
// utility-matrix numbers not yet set.
void map_group_to_model(PROCSTATE* ps, GROUPREC* g) {
    g->model_map = pool_array<int32_t>(kPoolGroups, max_int(g->nvar, 1), kSite);
    // A nonzero result means that a VAR variable has no position in the model. It is treated as an
    // internal error: the return code is set directly, not raised, and the step stops.
    if (g->model != nullptr && map_group_variables_to_model(g->model_map, g, g->model) != 0) {
        host_emit_message(msg::kCatalogue, msg::kInternalSetupError, 6, "pelgp3");
        ps->rc = RC_INTERNAL;
        host_stop_step(RC_INTERNAL, 0);
    }
    g->moment_matrix = kNotSet;
    g->weight_matrix = kNotSet;
    g->density_vector = kNotSet;
    g->case_matrix = kNotSet;
}

}  // namespace

void check_group_variable_lists(PROCSTATE* ps) {
    const bool fiml = ps->method == METHOD_FIML || ps->method == METHOD_LSFIML;
    for (int gi = 0; gi < ps->group_count; ++gi) {
        GROUPREC* g = &ps->groups[gi];
        OPTSLOT& vardef = g->node->values[kSlotVardef];
        // The text field takes eight blank-padded bytes without a terminator. The given flag stays
        // 0, so the default can still be told from a VARDEF= that was written.
        if (!vardef.given) std::memcpy(vardef.value.text, fiml ? "N       " : "DF      ", 8);
        // All lists are trimmed before the overlap check below. An untrimmed derived list holds
        // every numeric variable and would clash with each numeric FREQ or WEIGHT variable.
        if (g->var_derived && g->model != nullptr) drop_deleted_variables(ps, g);
    }
    bool conflict = false;
    for (int gi = 0; gi < ps->group_count; ++gi) {
        const GROUPREC* g = &ps->groups[gi];
        // Given lists are left out because settle_group_roles has already checked them.
        if (g->var_derived) conflict = derived_list_overlaps(ps, g) || conflict;
    }
    if (conflict) stop(ps, RC_SPECIFICATION);
    // Every group is examined before the return code is tested, so that the names of all groups
    // are reported in one run.
    for (int gi = 0; gi < ps->group_count; ++gi) report_character_latent_names(ps, &ps->groups[gi]);
    if (ps->rc > 999) host_stop_step(ps->rc, 0);
    for (int gi = 0; gi < ps->group_count; ++gi)
        stmt_set_bit(ps->groups[gi].node, kGroupByteData, kGroupByteDataClearBit, false);

    for (int gi = 0; gi < ps->group_count; ++gi) {
        number_group_variables(&ps->groups[gi]);
        report_character_variables(ps, &ps->groups[gi]);
    }
    // The maps are built only when no list holds a variable of the wrong kind.
    if (ps->rc > 999) host_stop_step(ps->rc, 0);
    for (int gi = 0; gi < ps->group_count; ++gi) map_group_to_model(ps, &ps->groups[gi]);
}

// Returns 0 without writing to map when the model has no language record or its language offers no
// mapping; map_group_to_model takes that as success. Otherwise the language fills the map, which
// the caller must have sized for the group's VAR variables.
int map_group_variables_to_model(int32_t* map, const GROUPREC* group, const MODELREC* model) {
    const LanguageOps* ops = language_ops(effective_language(model));
    if (ops == nullptr || ops->map_group_variables == nullptr || model->language_record == nullptr)
        return 0;
    return ops->map_group_variables(map, group, model);
}

}  // namespace pelox::frame
