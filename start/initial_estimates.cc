// The initial-estimation driver: user values, observed moments, random
// values or the per-model methods (combined over models by their
// observation counts), then defaults; variance scaling, the methods used
// (which the run driver lists), the start values made admissible and a
// last run of the programming statements.
#include "start/initial_estimates.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "constraints.h"
#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/host/host_rc.h"
#include "core/memory/memory_pools.h"
#include "core/memory/pool_arena.h"
#include "evaluate/mixing_weights.h"
#include "host/message_numbers.h"
#include "host/program_records.h"
#include "languages/factor_language.h"
#include "languages/parmtable/program_parameters.h"
#include "packed_index.h"
#include "proc_options.h"
#include "start/admissible_starts.h"
#include "start/cosan_starts.h"
#include "start/entry_units.h"
#include "start/group_start_moments.h"
#include "start/mixture_group_shares.h"
#include "start/parameters_units.h"
#include "start/start_support.h"

using pelox::languages::factor_spec;
using pelox::languages::PNAME_DEPENDENT;
using pelox::languages::PNAME_INDEPENDENT;
using namespace pelox::core;

namespace pelox::start {

using namespace startwork;

namespace {

// Problems of the final run listed in the log.
constexpr int kReportedProblems = 99;
constexpr int32_t kSitePool = 14;
// Stored in Combination::weights for a parameter that had a value before the first pass.
// accumulate_model_starts and combine_model_starts find it by exact comparison, which holds
// because a marked element is skipped and so never changed by arithmetic.
constexpr double kKeepMark = -1.0;

// count zero-filled elements of T (at least one) in the temporary pool of
// the handle; a request the pools cannot take stops the step as out of
// memory.
template <class T>
T* temp_zeroed(int64_t count, int32_t* pool) {
    return PoolArena(TEMPMEM, pool, kSitePool, PoolArena::kMustMeetNeverNull).take<T>(count);
}

// True when the programming statements are in use and some parameters are not independent: with 5
// parameters of which 3 are independent, the other 2 need a run of the statements to get values.
bool dependent_rerun_condition(const PROCSTATE* ps) {
    return ps->options != nullptr && opt_on(ps->options, procopt::kProgramStatements) &&
           ps->indep_parm_count < ps->parm_count;
}

int count_missing(const double* v, int32_t n) {
    int c = 0;
    for (int32_t i = 0; i < n; ++i) c += is_missing(v[i]) ? 1 : 0;
    return c;
}

// PARAMETERS-statement values into parameters still without one; with
// given_only, only values written in the statement.
void take_parameters_values(PROCSTATE* ps, bool given_only) {
    for (int32_t i = 0; i < ps->parameters_count; ++i) {
        // With given_only, an entry whose default flag is set is left alone here; defaults_pass
        // takes it later, after the methods have had their turn at the parameter.
        if (given_only && ps->parameters_default != nullptr && ps->parameters_default[i] != 0)
            continue;
        const int32_t state = ps->parameters_names[i].index;
        if (state != PNAME_INDEPENDENT && state != PNAME_DEPENDENT) continue;
        const int32_t k = ps->parameters_map != nullptr ? ps->parameters_map[i] : -1;
        if (k < 0 || k >= ps->parm_count) continue;
        // Values already present are kept, so when two entries map to the same parameter the first
        // one with a value wins.
        if (is_missing(ps->parm_values[k])) ps->parm_values[k] = ps->parameters_values[i];
    }
}

// The combination of the models' proposals over one pass.
struct Combination {
    int32_t models = 0;  // K
    // Stays 1 unless two or more models are in use; MissingValueFill then replaces it with the
    // observation total over the groups.
    double total_weight = 1.0;
    std::vector<double> sums, weights;
    bool created = false;

