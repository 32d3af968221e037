// The checks step of a RAM model: which variables are observed and which
// latent, which endogenous and which exogenous, the duplicate checks, the
// mean structure, and the default entries the model does not specify.
#include <utility>
#include <vector>

#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/statements/statement_scope.h"
#include "host/message_numbers.h"
#include "host/missing_values.h"
#include "languages/latent_reach.h"
#include "languages/model_checks.h"
#include "languages/model_pool.h"
#include "languages/parmtable/parmtable_support.h"
#include "languages/path_language.h"
#include "languages/ram_language.h"
#include "proc_options.h"

using pelox::core::find_name_in_list;
using pelox::core::host_emit_message;
using pelox::core::host_stop_step;

namespace pelox::languages {

namespace {

// Turns a RAMSPEC that holds variable names by position and matrix entries into a complete model
// description. The steps of finish_ram_model share the state kept in each variable's index:
// classify_observed stores a negative pending state, the row variable of a path entry turns
// positive and so becomes endogenous, and the sign is read before build_lists makes the remaining
// states positive too. The order of the steps is therefore fixed. Defaults comes last, because it
// needs the finished endogenous and exogenous lists to find the variances, covariances and means
// that have no entry.
constexpr int kSite = 2140;

// Variable states while the checks run, and after them.
constexpr int32_t kObservedPending = -2;
// Each pending state is the negative of its final one, so negating it (-2 to 2, -3 to 3) settles a
// variable without losing whether it is observed or latent.
constexpr int32_t kLatentPending = -3;
constexpr int32_t kObserved = 2;
constexpr int32_t kLatent = 3;

// Errors only raise the return code where they are found; this is called at the end of a group of
// checks, so several messages can appear before the step stops.
void stop_if_failed(PROCSTATE* ps) {
    if (ps->rc > 999) host_stop_step(ps->rc, 0);
}

template <class T>
T* zeroed(int64_t count) {
    return model_zeroed<T>(count, kSite);
}

// Gives every variable a pending state: observed when its name is among the model's variables,
// latent otherwise.
void classify_observed(PROCSTATE* ps, MODELREC* m, RAMSPEC* s, int from_data_set) {
    bool any_used = false;
    for (int j = 0; j < s->nvar; ++j) {
        NAMEREF& v = s->names[j];
        int at = 0;
        // Only the j names before this one are searched, so a repeated name is reported at its
        // later position and not at its first.
        if (!from_data_set && find_name_in_list(v.name, v.length, s->names, j, &at)) {
            host_emit_message(msg::kCatalogue, msg::kRamNameTwice, m->display_name_length,
                              m->display_name, v.length, v.name);
            raise_rc(ps, RC_SPECIFICATION);
        }
        if (find_name_in_list(v.name, v.length, m->variables, m->variable_count, &at)) {
            NAMEREF& d = m->variables[at];
            v.index = kObservedPending;
            v.name = d.name;
            // Flipping the sign marks the analysis variable as used by this model. A variable
            // found in another state is still classified as observed, but does not count towards
            // any_used.
            if (d.index == -2 || d.index == -1) {
                d.index = -d.index;
                any_used = true;
            }
        } else {
            v.index = kLatentPending;
        }
    }
    // A model whose variables are all latent has nothing to fit, so it is an error just as an
    // empty variable list is.
    if (s->nvar == 0 || !any_used) {
        host_emit_message(msg::kCatalogue, msg::kNoObservedVariables, m->display_name_length,
                          m->display_name);
        raise_rc(ps, RC_SPECIFICATION);
    }
    report_unused_analysis_variables(ps, m);
    stop_if_failed(ps);
}

// Picks the message by the kind of element: a mean is named by its row alone, a diagonal _P_ entry
// as a variance, and the rest by row and column. The entry i is the later one of the pair.
void report_duplicate(PROCSTATE* ps, const MODELREC* m, const RAMSPEC* s, int i) {
    const int32_t r = s->rows[i], c = s->cols[i];
    const NAMEREF& rn = s->rownames[i];
    const NAMEREF& cn = s->colnames[i];
    const int32_t code = s->codes[i];
    if (ram_is_w(code)) {
        host_emit_message(msg::kCatalogue, msg::kRamMeanTwice, m->display_name_length,
                          m->display_name, r, rn.length, rn.name);
    } else if (ram_is_p(code) && r == c) {
        host_emit_message(msg::kCatalogue, msg::kRamVarianceTwice, m->display_name_length,
                          m->display_name, r, r, rn.length, rn.name);
    } else {
        host_emit_message(msg::kCatalogue, ram_is_p(code) ? msg::kCovarianceTwice : msg::kPathTwice,
                          m->display_name_length, m->display_name, r, c, rn.length, rn.name,
                          cn.length, cn.name);
    }
    raise_rc(ps, RC_SPECIFICATION);
}

// Returns whether a _W_ entry is present, which finish_ram_model passes on to settle the mean
// structure.
bool check_entries(PROCSTATE* ps, const MODELREC* m, RAMSPEC* s, int from_data_set) {
    bool has_means = false;
    for (int i = 0; i < s->nentry; ++i) {
        const int32_t code = s->codes[i];
        if (code == RAM_CODE_DROPPED) continue;
        if (ram_is_w(code)) has_means = true;
        // A path from a variable to itself is not allowed. This test comes before the duplicate
        // check, so a repeated self path gets this message each time and not the one for
        // duplicates.
        if (ram_is_a(code) && s->rows[i] == s->cols[i]) {
            const NAMEREF& rn = s->rownames[i];
            const NAMEREF& cn = s->colnames[i];
            host_emit_message(msg::kCatalogue, msg::kRamSelfPath, m->display_name_length,
                              m->display_name, s->rows[i], s->cols[i], rn.length, rn.name,
                              cn.length, cn.name);
            raise_rc(ps, RC_SPECIFICATION);
            s->codes[i] = RAM_CODE_DROPPED;
            continue;
        }
        int at = 0;
        // Searching only the first i entries keeps an entry from matching itself. With _P_ entries
        // (2,1) and then (1,2), the second one is reported.
        if (!from_data_set && find_earlier_ram_entry(s->rows[i], s->cols[i], code, s->rows, s->cols,
                                                     i, s->codes, &at)) {
            report_duplicate(ps, m, s, i);
        }
    }
    stop_if_failed(ps);
    return has_means;
}

// Translates the state of a 1-based position. A positive state means endogenous and a negative one
// exogenous, which holds only after the path rows have been flipped and before build_lists runs.
int32_t entry_state(const RAMSPEC* s, int position) {
    switch (s->names[position - 1].index) {
        case kObserved:
            return VAR_OBS_ENDO;
        case kLatent:
            return VAR_LAT_ENDO;
        case kObservedPending:
            return VAR_OBS_EXO;
        default:
            return VAR_LAT_EXO;
    }
}

// Rewrites the names of the entries from the variable list, because classify_observed may have
// replaced the name pointers, and adds the state that Defaults later reads from rownames and
// colnames.
void set_entry_states(const MODELREC* m, RAMSPEC* s) {
    for (int i = 0; i < s->nentry; ++i) {
        const int32_t code = s->codes[i];
        if (code == RAM_CODE_DROPPED) continue;
        const NAMEREF& row = s->names[s->rows[i] - 1];
        const bool w = ram_is_w(code);
        s->rownames[i] = NAMEREF{row.name, row.length,
                                 w && !m->mean_structure ? kNotSet : entry_state(s, s->rows[i])};
        // A mean has no column variable, so only the state is set.
        if (w) {
            s->colnames[i].index = kNotSet;
        } else {
            const NAMEREF& col = s->names[s->cols[i] - 1];
            s->colnames[i] = NAMEREF{col.name, col.length, entry_state(s, s->cols[i])};
        }
    }
}

// Sorts the variables into four groups, keeping position order within each. With four variables in
// the states 2: exogenous observed, endogenous observed, endogenous latent and exogenous latent,
// endo holds positions 2 and 3, exo holds 1 and 4, and order is 1, 2, 0, 3.
void build_lists(RAMSPEC* s) {
    std::vector<int> groups[4];  // endogenous observed, latent; exogenous observed, latent
    for (int i = 0; i < s->nvar; ++i) {
        switch (s->names[i].index) {
            case kObserved:
                groups[0].push_back(i);
                break;
            case kLatent:
                groups[1].push_back(i);
                break;
            case kObservedPending:
                groups[2].push_back(i);
                break;
            default:
                groups[3].push_back(i);
                break;
        }
    }
    s->nendo_obs = static_cast<int32_t>(groups[0].size());
    s->nendo_lat = static_cast<int32_t>(groups[1].size());
    s->nexo_obs = static_cast<int32_t>(groups[2].size());
    s->nexo_lat = static_cast<int32_t>(groups[3].size());
    s->endo = zeroed<NAMEREF>(s->nendo_obs + s->nendo_lat);
    s->exo = zeroed<NAMEREF>(s->nexo_obs + s->nexo_lat);
    s->order = zeroed<int32_t>(s->nvar);
    int e = 0, x = 0, o = 0;
    for (int k = 0; k < 4; ++k) {
        for (int i : groups[k]) {
            NAMEREF& v = s->names[i];
            // The index of a list entry is the 1-based position, while order holds the same
            // position minus one.
            const NAMEREF entry{v.name, v.length, i + 1};
            if (k < 2) {
                s->endo[e++] = entry;
            } else {
                s->exo[x++] = entry;
                // From here on the sign no longer separates exogenous from endogenous; only the
                // lists and the entry states do.
                v.index = k == 2 ? kObserved : kLatent;
            }
            s->order[o++] = i;
        }
    }
}

// One default entry per variance, covariance, mean or intercept that no
// entry of the model specifies.
class Defaults {
  public:
    // One flag per possible default, in the order endogenous variances, exogenous variances,
    // exogenous covariances, means. With 2 endogenous and 3 exogenous variables and 4 means that
    // is 2 + 3 + 3 + 4 = 12 flags. The size is computed from ne_, nx_ and nm_, so these must stay
    // declared before flags_.
    Defaults(const MODELREC* m, RAMSPEC* s)
        : s_(s),
          ne_(s->nendo_obs + s->nendo_lat),
          nx_(s->nexo_obs + s->nexo_lat),
          nm_(m->mean_structure ? s->nexo_obs + s->nendo_obs : 0),
          flags_(static_cast<size_t>(ne_ + nx_ + nx_ * (nx_ - 1) / 2 + nm_), 0) {}

