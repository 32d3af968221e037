// The Determination table: coefficients of determination of all variables,
// the latent and the observed variables, and of the sets that STRUCTEQ and
// DETERM statements name.
#include "output/derived/determination.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/output/results_table.h"
#include "core/output/results_texts.h"
#include "core/statements/statement_scope.h"
#include "evaluate/model_forms_eval.h"
#include "evaluate/ram_access.h"
#include "grammar/value_blocks.h"
#include "host/message_numbers.h"
#include "languages/lismod_language.h"
#include "languages/path_language.h"
#include "moment_deriv.h"
#include "numeric/cholesky_packed.h"
#include "output/derived/all_variable_moments.h"
#include "output/derived/dependent_variables.h"
#include "output/derived/derived_phase.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "proc_options.h"

using pelox::evaluate::for_each_element;
using namespace pelox::languages;
using namespace pelox::core;

namespace pelox::output {

namespace {

// The table's Width attribute is clamped to this range, so a widest label of 12 characters gives
// 43, one of 50 gives 50 and one of 120 gives 68.
constexpr int kMinWidth = 43;
constexpr int kMaxWidth = 68;
// Limits what a single statement can contribute to label_width; a label of 250 characters counts
// as 200 before print_table clamps the result to kMaxWidth.
constexpr int kLabelCap = 200;
// Longest text, in bytes, of a statement's row; statement_rows cuts longer labels or name lists to
// this size.
constexpr int kTextCap = 256;

using pelox::packed_index;
using pelox::packed_size;

// Puts the model's name, as a length and pointer pair, ahead of args, so a message number passed
// here must belong to a message whose first argument is that name.
template <class... A>
void note(int number, const MODELREC& m, const A&... args) {
    host_emit_message(msg::kCatalogue, number, m.display_name_length,
                      m.display_name != nullptr ? m.display_name : "", args...);
}

// P: the residual covariances of the dependent variables and the
// covariances of the independent ones, in form positions.
WorkVector<double> residual_covariances(const RAMFORM& f, const double* pv) {
    // Endogenous variables take form positions 0 to u-1 and exogenous ones u to n-1. The blocks
    // number their rows and columns from 0, hence the shifts by u below.
    const int u = f.n_endo, n = u + f.n_exo;
    // Starts from zeros because the blocks need not have an element for every pair; a pair without
    // one keeps covariance 0.
    WorkVector<double> p = work_vector<double>(packed_size(n), 0.0);
    auto add = [&p](int r, int c, double v) {
        // Only the lower triangle is stored, so an element given as (r, c) with r < c is mirrored
        // first. Adding instead of assigning lets several elements contribute to the same cell.
        p[r >= c ? packed_index(r, c) : packed_index(c, r)] += v;
    };
    for_each_element(f, RAM_PDD, pv,
                     [&](int32_t, int32_t r, int32_t c, double v, double) { add(r, c, v); });
    for_each_element(f, RAM_PII, pv, [&](int32_t, int32_t r, int32_t c, double v, double) {
        add(u + r, u + c, v);
    });
    // Rows of this block are exogenous and columns endogenous: with u = 3, element (1, 2) lands in
    // row 4, column 2 of P.
    for_each_element(f, RAM_PID, pv,
                     [&](int32_t, int32_t k, int32_t i, double v, double) { add(u + k, i, v); });
    return p;
}

// Factors the submatrix of a that the form positions in set pick out and returns the log of its
// determinant, which is meaningful only when *ok is true. The set must not repeat a position,
// since two equal rows make the submatrix singular. May throw std::bad_alloc from the work memory.
double log_determinant(const WorkVector<double>& a, const std::vector<int32_t>& set, bool* ok) {
    const int n = static_cast<int>(set.size());
    WorkVector<double> sub = work_vector<double>(packed_size(n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            // The set follows list order, not ascending positions, so the larger position has to
            // become the row to stay in the stored triangle. The order of the set does not affect
            // the determinant.
            const int r = std::max(set[i], set[j]), c = std::min(set[i], set[j]);
            sub[packed_index(i, j)] = a[packed_index(r, c)];
        }
    double logdet = 0.0;
    *ok = pelox::numeric::factor_cholesky_packed_sized(n, 0.0, &logdet, sub.data()) == 0;
    return logdet;
}

// The STRUCTEQ and DETERM statements in the PROC scope and the model's own.
std::vector<const STMTNODE*> determination_statements(const PROCSTATE* ps, const MODELREC& m) {
    std::vector<const STMTNODE*> out;
    auto collect = [&out](STMTNODE* start) {
        // Each search resumes just after the last hit, so the statements come out in source order.
        // A null start collects nothing.
        for (STMTNODE* from = start; from != nullptr;) {
            STMTNODE* found = nullptr;
            // A result of 0 ends this scan; the return leaves the lambda, not the enclosing
            // function, so the model's own scope is still searched.
            if (find_statement_in_scope("STRUCTEQ", "DETERM  ", from, &found, 3,
                                        kModelGroupBoundaries, 0) == 0)
                return;
            out.push_back(found);
            from = found->next;
        }
    };
    if (ps->options == nullptr) return out;
    collect(ps->options->next);
    // When the model's statement is the PROC statement itself, its scope has just been scanned,
    // and a second pass would list the same statements twice and print their rows twice.
    if (m.number != 0 && m.statement != nullptr && m.statement != ps->options)
        collect(m.statement->next);
    return out;
}

// The variable names listed in a statement, in the order written. A node without the slot gives an
// empty list, and a null name becomes an empty string.
std::vector<std::string> statement_names(const STMTNODE* node) {
    std::vector<std::string> out;
    const int slot = pelox::grammar::structeqblock::kVars;
    if (node->values == nullptr || node->nvalues <= slot) return out;
    const OPTSLOT* list = &node->values[slot];
    for (int k = 0; k < list->value.count; ++k) {
        int length = 0;
        const char* name = host_get_list_name(list, k, &length);
        out.emplace_back(name != nullptr ? name : "", name != nullptr ? length : 0);
    }
    return out;
}

// The label's length comes from value.count, not from a terminator. An empty result means "no
// label", and callers then fall back to the variable names.
std::string statement_label(const STMTNODE* node) {
    const int slot = pelox::grammar::structeqblock::kLabel;
    if (node->values == nullptr || node->nvalues <= slot) return {};
    const OPTSLOT& s = node->values[slot];
    if (s.extra == nullptr || s.value.count <= 0) return {};
    return std::string(static_cast<const char*>(s.extra), static_cast<size_t>(s.value.count));
}

// The widest row text the statements ask for: the label's length, or for an unlabelled statement
// the sum of its name lengths, so names of 5, 7 and 6 characters count 18. Without statements the
// result is 0.
int label_width(const std::vector<const STMTNODE*>& statements) {
    int width = 0;
    for (const STMTNODE* s : statements) {
        const std::string label = statement_label(s);
        int w = 0;
        if (!label.empty()) {
            w = static_cast<int>(label.size());
        } else {
            for (const std::string& n : statement_names(s)) w += static_cast<int>(n.size());
        }
        width = std::max(width, std::min(w, kLabelCap));
    }
    return width;
}

}  // namespace

const char* determination_status_name(int32_t status) {
    switch (status) {
        case kDeterminationOk:
            return "ok";
        case kDeterminationSingular:
            return "determinant not formed";
        default:
            return "unknown";
    }
}

// Computes 1 - |P| / |Sigma| over the set, with both matrices indexed by the same form positions.
// For one variable with total variance 4 and residual variance 1 this is 1 - exp(ln 1 - ln 4) =
// 0.75. Subtracting logs avoids overflow or underflow in the determinants themselves. The value
// stays missing if either factorization fails or std::bad_alloc is thrown.
int32_t compute_determination_coefficient(const WorkVector<double>& sigma,
                                          const WorkVector<double>& p,
                                          const std::vector<int32_t>& set, double* value) {
    *value = missing_value();
    bool ok_t = false, ok_r = false;
    const double ld_t = log_determinant(sigma, set, &ok_t);
    if (!ok_t) return kDeterminationSingular;
    const double ld_r = log_determinant(p, set, &ok_r);
    if (!ok_r) return kDeterminationSingular;
    *value = 1.0 - std::exp(ld_r - ld_t);
    return kDeterminationOk;
}

// Sorts the variables into the sets for the default rows and the list that statements may name. It
// relies on vars being in the order of model_variables, because etas are recognized by their index
// in that list; the sets themselves hold form positions.
DeterminationSets determination_sets(const MODELREC& m, const std::vector<ModelVariable>& vars) {
    DeterminationSets d;
    const int32_t language = effective_language(&m);
    const auto* lismod = language == LANG_LISMOD && m.language_record != nullptr
                             ? static_cast<const LISMODSPEC*>(m.language_record)
                             : nullptr;
    // Outside LISMOD every variable can be named, and with eta_first equal to nameable the eta
    // test in the loop is never true.
    int32_t nameable = static_cast<int32_t>(vars.size());
    int32_t eta_first = nameable;
    bool beta_etas_only = false;
    // FACTOR models get the manifest row alone; the other sets are still filled below but not
    // printed.
    if (language == LANG_FACTOR) {
        d.all_row = d.latent_row = false;
    } else if (lismod != nullptr) {
        const int32_t form = lismod->form;
        // These two forms have no determination table; the caller sees supported as false and
        // reports it.
        if (form == LISMOD_FORM_X_ONLY || form == LISMOD_FORM_Y_ONLY) {
            d.supported = false;
            return d;
        }
        d.lismod = true;
        d.all_row =
            form != LISMOD_FORM_X_XI && form != LISMOD_FORM_Y_ETA && form != LISMOD_FORM_Y_XI;
        d.latent_row = d.all_row && form != LISMOD_FORM_X_Y;
        // The sets name the dependent variables only: y, x unless the xi
        // stand for them, eta unless they are the y or independent.
        eta_first = lismod->ny + (lismod->xi_is_x ? 0 : lismod->nx);
        const bool etas_listed = !lismod->eta_is_y && form != LISMOD_FORM_Y_ETA;
        // With ny = 4, nx = 3, xi distinct from x and neta = 2, eta_first is 7 and nameable is 9,
        // so entries from index 9 on cannot be named. When the etas are not listed, nameable stops
        // at 7.
        nameable = std::min(nameable, eta_first + (etas_listed ? lismod->neta : 0));
        beta_etas_only = form == LISMOD_FORM_Y_ETA_BETA;
    }
    for (int32_t i = 0; i < static_cast<int32_t>(vars.size()); ++i) {
        const ModelVariable& v = vars[static_cast<size_t>(i)];
        // Without _BETA_ entries into it an eta of the y-and-eta form is
        // not dependent: it joins neither the sets nor the statements.
        const bool eta = i >= eta_first && i < nameable;
        // The order of the tests matters: beta_etas_only is set only with a LISMOD record, so
        // lismod is not dereferenced when null, and eta guarantees that i - eta_first is a valid
        // eta index.
        const bool eligible =
            i < nameable && !(beta_etas_only && eta && !lismod_eta_in_beta(*lismod, i - eta_first));
        if (eligible) d.nameable.push_back(v);
        // Observed variables enter the manifest set even when statements cannot name them.
        if (v.observed) d.manifest.push_back(v.position);
        if (beta_etas_only) {
            if (v.observed || (eta && eligible)) d.all.push_back(v.position);
            if (eta && eligible) d.latent.push_back(v.position);
        } else {
            d.all.push_back(v.position);
            if (!v.observed) d.latent.push_back(v.position);
        }
    }
    return d;
}

namespace {

// Fills the rows of the table. The columns are bound to the addresses of coef and value, so both
// must be set before row() is called, and the struct must stay in place and outlive the table.
// sigma and p are borrowed from the caller.
struct DeterminationTable {
    MODELREC* model;
    const WorkVector<double>& sigma;
    const WorkVector<double>& p;
    HOSTTEXT* coef = nullptr;
    double value = 0.0;
    ResultsTable* table = nullptr;