    void prepare(const PROCSTATE* ps) {
        // A single model needs no averaging: combine_model_starts copies its proposals straight
        // from the working array, and the two vectors stay empty.
        if (models < 2) return;
        const size_t n = static_cast<size_t>(ps->parm_count);
        if (!created) {
            sums.assign(n, 0.0);
            weights.assign(n, 0.0);
            // On the first pass only parameters without a value take part; the others are marked
            // so that no model's proposal can replace them.
            for (size_t i = 0; i < n; ++i)
                weights[i] = is_missing(ps->parm_values[i]) ? 0.0 : kKeepMark;
            created = true;
        } else {
            // Later passes clear the marks as well, so a parameter that has a value by now is
            // averaged again. Each model's working copy begins with that value.
            std::fill(sums.begin(), sums.end(), 0.0);
            std::fill(weights.begin(), weights.end(), 0.0);
        }
    }
};

// Defaults serves both the random pass and the defaults pass; Methods runs the estimation
// sequences on RAM-form models only.
enum class PassWork { Defaults, Methods };

// The working arrays of one RAM-form model's methods.
struct MethodArrays {
    // All of these point into the temporary pool that model_pass frees after each model, so none
    // may be kept beyond run_model_methods. The means are the tail of the moments allocation, and
    // null without a mean structure.
    int32_t* row_flags = nullptr;
    double* moments = nullptr;
    double* means = nullptr;
    int32_t* positions = nullptr;
};

// Pools the moments of the model's groups; returns the mean pool weight.
double pool_model_moments(PROCSTATE* ps, const MODELREC& model, const RAMFORM& f, MethodArrays& a) {
    // Each element is a weighted average over the groups that have it. Groups with weights 100 and
    // 50 and covariances 2 and 5 give (200 + 250) / 150 = 3. The element weights are kept
    // separately because a group may lack some variables or some moments.
    const int32_t n = variable_count(f);
    const int64_t ncov = packed_size(n);
    const bool means = model.mean_structure != 0;
    const int64_t total = ncov + (means ? n : 0);
    std::vector<double> weight_sums(static_cast<size_t>(total), 0.0);
    for (const ModelGroupShare& share : model_group_shares(ps, model)) {
        const GROUPREC& g = *share.group;
        // A group without complete observations is weighted by its incomplete ones, so that it
        // still contributes to the average.
        const double w = (g.nobs > 0.0 ? g.nobs : g.n_incomplete) * share.factor;
        pool_group_moments(a.moments, a.means, weight_sums.data(), &g, share.row, n, a.positions, w,
                           means);
    }
    double sum = 0.0;
    for (int64_t i = 0; i < total; ++i) {
        double& x = i < ncov ? a.moments[i] : a.means[i - ncov];
        // An element to which no group contributed has weight zero; it becomes missing instead of
        // being divided, so the methods can tell it from a covariance of zero.
        const double ws = weight_sums[i];
        if (std::fabs(ws) >= kTinyNormal)
            x /= ws;
        else
            x = missing_value();
        sum += ws;
    }
    // The mean runs over all elements, including those without any weight, so a model with gaps in
    // its moments counts for less against the other models than its observations alone would give.
    return total > 0 ? sum / static_cast<double>(total) : 0.0;
}

// With HEYWOOD, a unique variance of an exploratory model that starts at
// or below zero starts at this share of its variable's variance instead
// (of 1 where that is unknown).
constexpr double kHeywoodStart = 0.02;

void adjust_unique_variances(PROCSTATE* ps) {
    for (int32_t mi = 0; mi < ps->model_count; ++mi) {
        const MODELREC& m = ps->models[mi];
        // Only linked exploratory factor models in RAM form with the constraint switch on are
        // touched; a missing or positive variance is left as it is.
        if (!m.linked || effective_language(&m) != LANG_FACTOR) continue;
        const FACTORSPEC* spec = factor_spec(&m);
        if (spec == nullptr || !spec->exploratory || !spec->constraint_switch) continue;
        if (m.internal_form != FORM_RAM || m.form_record == nullptr) continue;
        const RAMFORM& f = *static_cast<const RAMFORM*>(m.form_record);
        std::vector<int32_t> positions(static_cast<size_t>(variable_count(f)));
        fill_position_map(f, positions.data());
        std::vector<double> sd;
        for (int32_t q = 0; q < spec->unique.parm_count; ++q) {
            const PARMENTRY& e = spec->unique.parm_entries[q];
            const int32_t k = e.parm;
            if (k < 0 || k >= ps->parm_count) continue;
            double& v = ps->parm_values[k];
            if (is_missing(v) || v > 0) continue;
            // The deviations are computed at most once per model, and only when some unique
            // variance really needs replacing.
            if (sd.empty()) sd = observed_deviations(m, variable_count(f), positions.data());
            const double s = e.row >= 0 && e.row < f.n_endo ? sd[positions[e.row]] : NAN;
            // A variable with standard deviation 3 gets 0.02 * 9 = 0.18; with an unknown
            // deviation, or a row outside the dependent variables, the start is 0.02.
            v = kHeywoodStart * (std::isnan(s) ? 1.0 : s * s);
        }
    }
}

// FACTOR models that are exploratory or whose loading matrix is mostly
// free have their own sequence.
bool uses_factor_sequence(const MODELREC& model, const RAMFORM& f) {
    if (effective_language(&model) != LANG_FACTOR) return false;
    const FACTORSPEC* spec = factor_spec(&model);
    if (spec == nullptr) return false;
    // The comparison is strict: with 6 dependent and 2 independent variables there are 12
    // loadings, so 7 free ones select the factor sequence while 6 leave the model to the general
    // one.
    return spec->exploratory != 0 ||
           f.gamma.parm_count > 0.5 * static_cast<double>(f.n_endo) * f.n_exo;
}

// The method work of one model; returns the model weight of the pass.
double run_model_methods(PROCSTATE* ps, MODELREC& model, double* working, STARTRESULT* result,
                         int32_t* pool) {
    // A model in another form gets no proposals here: its working array stays a copy of the
    // current values, and it only returns a weight for the combination.
    if (model.internal_form != FORM_RAM) return model_observation_weight(ps, &model);
    RAMFORM& f = *static_cast<RAMFORM*>(model.form_record);
    const int32_t n = variable_count(f);
    const int64_t ncov = packed_size(n);
    MethodArrays a;
    a.row_flags = temp_zeroed<int32_t>(n, pool);
    // One block holds the packed covariances and, right behind them, the means. It must start at
    // zero because pool_group_moments adds into it.
    a.moments = temp_zeroed<double>(ncov + (model.mean_structure ? n : 0), pool);
    a.means = model.mean_structure ? a.moments + ncov : nullptr;
    a.positions = temp_zeroed<int32_t>(n, pool);
    // The map has to be filled before pooling, which uses it to place each group moment.
    fill_position_map(f, a.positions);
    const double weight = pool_model_moments(ps, model, f, a);
    if (uses_factor_sequence(model, f)) {
        estimate_factor_starts(&f, a.moments, a.means, a.positions, a.row_flags, working, result);
    } else {
        estimate_general_starts(&f, a.moments, a.means, a.positions, a.row_flags, working, result);
    }
    return weight;
}

// One pass over the taking-part models; returns the number of parameters
// still without a value afterwards.
int model_pass(PROCSTATE* ps, PassWork work, Combination& comb, std::vector<double>& working,
               STARTRESULT* result) {
    const int32_t P = ps->parm_count;
    for (int32_t mi = 0; mi < ps->model_count; ++mi) {
        MODELREC& m = ps->models[mi];
        // A model with nothing left to fill is passed over entirely, so it adds neither proposals
        // nor weight to this pass's averages.
        if (!model_in_use(m) || m.form_record == nullptr || count_unset_entries(ps, &m) == 0)
            continue;
        if (work == PassWork::Methods && effective_language(&m) == LANG_COSAN) continue;
        // Each model starts from the same parameter values, which change only in
        // combine_model_starts at the end. Within a pass no model sees another's proposals, so
        // model order does not influence what a model starts from.
        std::memcpy(working.data(), ps->parm_values, static_cast<size_t>(P) * sizeof(double));
        int32_t pool = 0;
        allocate_entry_starts(&m, &pool);
        double weight;
        if (work == PassWork::Defaults) {
            double scale = model_variance_scale(&m);
            // A scale too close to zero is raised to 1e-8, while a missing one is handed on as
            // missing.
            if (!is_missing(scale) && std::fabs(scale) < 1e-8) scale = 1e-8;
            set_default_entry_starts(ps, &m, working.data(), scale);
            collect_entry_starts(&m, working.data(), P);
            weight = model_observation_weight(ps, &m);
        } else {
            weight = run_model_methods(ps, m, working.data(), result, &pool);
        }
        // The models' pointers to the entry starts must be cleared before the pool that holds them
        // is freed; otherwise they would point at released memory.
        drop_entry_starts(&m);
        pmemfre(TEMPMEM, &pool);
        if (comb.models > 1)
            accumulate_model_starts(comb.sums.data(), comb.weights.data(), working.data(), P,
                                    weight, comb.total_weight);
    }
    // With fewer than two models, working still holds the proposals of the model just run and is
    // read directly; with more, only the sums and weights count.
    return combine_model_starts(working.data(), comb.weights.data(), comb.sums.data(), comb.models,
                                ps->parm_values, P);
}

// What a run of the programming statements met.
struct StatementRun {
    int status = 0;
    int32_t faults = 0;  // the first count
    int32_t notes = 0;   // the second count
};

// Runs the programming statements at the values as they stand, with every
// input and result required.
StatementRun statement_run(PROCSTATE* ps, int32_t derivatives) {
    StatementRun r;
    host_prepare_program_run(1, 0, 0, ps->session);
    r.status = host_run_program(0, 0, 0, 1, 1, derivatives, 0, 1, &r.faults, &r.notes, ps->session);
    return r;
}

// The run of statement_run, and what it met in the log: the statement at
// fault, with its place and what failed there, when the run fails.
StatementRun required_statement_run(PROCSTATE* ps, int32_t derivatives) {
    const StatementRun r = statement_run(ps, derivatives);
    if (r.status != 0) host_report_run_status(r.status);
    // Faults and notes share one heading message; the flag keeps it from being written twice when
    // both counts are positive.
    bool noted = false;
    if (r.faults > 0) {
        host_emit_message(msg::kCatalogue, msg::kProgramProblems);
        noted = true;
        host_report_first_run_problems(1, kReportedProblems, ps->session);
    }
    if (r.notes > 0) {
        if (!noted) host_emit_message(msg::kCatalogue, msg::kProgramProblems);
        host_report_second_run_problems(ps->session);
    }
    return r;
}

// Whether the last run of the programming statements, at the start values,
// meets nothing that would stop the step (final_statement_run); nothing is
// reported.
bool statements_run_cleanly(PROCSTATE* ps) {
    // The derivative argument is chosen as in final_statement_run, so the silent check makes the
    // same run that would otherwise be reported.
    const StatementRun r = statement_run(ps, ps->dependent_first_derivatives != nullptr ? 1 : 0);
    // A status below PGMRUN_CANNOT_COMPUTE is tolerated even when it is not zero, and notes alone
    // do not count against the run.
    return r.faults == 0 && r.status < PGMRUN_CANNOT_COMPUTE;
}

// The last run of the programming statements, at the start values.
void final_statement_run(PROCSTATE* ps) {
    const int32_t derivatives = ps->dependent_first_derivatives != nullptr ? 1 : 0;
    const StatementRun run = required_statement_run(ps, derivatives);
    const int status = run.status;
    const int32_t count1 = run.faults;
    if (count1 == 0 && status < PGMRUN_CANNOT_COMPUTE) return;
    if (status == PGMRUN_CANNOT_COMPUTE)
        host_emit_message(msg::kCatalogue, msg::kFinalRunCannotCompute);
    if (status == PGMRUN_FATAL) host_emit_message(msg::kCatalogue, msg::kDependentsCannotRun);
    // Faults or a fatal status end with RC_MATRIX_ERRORS; a run that merely could not compute,
    // with no fault counted, ends with RC_OTHER. The code is stored in ps before the step is
    // stopped.
    const int rc = count1 == 0 && status != PGMRUN_FATAL ? RC_OTHER : RC_MATRIX_ERRORS;
    ps->rc = rc;
    host_stop_step(rc, 0);
}

void report_unset_parameters(PROCSTATE* ps, int remaining) {
    // The message names just the first parameter without a value, next to the count of all of
    // them; without a name table it gets an empty name of length zero.
    int32_t first = 0;
    while (first < ps->parm_count && !is_missing(ps->parm_values[first])) ++first;
    const NAMEREF* name =
        ps->parm_names != nullptr && first < ps->parm_count ? &ps->parm_names[first] : nullptr;
    // The re-runs that should have given the dependent parameters their
    // values stop at the first fault and are not reported; one run that is
    // says which statement failed and what failed in it.
    if (dependent_rerun_condition(ps)) required_statement_run(ps, 0);
    host_emit_message(
        msg::kCatalogue,
        dependent_rerun_condition(ps) ? msg::kNoStartValueDependent : msg::kNoStartValue, remaining,
        name != nullptr ? name->length : 0, name != nullptr ? name->name : "");
    ps->rc = RC_MATRIX_ERRORS;
    host_stop_step(RC_MATRIX_ERRORS, 0);
}

}  // namespace

int count_unset_entries(const PROCSTATE* ps, const MODELREC* model) {
    const double* values = ps->parm_values;
    const int32_t P = ps->parm_count;
    // Counts matrix entries, not parameters: a parameter without a value that sits in two entries
    // counts twice. Entries whose parameter index is out of range are ignored. model_pass only
    // asks whether the total is zero.
    auto unset = [&](const PARMENTRY* e, int32_t count) {
        int c = 0;
        for (int32_t k = 0; k < count; ++k)
            c += e[k].parm >= 0 && e[k].parm < P && is_missing(values[e[k].parm]);
        return c;
    };
    if (model->form_record == nullptr) return 0;
    if (model->internal_form == FORM_RAM) {
        const RAMFORM& f = *static_cast<const RAMFORM*>(model->form_record);
        int c = 0;
        for (int32_t b = 0; b < RAM_BLOCK_COUNT; ++b)
            c += unset(ram_block(f, b).parm_entries, ram_block(f, b).parm_count);
        return c;
    }
    if (model->internal_form == FORM_PATTERN) {
        const PATTERNFORM& f = *static_cast<const PATTERNFORM*>(model->form_record);
        return unset(f.parm_cov_entries, f.parm_cov_count) +
               unset(f.parm_mean_entries, f.parm_mean_count);
    }
    if (model->internal_form == FORM_COSAN)
        return cosan_unset_entries(*static_cast<const COSANSPEC*>(model->form_record), values, P);
    // A form not handled above counts as having nothing unset, which makes model_pass skip the
    // model.
    return 0;
}

// The arrays live in the caller's pool and the model only borrows them, so each call must be
// matched by drop_entry_starts before that pool is freed.
void allocate_entry_starts(MODELREC* model, int32_t* pool_handle) {
    if (model->internal_form == FORM_COSAN && model->form_record != nullptr)
        allocate_cosan_entry_starts(*static_cast<COSANSPEC*>(model->form_record), pool_handle);
    if (model->internal_form != FORM_RAM || model->form_record == nullptr) return;
    RAMFORM& f = *static_cast<RAMFORM*>(model->form_record);
    for (int32_t b = 0; b < RAM_BLOCK_COUNT; ++b) {
        const int32_t count = ram_block(f, b).parm_count;
        auto* starts = temp_zeroed<double>(count, pool_handle);
        // The pool delivers zeros, and a zero would be indistinguishable from a proposed start of
        // 0; missing says that the entry has no proposal yet.
        fill_doubles(missing_value(), starts, count);
        f.entry_starts[b] = starts;
    }
}

void drop_entry_starts(MODELREC* model) {
    if (model->internal_form == FORM_COSAN && model->form_record != nullptr)
        drop_cosan_entry_starts(*static_cast<COSANSPEC*>(model->form_record));
    if (model->internal_form != FORM_RAM || model->form_record == nullptr) return;
    RAMFORM& f = *static_cast<RAMFORM*>(model->form_record);
    // Only the pointers are reset here; the memory goes back with the caller's pool.
    for (double*& s : f.entry_starts) s = nullptr;
}

void fill_position_map(const RAMFORM& f, int32_t* positions) {
    // The positions run: the first n_endo_obs dependent variables, the first n_exo_obs independent
    // ones, the remaining dependent ones, the remaining independent ones. With n_endo 3,
    // n_endo_obs 2, n_exo_obs 1 and 5 variables in all, variables 0 to 4 go to positions 0, 1, 3,
    // 2 and 4.
    const int32_t c8 = f.n_exo_obs, c12 = f.n_endo_obs, c16 = f.n_endo, n = variable_count(f);
    for (int32_t j = 0; j < c16; ++j) {
        // In a recursive model with an order, endo_order[j] is the variable in place j, so the map
        // is filled through its inverse.
        const int32_t v = f.recursive && f.endo_order != nullptr ? f.endo_order[j] : j;
        positions[v] = j < c12 ? j : c8 + j;
    }
    for (int32_t i = c16; i < n; ++i) positions[i] = i < c16 + c8 ? c12 + (i - c16) : i;
}

void pool_group_moments(double* moments, double* means, double* weight_sums, const GROUPREC* group,
                        int32_t component_row, int32_t n, const int32_t* positions, double weight,
                        bool has_means) {
    const GROUPREC& g = *group;
    const int32_t* model_map = group_variable_row(g, component_row);
    if (model_map == nullptr || g.moment_matrix < 0) return;
    const int64_t p = g.nvar, ncov = packed_size(p);
    std::vector<double> s = group_start_moments(g, has_means);
    // When covariances and means cannot be read together, the covariances alone are still used;
    // the means then get no weight from this group.
    if (has_means && s.empty()) s = group_start_moments(g, false);
    if (static_cast<int64_t>(s.size()) < ncov) return;
    const int64_t mcov = packed_size(n);
    auto in_model = [n](int32_t v) { return v >= 0 && v < n; };
    for (int64_t i = 0; i < p; ++i) {
        for (int64_t j = 0; j <= i; ++j) {
            const double x = s[packed_index(i, j)];
            // Missing moments and group variables outside the model are dropped element by
            // element, and no weight is added for them, so the remaining groups still average
            // correctly.
            if (is_missing(x) || !in_model(model_map[i]) || !in_model(model_map[j])) continue;
            const int64_t e = packed_index(positions[model_map[i]], positions[model_map[j]]);
            moments[e] += weight * x;
            weight_sums[e] += weight;
        }
    }
    if (!has_means || static_cast<int64_t>(s.size()) < ncov + p) return;
    for (int64_t i = 0; i < p; ++i) {
        const double x = s[ncov + i];
        if (is_missing(x) || !in_model(model_map[i])) continue;
        const int32_t e = positions[model_map[i]];
        means[e] += weight * x;
        // Mean weights follow the model's packed covariances, hence the offset mcov; the group's
        // own ncov, used to read s, differs when the group has another number of variables.
        weight_sums[mcov + e] += weight;
    }
}

double model_observation_weight(const PROCSTATE* ps, const MODELREC* model) {
    double w = 0.0;
    // Complete and incomplete observations are added, the same measure MissingValueFill sums over
    // the groups for the total weight.
    for (const ModelGroupShare& share : model_group_shares(ps, *model))
        w += (share.group->nobs + share.group->n_incomplete) * share.factor;
    return w;
}

void accumulate_model_starts(double* sums, double* weights, const double* working,
                             int32_t parm_count, double model_weight, double total_weight) {
    // Only the ratio of the shares matters; a total without observations
    // must not divide by zero.
    const double share = total_weight > 0.0 ? model_weight / total_weight : model_weight;
    for (int32_t i = 0; i < parm_count; ++i) {
        // A model without a proposal adds no weight, so the average runs over the models that have
        // one. With a total of 300, weights 200 and 100 and proposals 0.6 and 0.9, the sum is 0.4
        // + 0.3 and the weight 1, giving 0.7; without the second proposal it is 0.4 / (2/3) = 0.6.
        if (weights[i] == kKeepMark || is_missing(working[i])) continue;
        sums[i] += share * working[i];
        weights[i] += share;
    }
}

int combine_model_starts(const double* working, const double* weights, const double* sums,
                         int32_t model_count, double* values, int32_t parm_count) {
    for (int32_t i = 0; i < parm_count; ++i) {
        if (model_count < 2) {
            // With a single model a value that is already there is never overwritten.
            if (is_missing(values[i]) && !is_missing(working[i])) values[i] = working[i];
        } else if (weights[i] != kKeepMark && weights[i] > std::fabs(sums[i]) * kTinyNormal) {
            // The test above requires a weight that is positive and not tiny against the sum,
            // which rules out division by zero and an overflowing quotient; a parameter nobody
            // proposed has weight 0 and keeps its old state.
            values[i] = sums[i] / weights[i];
        }
    }
    return count_missing(values, parm_count);
}

namespace {

// The model passes that fill the values still missing: random values when
// a seed is given, the methods, then defaults; each pass is followed by a
// run of the dependent parameters.
class MissingValueFill {
  public:
    MissingValueFill(PROCSTATE* ps, const StartRequest& request, STARTRESULT* result)
        : ps_(ps),
          scale_variances_(request.scale_variances),
          quiet_(request.quiet),
          result_(result),
          P_(ps->parm_count) {
        for (int32_t mi = 0; mi < ps->model_count; ++mi)
            comb_.models += model_in_use(ps->models[mi]) ? 1 : 0;
        // The total covers every group once and is only needed to turn model weights into shares
        // when there is something to average.
        if (comb_.models > 1) {
            comb_.total_weight = 0.0;
            for (int32_t gi = 0; gi < ps->group_count; ++gi)
                comb_.total_weight += ps->groups[gi].nobs + ps->groups[gi].n_incomplete;
        }
        // If no model runs in the first pass, combine_model_starts still reads this array; as a
        // copy of the current values it then adds nothing.
        working_.assign(ps->parm_values, ps->parm_values + P_);
    }