    // Sets the flag of each element that an entry already covers. It relies on the states written
    // by set_entry_states.
    void mark_specified() {
        for (int i = 0; i < s_->nentry; ++i) {
            const int32_t code = s_->codes[i];
            if (code == RAM_CODE_DROPPED || ram_is_a(code)) continue;
            const NAMEREF& row = s_->rownames[i];
            if (ram_is_p(code)) {
                const bool row_exo = exogenous(row.index);
                if (s_->rows[i] == s_->cols[i]) {
                    if (row_exo)
                        set(ne_ + at_in(s_->exo, nx_, row));
                    else
                        set(at_in(s_->endo, ne_, row));
                } else if (row_exo && exogenous(s_->colnames[i].index)) {
                    // Covariances are flagged only between two exogenous variables; one that
                    // involves an endogenous variable has no default and thus no flag.
                    int a = at_in(s_->exo, nx_, row);
                    int b = at_in(s_->exo, nx_, s_->colnames[i]);
                    // The pairs form a strict lower triangle, so the larger index must be the row.
                    // Row a starts at a * (a - 1) / 2: (1,0) is 0, (2,0) is 1 and (2,1) is 2.
                    if (a < b) std::swap(a, b);
                    set(ne_ + nx_ + a * (a - 1) / 2 + b);
                }
            } else if (nm_ > 0 && (row.index == VAR_OBS_ENDO || row.index == VAR_OBS_EXO)) {
                int at = 0;
                // Observed variables lead both lists, so limiting the search to their count is
                // enough. Exogenous means come before endogenous intercepts in the flags.
                if (find_name_in_list(row.name, row.length, s_->exo, s_->nexo_obs, &at))
                    set(ne_ + nx_ + nx_ * (nx_ - 1) / 2 + at);
                else if (find_name_in_list(row.name, row.length, s_->endo, s_->nendo_obs, &at))
                    set(ne_ + nx_ + nx_ * (nx_ - 1) / 2 + s_->nexo_obs + at);
            }
        }
    }

