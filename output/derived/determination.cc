// The Determination table: coefficients of determination of all variables,
// the latent and the observed variables, and of the sets that STRUCTEQ and
// DETERM statements name.
#include "output/derived/determination.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/host_bindings.h"
#include "core/missing.h"
#include "core/results_table.h"
#include "core/results_texts.h"
#include "core/statement_scope.h"
#include "evaluate/model_forms_eval.h"
#include "evaluate/ram_access.h"
#include "grammar/value_blocks.h"
#include "languages/path_language.h"
#include "moment_deriv.h"
#include "numeric/cholesky_packed.h"
#include "output/derived/all_variable_moments.h"
#include "output/derived/derived_phase.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "proc_options.h"

namespace {

constexpr int kCatalogue = 352;
constexpr int kTableLabel = 4821;
constexpr int kLabelAll = 4960;
constexpr int kLabelLatent = 4962;
constexpr int kLabelManifest = 4963;
constexpr int kLabelSet = 4964;
constexpr int kMsgAllFailed = 2083;
constexpr int kMsgLatentFailed = 2085;
constexpr int kMsgManifestFailed = 2086;
constexpr int kMsgNotSupported = 2105;
constexpr int kMsgDuplicate = 2265;
constexpr int kMsgUnknown = 2266;
constexpr int kMsgDuplicateLabelled = 2271;
constexpr int kMsgUnknownLabelled = 2272;
constexpr int kMsgOneFailed = 2077;
constexpr int kMsgSomeFailed = 2078;
constexpr int kMinWidth = 43;
constexpr int kMaxWidth = 68;
constexpr int kLabelCap = 200;
constexpr int kTextCap = 256;

using pelox::packed_index;
using pelox::packed_size;

template <class... A>
void note(int number, const MODELREC& m, const A&... args) {
    host_emit_message(kCatalogue, number, m.display_name_length,
                      m.display_name != nullptr ? m.display_name : "", args...);
}

// P: the residual covariances of the dependent variables and the
// covariances of the independent ones, in form positions.
std::vector<double> residual_covariances(const RAMFORM& f, const double* pv) {
    const int u = f.n_endo, n = u + f.n_exo;
    std::vector<double> p(packed_size(n), 0.0);
    auto add = [&p](int r, int c, double v) {
        p[r >= c ? packed_index(r, c) : packed_index(c, r)] += v;
    };
    for_each_element(f, RAM_PDD, pv,
                     [&](int32_t, int32_t r, int32_t c, double v, double) { add(r, c, v); });
    for_each_element(f, RAM_PII, pv, [&](int32_t, int32_t r, int32_t c, double v, double) {
        add(u + r, u + c, v);
    });
    for_each_element(f, RAM_PID, pv,
                     [&](int32_t, int32_t k, int32_t i, double v, double) { add(u + k, i, v); });
    return p;
}

double log_determinant(const std::vector<double>& a, const std::vector<int32_t>& set, bool* ok) {
    const int n = static_cast<int>(set.size());
    std::vector<double> sub(packed_size(n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            const int r = std::max(set[i], set[j]), c = std::min(set[i], set[j]);
            sub[packed_index(i, j)] = a[packed_index(r, c)];
        }
    double logdet = 0.0;
    *ok = pelox::factor_cholesky_packed(n, 0.0, &logdet, sub.data()) == 0;
    return logdet;
}

// The STRUCTEQ and DETERM statements in the PROC scope and the model's own.
std::vector<const STMTNODE*> determination_statements(const PROCSTATE* ps, const MODELREC& m) {
    std::vector<const STMTNODE*> out;
    auto collect = [&out](STMTNODE* start) {
        for (STMTNODE* from = start; from != nullptr;) {
            STMTNODE* found = nullptr;
            if (find_statement_in_scope("STRUCTEQ", "DETERM  ", from, &found, 3,
                                        kModelGroupBoundaries, 0) == 0)
                return;
            out.push_back(found);
            from = found->next;
        }
    };
    if (ps->options == nullptr) return out;
    collect(ps->options->next);
    if (m.number != 0 && m.statement != nullptr && m.statement != ps->options)
        collect(m.statement->next);
    return out;
}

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

std::string statement_label(const STMTNODE* node) {
    const int slot = pelox::grammar::structeqblock::kLabel;
    if (node->values == nullptr || node->nvalues <= slot) return {};
    const OPTSLOT& s = node->values[slot];
    if (s.extra == nullptr || s.value.count <= 0) return {};
    return std::string(static_cast<const char*>(s.extra), static_cast<size_t>(s.value.count));
}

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

int32_t compute_determination_coefficient(const std::vector<double>& sigma,
                                          const std::vector<double>& p,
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

void print_determination(MODELREC* model) {
    if (model == nullptr) return;
    PROCSTATE* ps = current_procstate();
    const std::vector<const STMTNODE*> statements = determination_statements(ps, *model);
    const bool flag = model->statement != nullptr && opt_on(model->statement, procopt::kPdeterm);
    if (!flag && statements.empty()) return;
    const int32_t language = effective_language(model);
    if (language == LANG_COSAN || language == LANG_MSTRUCT || model->internal_form != FORM_RAM ||
        model->form_record == nullptr) {
        note(kMsgNotSupported, *model);
        return;
    }
    const auto& form = *static_cast<const RAMFORM*>(model->form_record);
    const std::vector<ModelVariable> vars = model_variables(*model, form);
    if (vars.empty()) return;
    std::vector<double> sigma;
    if (!implied_covariances(*model, form, ps->parm_values, sigma)) {
        // Without Sigma every value would be missing: say why once.
        note(kMsgAllFailed, *model);
        return;
    }
    const std::vector<double> p = residual_covariances(form, ps->parm_values);

    int32_t number = model->number;
    HOSTTEXT* coef = nullptr;
    double value = missing_value();
    ResultsTable t(ps, "Determination", host_make_message_text(kCatalogue, kTableLabel));
    if (number != 0) t.int_column("Model", &number);
    t.text_column("DetermCoef", &coef);
    t.double_column("Value", &value);
    t.end_columns();
    std::vector<OUTATTR> bind;
    add_template_text(bind, "TitleText", model_title_text(model));
    add_template_int(bind, "Width",
                     std::clamp(flag ? 0 : label_width(statements), kMinWidth, kMaxWidth));
    t.bind(std::move(bind));

    auto row = [&](int label, const std::vector<int32_t>& set, int failed_message) {
        coef = host_make_message_text(kCatalogue, label);
        value = missing_value();
        if (!set.empty() &&
            compute_determination_coefficient(sigma, p, set, &value) != kDeterminationOk)
            note(failed_message, *model);
        t.row();
    };
    std::vector<int32_t> all, latent, manifest;
    for (const ModelVariable& v : vars) {
        all.push_back(v.position);
        (v.observed ? manifest : latent).push_back(v.position);
    }
    // A factor model's sets are its manifest variables and its statements.
    if (language != LANG_FACTOR) {
        row(kLabelAll, all, kMsgAllFailed);
        row(kLabelLatent, latent, kMsgLatentFailed);
    }
    row(kLabelManifest, manifest, kMsgManifestFailed);

    int failures = 0;
    for (const STMTNODE* s : statements) {
        const std::string label = statement_label(s);
        std::vector<int32_t> set;
        std::string names;
        for (const std::string& name : statement_names(s)) {
            auto it = std::find_if(vars.begin(), vars.end(), [&](const ModelVariable& v) {
                return names_equal(v.name.data(), static_cast<int>(v.name.size()), name.data(),
                                   static_cast<int>(name.size()));
            });
            if (it == vars.end()) {
                if (label.empty())
                    note(kMsgUnknown, *model, name);
                else
                    note(kMsgUnknownLabelled, *model, name, label);
                continue;
            }
            if (std::find(set.begin(), set.end(), it->position) != set.end()) {
                if (label.empty())
                    note(kMsgDuplicate, *model, name);
                else
                    note(kMsgDuplicateLabelled, *model, name, label);
                continue;
            }
            set.push_back(it->position);
            names += it->name + " ";
        }
        if (set.empty()) continue;
        value = missing_value();
        if (compute_determination_coefficient(sigma, p, set, &value) != kDeterminationOk)
            ++failures;
        std::string text = label.empty() ? names : label;
        if (static_cast<int>(text.size()) > kTextCap) text.resize(kTextCap);
        coef = host_make_message_text(kCatalogue, kLabelSet, text);
        t.row();
    }
    t.finish();
    if (failures == 1) note(kMsgOneFailed, *model);
    if (failures > 1) note(kMsgSomeFailed, *model, failures);
}