    // One default row; the set's value stays missing, with a message, when
    // memory runs out or a determinant cannot be formed.
    void default_row(int label, const std::vector<int32_t>& set, int no_memory, int failed) {
        coef = host_make_message_text(msg::kCatalogue, label);
        value = missing_value();
        // An empty set still gets its row, with a missing value and no message.
        if (!set.empty()) {
            // Catching here confines a memory shortage to this row; if it escaped,
            // print_determination would abandon the rows that follow.
            try {
                if (compute_determination_coefficient(sigma, p, set, &value) != kDeterminationOk)
                    note(failed, *model);
            } catch (const std::bad_alloc&) {
                value = missing_value();
                note(no_memory, *model);
            }
        }
        table->row();
    }

    // The set a statement names; unknown and repeated names are reported.
    std::vector<int32_t> statement_set(const STMTNODE* s, const std::vector<ModelVariable>& vars,
                                       std::string* names) const {
        const std::string label = statement_label(s);
        std::vector<int32_t> set;
        for (const std::string& name : statement_names(s)) {
            // vars is the nameable list, so a variable that exists in the model but may not be
            // named, such as an eta without _BETA_ entries, is reported as unknown.
            auto it = std::find_if(vars.begin(), vars.end(), [&](const ModelVariable& v) {
                return names_equal(v.name.data(), static_cast<int>(v.name.size()), name.data(),
                                   static_cast<int>(name.size()));
            });
            if (it == vars.end()) {
                if (label.empty())
                    note(msg::kDetermUnknownName, *model, name);
                else
                    note(msg::kUnknownLabelled, *model, name, label);
                continue;
            }
            // A repeated position would give the submatrix two identical rows and a zero
            // determinant, so the repeat is reported and dropped and the rest of the set is still
            // used.
            if (std::find(set.begin(), set.end(), it->position) != set.end()) {
                if (label.empty())
                    note(msg::kDetermNameTwice, *model, name);
                else
                    note(msg::kDuplicateLabelled, *model, name, label);
                continue;
            }
            set.push_back(it->position);
            *names += it->name + " ";
        }
        return set;
    }