    // Writes one default entry per flag still unset and returns their number. With none, the
    // default arrays stay as they are.
    int32_t add() {
        int unset = 0;
        for (char f : flags_) unset += f == 0 ? 1 : 0;
        s_->ndef = unset;
        if (unset == 0) return 0;
        s_->def_rows = zeroed<int32_t>(2 * static_cast<int64_t>(unset));
        s_->def_cols = s_->def_rows + unset;
        s_->def_codes = zeroed<int32_t>(unset);
        s_->def_rownames = zeroed<NAMEREF>(3 * static_cast<int64_t>(unset));
        s_->def_colnames = s_->def_rownames + unset;
        s_->def_parms = s_->def_colnames + unset;
        s_->def_values = zeroed<double>(unset);
        // The loops below walk the flags in the constructor's layout, and each must advance flag
        // for set slots as well, or all later defaults would shift.
        size_t flag = 0;
        for (int k = 0; k < ne_; ++k, ++flag) {
            if (!flags_[flag]) {
                const NAMEREF& v = s_->endo[k];
                put(RAM_CODE_P, v, k < s_->nendo_obs ? VAR_OBS_ENDO : VAR_LAT_ENDO, &v,
                    k < s_->nendo_obs ? VAR_OBS_ENDO : VAR_LAT_ENDO);
            }
        }
        for (int k = 0; k < nx_; ++k, ++flag) {
            if (!flags_[flag]) put(RAM_CODE_P, s_->exo[k], exo_state(k), &s_->exo[k], exo_state(k));
        }
        for (int a = 1; a < nx_; ++a) {
            for (int b = 0; b < a; ++b, ++flag) {
                if (!flags_[flag])
                    put(RAM_CODE_P, s_->exo[a], exo_state(a), &s_->exo[b], exo_state(b));
            }
        }
        // Without a mean structure there are no mean flags, so the test on nm_ keeps flag from
        // running past the end of the vector.
        for (int k = 0; k < s_->nexo_obs && nm_ > 0; ++k, ++flag) {
            if (!flags_[flag]) put(RAM_CODE_W, s_->exo[k], VAR_OBS_EXO, nullptr, kNotSet);
        }
        for (int k = 0; k < s_->nendo_obs && nm_ > 0; ++k, ++flag) {
            if (!flags_[flag]) put(RAM_CODE_W, s_->endo[k], VAR_OBS_ENDO, nullptr, kNotSet);
        }
        return unset;
    }