    // Random values in place of the defaults; whether none is missing
    // after.  M is the count missing before.
    bool random_pass(int M) {
        comb_.prepare(ps_);
        const int R = model_pass(ps_, PassWork::Defaults, comb_, working_, result_);
        // The method is listed as used only if the pass reduced the number of missing parameters.
        if (R < M) result_->slot[START_RANDOM] = 1;
        rerun_dependents();
        return count_missing(ps_->parm_values, P_) == 0;
    }

    // The methods; the variance values they filled are scaled when asked.
    // Whether none is missing after.
    bool methods_pass() {
        comb_.prepare(ps_);
        std::vector<uint8_t> noted(static_cast<size_t>(P_));
        for (int32_t i = 0; i < P_; ++i) noted[i] = is_missing(ps_->parm_values[i]) ? 1 : 0;
        model_pass(ps_, PassWork::Methods, comb_, working_, result_);
        bool filled = false;
        for (int32_t i = 0; i < P_; ++i) {
            // The flags are narrowed from the parameters missing before the pass to those it
            // filled, so values from the user or an earlier step are not marked for scaling.
            if (noted[i] && !is_missing(ps_->parm_values[i]))
                filled = true;
            else
                noted[i] = 0;
        }
        if (filled && scale_variances_) scale_variance_starts(ps_, noted.data());
        // The statements run after the scaling, so that dependent parameters are computed from the
        // scaled values.
        rerun_dependents();
        return count_missing(ps_->parm_values, P_) == 0;
    }

