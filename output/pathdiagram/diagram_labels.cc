// Label texts of a path diagram's parameters.
#include "output/pathdiagram/diagram_labels.h"

#include <cmath>
#include <cstring>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/text/text_utils.h"
#include "host/message_numbers.h"
#include "languages/factor_language.h"
#include "numeric/normal_dist.h"

using namespace pelox::evaluate;
using pelox::core::compare_names;
using pelox::core::host_emit_message;
using pelox::core::real_text;
using pelox::core::trimmed_length;
using pelox::languages::factor_spec;

namespace pelox::output {

namespace {

// A standard error at most this fraction of the estimate counts as zero.
constexpr double kZeroStderrRatio = 2.225073858507202e-308;
constexpr double kSmallestNormal = 2.2250738585072014e-308;
// Places of a value on a label: fewer decimals, then E notation, when the
// value needs them.
constexpr int kValueField = 7;

void note(int number, const MODELREC* m) {
    host_emit_message(msg::kCatalogue, number, m->display_name_length,
                      m->display_name != nullptr ? m->display_name : "");
}

std::string format_value(double v, int decimals) { return real_text(v, kValueField, decimals); }

std::string parameter_name(const PdLabelContext& c, int32_t parameter) {
    if (c.parameter_names == nullptr || parameter < 0) return std::string();
    const NAMEREF& n = c.parameter_names[parameter];
    if (n.name == nullptr) return std::string();
    return std::string(n.name, static_cast<size_t>(trimmed_length(n.name, n.length)));
}

bool starts_with_name(const std::string& s, const char* prefix) {
    const int n = static_cast<int>(std::strlen(prefix));
    return static_cast<int>(s.size()) > n && compare_names(s.data(), n, prefix, n) == 0;
}

// The language index of the variable at a node or error node position.
int32_t language_index(const PdLabelContext& c, int32_t position) {
    const PdNode* node = c.graph->at(position);
    if (node == nullptr) return -1;
    if (position >= c.graph->node_count()) node = c.graph->at(node->partner);
    const NAMEREF* r =
        c.form->variable_refs != nullptr ? c.form->variable_refs[node->variable] : nullptr;
    return r != nullptr ? r->index : node->variable;
}

void append_initial_label(std::string* out, const PDLINK& link, const PdLabelContext& c) {
    if (link.parameter == -1) {
        if (std::fabs(link.value - 1.0) < kSmallestNormal)
            *out += "1";
        else if (std::fabs(link.value) < kPdZeroFixed)
            *out += "0";
        else
            *out += format_value(link.value, c.options->estimate_decimals);
        return;
    }
    const std::string name = parameter_name(c, link.parameter);
    // Generated names say nothing a user wrote.
    if (starts_with_name(name, "_Parm") || starts_with_name(name, "_Add")) return;
    *out += name;
}

// The parameters of an exploratory factor model are the echelon pattern's
// generated loadings and variances: their names say nothing a user wrote,
// so they label nothing, and its initial diagram carries no labels.
bool exploratory_factor(const MODELREC* m) {
    if (m == nullptr || effective_language(m) != LANG_FACTOR) return false;
    const FACTORSPEC* s = factor_spec(m);
    return s != nullptr && s->exploratory != 0;
}

}  // namespace

bool pd_labels_apply(const PdLabelContext& c) {
    const PDOPTIONS& o = *c.options;
    return c.kind == PDKIND_INITIAL || o.estimates || o.significance_marks || o.parameter_names;
}

void append_parameter_label(std::string* out, const PDLINK& link, int item_code,
                            PdLabelContext* c) {
    const PDOPTIONS& o = *c->options;
    const bool exploratory = exploratory_factor(c->model);
    if (c->kind == PDKIND_INITIAL) {
        if (o.initial_labels && !exploratory) append_initial_label(out, link, *c);
        return;
    }
    if (o.parameter_names && !exploratory && link.parameter != -1) {
        *out += parameter_name(*c, link.parameter);
        if (o.estimates) *out += "= ";
    }
    const bool standardized = c->kind == PDKIND_STANDARDIZED;
    double value = link.value, se = link.stderr_value;
    bool fixed = link.parameter == -1;
    // A value that depends on no parameter.
    bool constant = fixed;
    if (standardized) {
        STDSOLITEM item;
        item.estimate = link.value;
        item.parameter = link.parameter >= 0 ? link.parameter : -1;
        const bool path_like = item_code == PDITEM_ENDO_PATH || item_code == PDITEM_EXO_PATH ||
                               item_code == PDITEM_ENDO_MEAN || item_code == PDITEM_EXO_MEAN;
        item.kind = path_like ? STD_PATH : STD_COVARIANCE;
        item.row = language_index(*c, link.end_a);
        item.column = link.end_b < 0 ? -1 : language_index(*c, link.end_b);
        int32_t no_se = 1;
        const int32_t status =
            evaluate_standardized_solution(&no_se, *c->standardized, STD_MODE_STANDARDIZE, &item);
        value = item.std_value;
        // A standard error refused its work memory leaves the value free.  A
        // value that depends on no parameter is fixed where its parameter
        // is; a free one that the standardization makes a constant (the
        // variance of an exogenous variable is 1 by definition) is
        // standardized, not fixed, and shows its value alone.
        constant = status > 0 || standardized_constant(*c->standardized, status, no_se);
        fixed = constant && (fixed || status > 0);
        se = !c->standardized->want_se || status != 0 || no_se != 0 ||
                     is_missing(item.std_variance) || item.std_variance < 0.0
                 ? missing_value()
                 : std::sqrt(item.std_variance);
    }
    if (o.estimates) {
        if (is_missing(value))
            *out += ".";
        else if (constant && std::fabs(value - 1.0) < kPdUnitTol)
            *out += "1";
        else
            *out += format_value(value, o.estimate_decimals);
    }
    if (!o.significance_marks) return;
    if (fixed) {
        *out += "(fixed)";
        return;
    }
    if (constant) return;
    const bool stderrs = c->has_stderrs && (!standardized || c->standardized->want_se);
    if (!o.stderr_marks || !stderrs) return;
    if (is_missing(value)) {
        if (!c->warned_missing_estimate) {
            c->warned_missing_estimate = true;
            note(standardized ? msg::kMissingStdEstimate : msg::kMissingEstimate, c->model);
        }
        return;
    }
    if (is_missing(se)) {
        if (!c->warned_missing_stderr) {
            c->warned_missing_stderr = true;
            *out += "?";
            note(standardized ? msg::kMissingStdStderr : msg::kMissingStderr, c->model);
        }
        return;
    }
    if (!std::isgreater(se, std::fabs(value) * kZeroStderrRatio)) {
        *out += "**";
        return;
    }
    const double z = std::fabs(value / se);
    if (z > pelox::numeric::compute_normal_quantile(0.995))
        *out += "**";
    else if (z > pelox::numeric::compute_normal_quantile(0.975))
        *out += "*";
}

}  // namespace pelox::output