    // The rows of the STRUCTEQ and DETERM statements; the sets that ran out
    // of memory or whose determinants could not be formed are counted and
    // reported once.
    void statement_rows(const std::vector<const STMTNODE*>& statements,
                        const std::vector<ModelVariable>& vars) {
        int failures = 0, no_memory = 0;
        for (const STMTNODE* s : statements) {
            value = missing_value();
            std::string names;
            const std::vector<int32_t> set = statement_set(s, vars, &names);
            // A statement with no usable name gets no row; its names have already been reported.
            if (set.empty()) continue;
            try {
                if (compute_determination_coefficient(sigma, p, set, &value) != kDeterminationOk)
                    ++failures;
            } catch (const std::bad_alloc&) {
                value = missing_value();
                ++no_memory;
            }
            const std::string label = statement_label(s);
            std::string text = label.empty() ? names : label;
            if (static_cast<int>(text.size()) > kTextCap) text.resize(kTextCap);
            coef = host_make_message_text(msg::kCatalogue, msg::kCustomSetLabel, text);
            table->row();
        }
        if (no_memory == 1) note(msg::kDetermSetNoMemory, *model);
        if (no_memory > 1) note(msg::kDetermSetsNoMemory, *model, static_cast<double>(no_memory));
        if (failures == 1) note(msg::kDetermSetFailed, *model);
        if (failures > 1) note(msg::kDetermSetsFailed, *model, failures);
    }
};

void print_table(PROCSTATE* ps, MODELREC* model, const DeterminationSets& sets,
                 const std::vector<const STMTNODE*>& statements, bool flag,
                 const WorkVector<double>& sigma, const WorkVector<double>& p) {
    // The column keeps the address of this local copy, which therefore has to live until finish().
    int32_t number = model->number;
    // Declared before the table so that it is destroyed after it, as the table's columns point
    // into it.
    DeterminationTable dt{model, sigma, p};
    ResultsTable t(ps, "Determination",
                   host_make_message_text(msg::kCatalogue, msg::kDeterminationLabel));
    dt.table = &t;
    if (number != 0) t.int_column("Model", &number);
    t.text_column("DetermCoef", &dt.coef);
    t.double_column("Value", &dt.value);
    t.end_columns();
    std::vector<OUTATTR> bind;
    add_template_text(bind, "TitleText", model_title_text(model));
    // With the model's own option on, the statement labels are ignored and the width is the
    // minimum, 43.
    add_template_int(bind, "Width",
                     std::clamp(flag ? 0 : label_width(statements), kMinWidth, kMaxWidth));
    t.bind(std::move(bind));
    if (sets.all_row)
        dt.default_row(msg::kLabelAll, sets.all, msg::kDetermAllNoMemory, msg::kDetermAllFailed);
    if (sets.latent_row) {
        if (sets.lismod)
            dt.default_row(msg::kLabelLatentEta, sets.latent, msg::kDetermEtaNoMemory,
                           msg::kDetermEtaFailed);
        else
            dt.default_row(msg::kLabelLatent, sets.latent, msg::kDetermLatentNoMemory,
                           msg::kDetermLatentFailed);
    }
    dt.default_row(msg::kLabelManifest, sets.manifest, msg::kDetermManifestNoMemory,
                   msg::kDetermManifestFailed);
    dt.statement_rows(statements, sets.nameable);
    t.finish();
}

}  // namespace

int32_t print_determination(PROCSTATE* ps, MODELREC* model) {
    if (model == nullptr) return 0;
    const std::vector<const STMTNODE*> statements = determination_statements(ps, *model);
    // Either this option or a single STRUCTEQ or DETERM statement is enough to request the table,
    // and the default rows are printed in both cases.
    const bool flag = model->statement != nullptr && opt_on(model->statement, procopt::kPdeterm);
    if (!flag && statements.empty()) return 0;
    const int32_t language = effective_language(model);
    // The cast below is valid only for a RAM form record, so other internal forms must leave here.
    if (language == LANG_COSAN || language == LANG_MSTRUCT || model->internal_form != FORM_RAM ||
        model->form_record == nullptr) {
        note(msg::kNotSupported, *model);
        return 0;
    }
    const auto& form = *static_cast<const RAMFORM*>(model->form_record);
    const std::vector<ModelVariable> vars = model_variables(*model, form);
    const DeterminationSets sets = determination_sets(*model, vars);
    if (!sets.supported) {
        note(msg::kNotSupported, *model);
        return 0;
    }
    if (vars.empty()) return 0;
    // Covers the model-wide matrices and the table; shortages while computing a single set are
    // handled inside DeterminationTable and do not reach this handler.
    try {
        WorkVector<double> sigma(work_memory());
        if (!implied_covariances(*model, form, ps->parm_values, sigma)) {
            // Without Sigma every value would be missing: say why once.
            note(msg::kDetermAllFailed, *model);
            return 0;
        }
        // Must use the same parameter values as Sigma, since the coefficients compare the two
        // matrices position by position.
        const WorkVector<double> p = residual_covariances(form, ps->parm_values);
        print_table(ps, model, sets, statements, flag, sigma, p);
    } catch (const std::bad_alloc&) {
        // No room for the model's covariance matrices: no table.
        return kAllocFailed;
    }
    return 0;
}

}  // namespace pelox::output