    // The defaults, from the values as the step gave them; what stays
    // missing is reported.
    void defaults_pass() {
        // methods_pass has always run before this, so with two or more models the vectors already
        // have their size and prepare only clears them.
        comb_.created = true;
        comb_.prepare(ps_);
        result_->slot[START_DEFAULTS] = 1;
        std::vector<uint8_t> unset(static_cast<size_t>(P_));
        for (int32_t k = 0; k < P_; ++k) unset[k] = is_missing(ps_->parm_values[k]) ? 1 : 0;
        take_parameters_values(ps_, false);
        // Leaves set only the parameters that just received a PARAMETERS default, and these alone
        // are marked for scale_parameters_defaults.
        for (int32_t k = 0; k < P_; ++k) unset[k] = unset[k] && !is_missing(ps_->parm_values[k]);
        scale_parameters_defaults(ps_, unset);
        rerun_dependents();
        if (count_missing(ps_->parm_values, P_) == 0) return;
        std::vector<uint8_t> defaulted(static_cast<size_t>(P_));
        // Taken before the model pass, because afterwards the parameters it filled could no longer
        // be told from those that had values.
        for (int32_t k = 0; k < P_; ++k) defaulted[k] = is_missing(ps_->parm_values[k]) ? 1 : 0;
        model_pass(ps_, PassWork::Defaults, comb_, working_, result_);
        rerun_dependents();
        settle_default_cosan_variances(ps_, defaulted);
        const int R = count_missing(ps_->parm_values, P_);
        // A quiet request leaves the missing values in place, and compute_start_values then
        // returns an outcome that is not usable.
        if (R > 0 && !quiet_) report_unset_parameters(ps_, R);
    }