  private:
    static bool exogenous(int32_t state) { return state == VAR_OBS_EXO || state == VAR_LAT_EXO; }
    int32_t exo_state(int k) const { return k < s_->nexo_obs ? VAR_OBS_EXO : VAR_LAT_EXO; }

    static int at_in(const NAMEREF* list, int n, const NAMEREF& v) {
        int at = 0;
        if (!find_name_in_list(v.name, v.length, list, n, &at)) parmtable::internal_error("pelmd2");
        return at;
    }
    void set(int k) { flags_[static_cast<size_t>(k)] = 1; }

    // Fills the next default slot. The row and column numbers come from the index of the list
    // entry, and a mean, which has no column variable, gets column 1.
    void put(int32_t code, const NAMEREF& row, int32_t row_state, const NAMEREF* col,
             int32_t col_state) {
        const int k = next_++;
        s_->def_codes[k] = code;
        s_->def_rows[k] = row.index;
        s_->def_cols[k] = col != nullptr ? col->index : 1;
        s_->def_rownames[k] = NAMEREF{row.name, row.length, row_state};
        s_->def_colnames[k] = col != nullptr ? NAMEREF{col->name, col->length, col_state}
                                             : NAMEREF{nullptr, 0, kNotSet};
        s_->def_parms[k] = NAMEREF{nullptr, 0, -16};
        s_->def_values[k] = missing_value();
    }

    RAMSPEC* s_;
    int ne_, nx_, nm_;
    std::vector<char> flags_;
    int next_ = 0;
};

}  // namespace

// The rule depends on the matrix of code: a path must match in row and column, a covariance may
// match with the two swapped, and a mean matches on its row alone. The first hit is returned.
int find_earlier_ram_entry(int32_t row, int32_t col, int32_t code, const int32_t* rows,
                           const int32_t* cols, int count, const int32_t* codes, int* index) {
    for (int j = 0; j < count; ++j) {
        const int32_t c = codes[j];
        if (c == RAM_CODE_DROPPED) continue;
        bool hit = false;
        if (ram_is_a(code)) {
            hit = ram_is_a(c) && rows[j] == row && cols[j] == col;
        } else if (ram_is_p(code)) {
            hit = ram_is_p(c) &&
                  ((rows[j] == row && cols[j] == col) || (rows[j] == col && cols[j] == row));
        } else {
            hit = ram_is_w(c) && rows[j] == row;
        }
        if (hit) {
            *index = j;
            return 1;
        }
    }
    return 0;
}

void finish_ram_model(MODELREC* m, int from_data_set) {
    PROCSTATE* ps = current_procstate();
    auto* s = static_cast<RAMSPEC*>(m->language_record);
    classify_observed(ps, m, s, from_data_set);
    const bool has_means = check_entries(ps, m, s, from_data_set);
    // This must precede set_entry_states and Defaults, which both read m->mean_structure.
    settle_mean_structure(m, has_means);
    for (int i = 0; i < s->nentry; ++i) {
        if (!ram_is_a(s->codes[i])) continue;
        NAMEREF& row = s->names[s->rows[i] - 1];
        // The test on the sign keeps a variable endogenous when several paths lead to it; negating
        // it twice would make it exogenous again.
        if (row.index < 0) row.index = -row.index;
    }
    set_entry_states(m, s);
    build_lists(s);
    require_latent_reach(ps, m);
    Defaults defaults(m, s);
    defaults.mark_specified();
    // The count is added to the total, not assigned, so what is already in it is kept.
    ps->default_parm_count += defaults.add();
}

}  // namespace pelox::languages