  private:
    PROCSTATE* ps_;
    bool scale_variances_;
    bool quiet_;
    STARTRESULT* result_;
    int32_t P_;
    Combination comb_;
    std::vector<double> working_;
};

}  // namespace

StartValuesOutcome compute_start_values(PROCSTATE* ps, StartRequest request) {
    StartValuesOutcome outcome;
    outcome.request = request;
    const int32_t P = ps->parm_count;
    // Without parameters the outcome stays marked as not computed, and finish_start_values returns
    // at once.
    if (P <= 0) return outcome;
    outcome.computed = true;
    STARTRESULT result{};
    // Only values written in the statement are taken now; default ones would otherwise fill
    // parameters that the data and the methods can start better informed.
    take_parameters_values(ps, true);
    rerun_dependents();
    outcome.given.resize(static_cast<size_t>(P));
    // Recorded after the statements have run, so a dependent parameter computed from given values
    // counts as given too. finish_start_values passes these flags to raise_start_variances.
    for (int32_t k = 0; k < P; ++k) outcome.given[k] = is_missing(ps->parm_values[k]) ? 0 : 1;
    int M = count_missing(ps->parm_values, P);
    if (M == 0)
        result.slot[START_ALL_GIVEN] = result.slot[START_USER] = 1;
    else if (M < P)
        result.slot[START_USER] = 1;
    int covariance_count = 0, mean_count = 0;
    estimate_observed_moment_starts(ps, &covariance_count, &mean_count);
    if (covariance_count > 0 || mean_count > 0) result.slot[START_OBSERVED] = 1;
    if (request.scale_variances) scale_variance_starts(ps, nullptr);
    rerun_dependents();
    M = count_missing(ps->parm_values, P);
    if (M > 0) {
        MissingValueFill fill(ps, request, &result);
        // Each pass runs only if the one before left something missing: the random pass needs a
        // nonzero seed, the methods follow if it was not enough, and the defaults come last.
        const bool done = (ps->seed != 0 && fill.random_pass(M)) || fill.methods_pass();
        if (!done) fill.defaults_pass();
    }
    outcome.usable = count_missing(ps->parm_values, P) == 0;
    for (int32_t s = START_USER; s <= START_DEFAULTS; ++s)
        if (result.slot[s] != 0) outcome.methods.push_back(s);
    outcome.defaults_after_memory = result.slot[START_DEFAULTS] && result.slot[START_NO_MEMORY];
    return outcome;
}

void finish_start_values(PROCSTATE* ps, StartValuesOutcome& outcome) {
    if (!outcome.computed) return;
    const bool quiet = outcome.request.quiet;
    if (outcome.request.report_methods && !quiet && outcome.defaults_after_memory)
        host_emit_message(msg::kCatalogue, msg::kDefaultsAfterMemory);
    // The adjustments change the parameter values in place, so the statements are run only after
    // all of them and meet the values the fit will start from.
    move_starts_into_bounds(ps);
    if (ps->mixture_count > 0 && ps->mixtures != nullptr)
        pelox::evaluate::adjust_mixing_weight_starts(ps->mixtures, ps->mixture_count,
                                                     ps->parm_count, ps->parm_values);
    if (ps->unique_variance_count > 0) adjust_unique_variances(ps);
    raise_start_variances(ps, outcome.given, quiet);
    if (ps->options == nullptr || !opt_on(ps->options, procopt::kProgramStatements)) return;
    // A normal request reports problems and stops the step; a quiet one only lowers usable, so the
    // caller can discard these starts, and never raises it again.
    if (!quiet)
        final_statement_run(ps);
    else if (!statements_run_cleanly(ps))
        outcome.usable = false;
}

}  // namespace pelox::start
