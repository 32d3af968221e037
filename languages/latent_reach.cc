// Latent variables that reach no observed variable: the graph of a
// language record's variables, the search from the observed variables
// back along the paths, and the messages that name what is left.
#include "languages/latent_reach.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <string>
#include <utility>

#include "constraints.h"
#include "core/data/data_set_names.h"
#include "core/data/missing.h"
#include "core/data/text_cause.h"
#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/statements/statement_scope.h"
#include "core/text/name_index.h"
#include "core/text/text_utils.h"
#include "grouprec.h"
#include "host/message_numbers.h"
#include "languages/language_ops.h"
#include "languages/model_pool.h"
#include "name_distance.h"
#include "proc_options.h"

using namespace pelox::core;

namespace pelox::languages {

std::vector<int32_t> variables_reaching_no_target(const VariableGraph& graph) {
    const size_t n = graph.target.size();
    std::vector<uint8_t> reaches(graph.target.begin(), graph.target.end());
    std::vector<int32_t> open;
    for (size_t v = 0; v < n; ++v) {
        if (reaches[v]) open.push_back(static_cast<int32_t>(v));
    }
    // Backwards along the paths: a cause of a variable that reaches a target
    // reaches it too.
    while (!open.empty()) {
        const int32_t v = open.back();
        open.pop_back();
        for (const int32_t u : graph.causes[static_cast<size_t>(v)]) {
            if (reaches[static_cast<size_t>(u)]) continue;
            reaches[static_cast<size_t>(u)] = 1;
            open.push_back(u);
        }
    }
    std::vector<int32_t> left;
    for (size_t v = 0; v < n; ++v) {
        if (!reaches[v]) left.push_back(static_cast<int32_t>(v));
    }
    return left;
}

namespace {

// The relation code of a LINCON equality.
constexpr int32_t kRelationEqual = 3;

// Messages name at most this many variables; a count stands for the rest.
constexpr size_t kMaxNamedVariables = 3;

struct NamedVariable {
    NAMEREF name;  // its first occurrence (the key of an unnamed one)
    bool may_be_latent;
    const char* statement;
    // An unnamed variable: column `column` (from 0) of `matrix`; -1 else.
    NAMEREF matrix{};
    int32_t column = -1;
    // A named column that only its term knows: the term (from 0) and the
    // name; -1 else.
    int32_t term = -1;
    NAMEREF label{};
};

// The record's variables by name, in the order of their first occurrence,
// and the paths among them.  The collector keeps its own copy of each name
// (a language may hand over texts it made for the visit); the name index
// lives in the step's list pool and is released with the collector.
// The names of the parameters that a constraint holds at 0.
struct HeldAtZero {
    std::vector<NAMEREF> names;
    bool has(const NAMEREF& v) const {
        const int length = trimmed_length(v.name, v.length);
        for (const NAMEREF& n : names)
            if (names_equal(n.name, trimmed_length(n.name, n.length), v.name, length)) return true;
        return false;
    }
};

class GraphCollector {
  public:
    std::vector<NamedVariable> variables;
    VariableGraph graph;
    std::vector<uint8_t> scaled;  // by variable: the statements set its scale
    const HeldAtZero* held = nullptr;

    GraphCollector() : index_{kPoolStepLists, 0, 0, nullptr} {}
    ~GraphCollector() {
        if (index_.slots != nullptr) pmemfrp(kPoolStepLists, index_.slots);
    }
    GraphCollector(const GraphCollector&) = delete;
    GraphCollector& operator=(const GraphCollector&) = delete;

    // A variable as the language names it: a name the language also checks
    // otherwise is not taken as latent.
    void add(const NAMEREF& v, bool may_be_latent, const char* statement) {
        const auto [at, added] = place(v);
        if (added)
            variables.push_back(NamedVariable{kept_, may_be_latent, statement});
        else
            variables[static_cast<size_t>(at)].may_be_latent &= may_be_latent;
    }
    // A latent variable without a name, known by its key.
    void add_unnamed(const NAMEREF& key, const NAMEREF& matrix, int32_t column, int32_t term,
                     const NAMEREF& label, const char* statement) {
        const auto [at, added] = place(key);
        if (added)
            variables.push_back(NamedVariable{kept_, true, statement, matrix, column, term, label});
    }
    // The end of a path; one the language did not name counts as checked.
    int32_t end(const NAMEREF& v) {
        const auto [at, added] = place(v);
        if (added) variables.push_back(NamedVariable{kept_, false, nullptr});
        return at;
    }
    // A named variable whose scale the statements set.
    void scale(const NAMEREF& v) {
        const int32_t found = name_index_find(&index_, v.name, v.length);
        if (found >= 0) scaled[static_cast<size_t>(found)] = 1;
    }

  private:
    NAMEINDEX index_;
    std::deque<std::string> texts_;  // the names' copies; a deque keeps them in place
    NAMEREF kept_{};                 // the copy of the name place() last added

    std::pair<int32_t, bool> place(const NAMEREF& v) {
        const auto next = static_cast<int32_t>(variables.size());
        const int32_t found = name_index_find(&index_, v.name, v.length);
        if (found >= 0) return {found, false};
        const std::string& text = texts_.emplace_back(v.name, static_cast<size_t>(v.length));
        kept_ = NAMEREF{text.data(), v.length, v.index};
        name_index_insert(&index_, text.data(), v.length, next);
        graph.causes.emplace_back();
        scaled.push_back(0);
        return {next, true};
    }
};

void collect_variable(const NAMEREF& v, bool may_be_latent, const char* statement, void* context) {
    if (v.name == nullptr || trimmed_length(v.name, v.length) == 0) return;
    static_cast<GraphCollector*>(context)->add(v, may_be_latent, statement);
}

void collect_unnamed(const NAMEREF& key, const NAMEREF& matrix, int32_t column, int32_t term,
                     const NAMEREF& label, const char* statement, void* context) {
    static_cast<GraphCollector*>(context)->add_unnamed(key, matrix, column, term, label, statement);
}

void collect_scale(const NAMEREF& v, void* context) {
    if (v.name == nullptr || trimmed_length(v.name, v.length) == 0) return;
    static_cast<GraphCollector*>(context)->scale(v);
}

bool collect_held_at_zero(const NAMEREF& parameter, void* context) {
    const HeldAtZero* held = static_cast<GraphCollector*>(context)->held;
    return held != nullptr && parameter.name != nullptr && held->has(parameter);
}

void collect_path(const NAMEREF& cause, const NAMEREF& effect, void* context) {
    if (cause.name == nullptr || effect.name == nullptr) return;
    auto* c = static_cast<GraphCollector*>(context);
    const int32_t u = c->end(cause);
    c->graph.causes[static_cast<size_t>(c->end(effect))].push_back(u);
}

// The visitor that collects a model's graph; `held` names the parameters
// constraints hold at 0, once they are read.
ModelGraphVisitor graph_visitor(GraphCollector& collector, const HeldAtZero* held = nullptr) {
    collector.held = held;
    return ModelGraphVisitor{&collect_variable, &collect_path,
                             &collect_unnamed,  held != nullptr ? &collect_held_at_zero : nullptr,
                             &collect_scale,    &collector};
}

// The model's graph into the collector; false for a language that names no
// latent variable (no graph).
bool collect_graph(const MODELREC* m, GraphCollector& collector) {
    const LanguageOps* ops = language_ops(effective_language(m));
    if (ops == nullptr || ops->model_graph == nullptr || m->language_record == nullptr)
        return false;
    ops->model_graph(m, graph_visitor(collector));
    return true;
}

// The line of the statement with this keyword that gives the model its
// variables: in the model's scope, else in that of the model it refers to.
int statement_line(const MODELREC* m, const char* keyword) {
    const PROCSTATE* ps = current_procstate();
    const MODELREC* r = m;
    for (int steps = 0; r != nullptr && steps <= ps->model_count; ++steps) {
        if (const STMTNODE* node = statement_in_model_scope(r, keyword)) return node->line;
        r = r->language == LANG_REFMODEL ? r->referenced_model : nullptr;
    }
    return m->statement->line;
}

// Where a name that is no analysis variable stands in the data: the first
// group whose data set has it as a variable, else the model's first group.
struct DataSetPlace {
    DataSetNames names{};
    HOSTDS* data_set = nullptr;  // the data set that has it, when one has
    bool has_variable = false;
    // Raw data: a matrix data set (TYPE=COV ...) may hold the moments of
    // latent variables under their names, as an OUTSTAT= data set does.
    bool raw = true;
    const char* role = nullptr;  // BY, FREQ, WEIGHT or PARTIAL: its role in the group
};

bool in_names(const NAMEREF* list, int32_t n, const NAMEREF& v) {
    const int length = trimmed_length(v.name, v.length);
    for (int32_t k = 0; list != nullptr && k < n; ++k)
        if (names_equal(list[k].name, trimmed_length(list[k].name, list[k].length), v.name, length))
            return true;
    return false;
}

// The role a variable of the group's data set has there, or null.
const char* group_role(const PROCSTATE* ps, const GROUPREC& group, const NAMEREF& v) {
    if (group.number == 0 && in_names(ps->by_names, std::max(ps->by_count, 0), v)) return "BY";
    if (in_names(group.freq_list, group.nfreq, v)) return "FREQ";
    if (in_names(group.weight_list, group.nweight, v)) return "WEIGHT";
    if (in_names(group.partial_list, group.npartial, v)) return "PARTIAL";
    return nullptr;
}

DataSetPlace data_set_place(const PROCSTATE* ps, const MODELREC* m, const NAMEREF& v) {
    DataSetPlace place;
    HOSTDS* first = nullptr;
    for (int k = 0; k < m->group_count; ++k) {
        const int g = m->group_indices[k];
        if (g < 0 || g >= ps->group_count) continue;
        const GROUPREC& group = ps->groups[g];
        auto* ds = static_cast<HOSTDS*>(group.node->values[procopt::kSlotData].value.dataset);
        if (ds == nullptr) continue;
        if (first == nullptr) first = ds;
        int number = 0;
        if (host_find_variable(ds, v.name, trimmed_length(v.name, v.length), &number, 0) > 0) {
            get_data_set_names(ds, &place.names);
            place.data_set = ds;
            place.has_variable = true;
            place.raw = group.raw_data != 0;
            place.role = group_role(ps, group, v);
            return place;
        }
    }
    if (first != nullptr) get_data_set_names(first, &place.names);
    return place;
}

bool is_run_keyword(const NAMEREF& v) {
    return names_equal(v.name, trimmed_length(v.name, v.length), "RUN", 3);
}

// Whether a name is a character variable of the place's data set: then it
// is no analysis variable for want of numbers, not for want of a VAR
// statement.
bool is_character_at(const DataSetPlace& place, const NAMEREF& v) {
    return place.has_variable &&
           character_variable(place.data_set, v.name, trimmed_length(v.name, v.length)) != 0;
}

// The data-set description that counts the variables (host_get_data_set_info).
constexpr int kInfoVariables = 3;

}  // namespace

bool is_data_variable(const PROCSTATE* ps, const MODELREC* m, const NAMEREF& name) {
    return data_set_place(ps, m, name).has_variable;
}

std::string nearest_data_variable(const PROCSTATE* ps, const MODELREC* m, const NAMEREF& name) {
    const DataSetPlace place = data_set_place(ps, m, name);
    HOSTDS* ds = nullptr;
    for (int k = 0; k < m->group_count && ds == nullptr; ++k) {
        const int g = m->group_indices[k];
        if (g >= 0 && g < ps->group_count)
            ds = static_cast<HOSTDS*>(ps->groups[g].node->values[procopt::kSlotData].value.dataset);
    }
    if (ds == nullptr || place.names.member_length == 0) return {};
    const std::string_view word(name.name,
                                static_cast<size_t>(trimmed_length(name.name, name.length)));
    OPTSLOT info{};
    host_get_data_set_info(ds, kInfoVariables, &info);
    std::string best;
    size_t best_distance = allowed_name_errors(word.size()) + 1;
    for (int64_t v = 1; v <= info.value.count; ++v) {
        VARINFO var{};
        if (host_get_variable_info(ds, static_cast<int>(v), &var) != 0) break;
        const std::string_view candidate(var.name, static_cast<size_t>(var.name_length));
        const size_t d = name_distance(word, candidate);
        if (d < best_distance) {
            best_distance = d;
            best.assign(candidate);
        }
    }
    return best;
}

namespace {

// A column without a name is named by its matrix and its place in the
// statement that gives the matrix its columns.
void report_unnamed(const MODELREC* m, const NamedVariable& v) {
    const char* keyword = v.statement != nullptr ? v.statement : "        ";
    const int keyword_length = trimmed_length(keyword, 8);
    if (v.term >= 0) {
        host_emit_message(msg::kCatalogue, msg::kTermLatentUnreached, m->display_name_length,
                          m->display_name, trimmed_length(v.matrix.name, v.matrix.length),
                          v.matrix.name, v.column + 1, trimmed_length(v.label.name, v.label.length),
                          v.label.name, v.term + 1, keyword_length, keyword,
                          statement_line(m, keyword));
        return;
    }
    host_emit_message(msg::kCatalogue, msg::kUnnamedLatentUnreached, m->display_name_length,
                      m->display_name, trimmed_length(v.matrix.name, v.matrix.length),
                      v.matrix.name, v.column + 1, keyword_length, keyword,
                      statement_line(m, keyword));
}

void report_variable(const PROCSTATE* ps, const MODELREC* m, const NamedVariable& v) {
    if (v.column >= 0) {
        report_unnamed(m, v);
        return;
    }
    const int name_length = trimmed_length(v.name.name, v.name.length);
    const DataSetPlace place = data_set_place(ps, m, v.name);
    if (is_character_at(place, v.name)) {
        host_emit_message(msg::kCatalogue, msg::kLatentIsCharacter, m->display_name_length,
                          m->display_name, name_length, v.name.name);
        note_text_cause(place.data_set, v.name.name, name_length);
        return;
    }
    const char* keyword = v.statement != nullptr ? v.statement : "        ";
    const int keyword_length = trimmed_length(keyword, 8);
    const int line = statement_line(m, keyword);
    const DataSetNames& d = place.names;
    const int library_length = trimmed_length(d.library, hostdata::kLibraryNameWidth);
    if (place.role != nullptr) {
        host_emit_message(msg::kCatalogue, msg::kLatentHasRole, m->display_name_length,
                          m->display_name, name_length, v.name.name, keyword_length, keyword, line,
                          library_length, d.library, static_cast<int>(d.member_length), d.member,
                          static_cast<int>(std::char_traits<char>::length(place.role)), place.role);
        return;
    }
    const int message = place.has_variable       ? msg::kLatentNotAnalyzed
                        : is_run_keyword(v.name) ? msg::kRunReadAsVariable
                                                 : msg::kLatentNotInData;
    const std::string nearest =
        message == msg::kLatentNotInData ? nearest_data_variable(ps, m, v.name) : std::string();
    if (!nearest.empty()) {
        host_emit_message(msg::kCatalogue, msg::kMisspeltLatentNotInData, m->display_name_length,
                          m->display_name, name_length, v.name.name, keyword_length, keyword, line,
                          library_length, d.library, static_cast<int>(d.member_length), d.member,
                          static_cast<int>(nearest.size()), nearest.c_str());
        return;
    }
    host_emit_message(msg::kCatalogue, message, m->display_name_length, m->display_name,
                      name_length, v.name.name, keyword_length, keyword, line, library_length,
                      d.library, static_cast<int>(d.member_length), d.member);
}

// The variables of the record that may be latent, are no analysis variable
// and reach none; empty when none of the record's names is an analysis
// variable (the language reports a model without observed variables).  Their
// names are the collector's copies, which live as long as it does.
std::vector<NamedVariable> unreached_latent_variables(const MODELREC* m, const LanguageOps& ops,
                                                      GraphCollector& collector,
                                                      const HeldAtZero* held) {
    ops.model_graph(m, graph_visitor(collector, held));
    NAMEINDEX analysis{kPoolStepLists, 0, 0, nullptr};
    name_index_of_list(&analysis, kPoolStepLists, m->variables, m->variable_count);
    const size_t n = collector.variables.size();
    collector.graph.target.assign(n, 0);
    bool any_observed = false;
    for (size_t v = 0; v < n; ++v) {
        const NamedVariable& named = collector.variables[v];
        const bool observed = name_index_find(&analysis, named.name.name, named.name.length) >= 0;
        any_observed = any_observed || observed;
        collector.graph.target[v] = observed || !named.may_be_latent ? 1 : 0;
    }
    if (analysis.slots != nullptr) pmemfrp(kPoolStepLists, analysis.slots);
    std::vector<NamedVariable> left;
    if (!any_observed) return left;
    for (const int32_t v : variables_reaching_no_target(collector.graph))
        left.push_back(collector.variables[static_cast<size_t>(v)]);
    return left;
}

// Names in errors the latent variables that reach no observed variable and
// gives the return code the step stops with, 0 when there are none.  The
// collector, whose copies the messages name, is released before the step
// stops.
int report_unreached_latent_variables(PROCSTATE* ps, const MODELREC* m, const LanguageOps& ops,
                                      const HeldAtZero* held = nullptr) {
    GraphCollector collector;
    const std::vector<NamedVariable> left = unreached_latent_variables(m, ops, collector, held);
    if (left.empty()) return 0;
    for (size_t k = 0; k < left.size() && k < kMaxNamedVariables; ++k)
        report_variable(ps, m, left[k]);
    if (left.size() > kMaxNamedVariables) {
        const NamedVariable& last = left.back();
        const int more = static_cast<int>(left.size() - kMaxNamedVariables);
        if (last.column >= 0)
            host_emit_message(msg::kCatalogue, msg::kMoreUnnamedLatentUnreached,
                              m->display_name_length, m->display_name, more, last.column + 1,
                              trimmed_length(last.matrix.name, last.matrix.length),
                              last.matrix.name);
        else
            host_emit_message(msg::kCatalogue, msg::kMoreLatentNotInData, m->display_name_length,
                              m->display_name, more,
                              trimmed_length(last.name.name, last.name.length), last.name.name);
    }
    // Character variables alone are a fault of the data, as with a VAR
    // statement that lists them.
    bool data_only = true;
    for (const NamedVariable& v : left)
        data_only =
            data_only && v.column < 0 && is_character_at(data_set_place(ps, m, v.name), v.name);
    return data_only ? RC_MODEL_DATA : RC_SPECIFICATION;
}

// A note names at most this many latent variables; a count stands for the rest.
constexpr size_t kMaxNotedLatent = 10;

std::string_view trimmed(const NAMEREF& n) {
    return {n.name, static_cast<size_t>(trimmed_length(n.name, n.length))};
}

// The names of the variables as a note lists them: the first few, and a
// count of the rest.
std::string noted_names(const std::vector<const NamedVariable*>& list) {
    std::string names;
    for (size_t k = 0; k < list.size() && k < kMaxNotedLatent; ++k) {
        if (k > 0) names += ", ";
        names += trimmed(list[k]->name);
    }
    if (list.size() > kMaxNotedLatent)
        names += " and " + std::to_string(list.size() - kMaxNotedLatent) + " more";
    return names;
}

// The parameters a constraint holds at 0: equal bounds at 0, and a LINCON
// equality with one term and a right-hand side of 0.
HeldAtZero parameters_held_at_zero(const PROCSTATE* ps) {
    HeldAtZero held;
    if (const BOUNDSREC* b = ps->bounds) {
        for (int32_t k = 0; k < b->count; ++k) {
            if (b->names[k].index < 0 || !interval_has_lower(*b, k) || !interval_has_upper(*b, k))
                continue;
            if (b->lower[k] == 0.0 && b->upper[k] == 0.0) held.names.push_back(b->names[k]);
        }
    }
    if (const LINCONREC* lc = ps->lincon) {
        for (int32_t e = 0; e < lc->count; ++e) {
            if (lc->relation[e] != kRelationEqual || is_missing(lc->rhs[e]) || lc->rhs[e] != 0.0)
                continue;
            const int32_t first = e > 0 ? lc->term_ends[e - 1] : 0;
            int32_t terms = 0, at = -1;
            for (int32_t t = first; t < lc->term_ends[e]; ++t) {
                if (lc->coefficients[t] == 0.0) continue;
                ++terms;
                at = t;
            }
            if (terms == 1 && lc->terms[at].index >= 0) held.names.push_back(lc->terms[at]);
        }
    }
    return held;
}

}  // namespace

void require_latent_reach_under_constraints(PROCSTATE* ps) {
    const HeldAtZero held = parameters_held_at_zero(ps);
    if (held.names.empty()) return;
    int rc = 0;
    for (int32_t k = 0; k < ps->model_count; ++k) {
        const MODELREC* m = &ps->models[k];
        // Only the COSAN graph reads single elements' parameters.
        if (!m->linked || effective_language(m) != LANG_COSAN) continue;
        const LanguageOps* ops = language_ops(LANG_COSAN);
        if (ops == nullptr || ops->model_graph == nullptr || m->language_record == nullptr)
            continue;
        rc = std::max(rc, report_unreached_latent_variables(ps, m, *ops, &held));
    }
    if (rc != 0) stop_with(ps, rc);
}

void note_names_taken_as_latent(const MODELREC* m) {
    GraphCollector collector;
    if (!collect_graph(m, collector)) return;
    NAMEINDEX analysis{kPoolStepLists, 0, 0, nullptr};
    name_index_of_list(&analysis, kPoolStepLists, m->variables, m->variable_count);
    // A column of the data taken as a factor has a note of its own.
    const PROCSTATE* ps = current_procstate();
    std::vector<const NamedVariable*> latent;
    for (const NamedVariable& v : collector.variables) {
        if (v.may_be_latent && v.column < 0 &&
            name_index_find(&analysis, v.name.name, v.name.length) < 0) {
            const DataSetPlace place = data_set_place(ps, m, v.name);
            if (!place.has_variable || !place.raw) latent.push_back(&v);
        }
    }
    if (analysis.slots != nullptr) pmemfrp(kPoolStepLists, analysis.slots);
    if (latent.empty()) return;
    const std::string names = noted_names(latent);
    host_emit_message(msg::kCatalogue, msg::kNamesTakenAsLatent, m->display_name_length,
                      m->display_name, static_cast<int>(latent.size()),
                      static_cast<int>(names.size()), names.c_str());
}

namespace {

// A name of the model's statements that the language takes as latent only
// because it is no variable of the model's data sets: its statement and the
// data set it is not in.  `found` is false for a name the language takes as
// latent itself, or a variable of the data that the model does not analyse.
struct MisspeltPlace {
    bool found = false;
    std::string keyword;  // the statement that names it
    int line = 0;
    DataSetPlace place;
};

MisspeltPlace misspelt_place(const PROCSTATE* ps, const MODELREC* m, const NAMEREF& name) {
    MisspeltPlace out;
    GraphCollector collector;
    if (!collect_graph(m, collector)) return out;
    const int length = trimmed_length(name.name, name.length);
    const NamedVariable* found = nullptr;
    for (const NamedVariable& v : collector.variables) {
        if (v.column < 0 && v.may_be_latent &&
            names_equal(v.name.name, trimmed_length(v.name.name, v.name.length), name.name, length))
            found = &v;
    }
    if (found == nullptr) return out;
    out.place = data_set_place(ps, m, found->name);
    if (out.place.has_variable || out.place.names.member_length == 0) return out;
    const char* keyword = found->statement != nullptr ? found->statement : "        ";
    out.keyword.assign(keyword, static_cast<size_t>(trimmed_length(keyword, 8)));
    out.line = statement_line(m, keyword);
    out.found = true;
    return out;
}

}  // namespace

namespace {

// The arguments every message on a misspelt latent variable begins with:
// the model, the name, its statement and line, and the data set's library
// and member.
struct MisspeltArgs {
    std::string_view model, name, keyword;
    int line;
    std::string_view library, member;
};
MisspeltArgs misspelt_args(const MODELREC* m, const NAMEREF& name, const MisspeltPlace& at) {
    const DataSetNames& d = at.place.names;
    return {std::string_view(m->display_name, static_cast<size_t>(m->display_name_length)),
            trimmed(name),
            at.keyword,
            at.line,
            std::string_view(d.library, static_cast<size_t>(trimmed_length(
                                            d.library, hostdata::kLibraryNameWidth))),
            std::string_view(d.member, static_cast<size_t>(d.member_length))};
}

// The message `number`, or `near_number` with the data's variable spelt
// like the name as its last argument.
template <class... A>
void emit_misspelt(int number, int near_number, const std::string& nearest, const MisspeltArgs& a,
                   const A&... rest) {
    if (nearest.empty())
        host_emit_message(msg::kCatalogue, number, a.model, a.name, a.keyword, a.line, a.library,
                          a.member, rest...);
    else
        host_emit_message(msg::kCatalogue, near_number, a.model, a.name, a.keyword, a.line,
                          a.library, a.member, rest..., nearest);
}

}  // namespace

bool report_latent_without_indicator(const PROCSTATE* ps, const MODELREC* m, const NAMEREF& name,
                                     const NAMEREF& outcome, const NAMEREF& predictor) {
    const MisspeltPlace at = misspelt_place(ps, m, name);
    if (!at.found) return false;
    emit_misspelt(msg::kLatentWithoutIndicator, msg::kMisspeltLatentWithoutIndicator,
                  nearest_data_variable(ps, m, name), misspelt_args(m, name, at), trimmed(outcome),
                  trimmed(predictor));
    return true;
}

bool report_latent_measuring_nothing(const PROCSTATE* ps, const MODELREC* m, const NAMEREF& name,
                                     const NAMEREF& effect) {
    const MisspeltPlace at = misspelt_place(ps, m, name);
    if (!at.found) return false;
    emit_misspelt(msg::kLatentMeasuresNothing, msg::kMisspeltLatentMeasuresNothing,
                  nearest_data_variable(ps, m, name), misspelt_args(m, name, at), trimmed(effect));
    return true;
}

bool report_misspelt_unscaled(const PROCSTATE* ps, const MODELREC* m, const NAMEREF& name,
                              const NAMEREF& effects) {
    const MisspeltPlace at = misspelt_place(ps, m, name);
    if (!at.found) return false;
    const std::string nearest = nearest_data_variable(ps, m, name);
    if (nearest.empty()) return false;
    // A slip keeps the first letter of the name meant (xx4 for x4, vsual
    // for visual); a short factor name such as f2 is one letter from x2
    // alone, and a factor so named whose scale was forgotten keeps the
    // warning on its scale.
    if (name_distance_upper(name.name[0]) != name_distance_upper(nearest[0])) return false;
    // A variable the statements name elsewhere is not the one misspelt here:
    // f2 beside the x2 that f1 measures is a factor whose scale was
    // forgotten.
    GraphCollector collector;
    collect_graph(m, collector);
    for (const NamedVariable& v : collector.variables)
        if (v.column < 0 && names_equal(v.name.name, trimmed_length(v.name.name, v.name.length),
                                        nearest.data(), static_cast<int>(nearest.size())))
            return false;
    emit_misspelt(msg::kLatentMeasuresNothing, msg::kMisspeltLatentMeasuresNothing, nearest,
                  misspelt_args(m, name, at), trimmed(effects));
    return true;
}

namespace {

// Names in errors the names the language would take as latent that are
// variables of the model's raw data sets which it does not analyze (a VAR
// statement leaves them out, a role takes them, or they are text) and that
// reach an observed variable, unless the name is a factor with indicators
// and a scale of its own: that one is a latent variable, and a note names
// the variables of the data not used.  Every name left here leads to an
// observed variable, its indicator as lavaan's =~ reads a factor's (the
// latent change of `d2 =~ 1*x2` as well), so its scale decides: a fixed
// path from it or into it, or its fixed variance, as a factor has; a
// forgotten covariate has none.  A name has one meaning in a model,
// so a variable with a role is never a latent variable; and a text column
// named in a model is most often a column of numbers that one cell made
// text, so it is named with that cell.  Those that reach no observed
// variable are named with the others that reach none.  Gives the return
// code the step stops with, 0 when there are none.
int report_columns_taken_as_latent(PROCSTATE* ps, const MODELREC* m, const LanguageOps& ops) {
    GraphCollector collector;
    // Those that reach no observed variable are named by that check.
    const std::vector<NamedVariable> unreached =
        unreached_latent_variables(m, ops, collector, nullptr);
    auto is_unreached = [&](const NamedVariable& v) {
        return std::any_of(unreached.begin(), unreached.end(), [&](const NamedVariable& u) {
            return u.name.name == v.name.name;  // the collector's own copies
        });
    };
    NAMEINDEX analysis{kPoolStepLists, 0, 0, nullptr};
    name_index_of_list(&analysis, kPoolStepLists, m->variables, m->variable_count);
    std::vector<const NamedVariable*> columns, latent;
    DataSetNames latent_data{};
    bool data_only = true;
    for (size_t k = 0; k < collector.variables.size(); ++k) {
        const NamedVariable& v = collector.variables[k];
        if (!v.may_be_latent || v.column >= 0 ||
            name_index_find(&analysis, v.name.name, v.name.length) >= 0 || is_unreached(v))
            continue;
        const DataSetPlace place = data_set_place(ps, m, v.name);
        if (!place.has_variable || !place.raw) continue;
        const bool text = is_character_at(place, v.name);
        if (!text && place.role == nullptr && collector.scaled[k]) {
            if (latent.empty()) latent_data = place.names;
            latent.push_back(&v);
            continue;
        }
        columns.push_back(&v);
        data_only = data_only && text;
    }
    if (analysis.slots != nullptr) pmemfrp(kPoolStepLists, analysis.slots);
    if (columns.empty()) {
        if (!latent.empty()) {
            const DataSetNames& d = latent_data;
            host_emit_message(
                msg::kCatalogue, msg::kColumnsTakenAsLatent,
                std::string_view(m->display_name, static_cast<size_t>(m->display_name_length)),
                std::string_view(d.library, static_cast<size_t>(trimmed_length(
                                                d.library, hostdata::kLibraryNameWidth))),
                std::string_view(d.member, static_cast<size_t>(d.member_length)),
                static_cast<int>(latent.size()), std::string_view(noted_names(latent)));
        }
        return 0;
    }
    for (size_t k = 0; k < columns.size() && k < kMaxNamedVariables; ++k)
        report_variable(ps, m, *columns[k]);
    if (columns.size() > kMaxNamedVariables) {
        const NAMEREF& last = columns.back()->name;
        host_emit_message(msg::kCatalogue, msg::kMoreLatentNotAnalyzed, m->display_name_length,
                          m->display_name, static_cast<int>(columns.size() - kMaxNamedVariables),
                          trimmed_length(last.name, last.length), last.name);
    }
    // Text variables alone are a fault of the data, as with a VAR statement
    // that lists them.
    return data_only ? RC_MODEL_DATA : RC_SPECIFICATION;
}

}  // namespace

bool report_list_name_not_observed(const PROCSTATE* ps, const MODELREC* m, const NAMEREF& name,
                                   std::string_view list) {
    const std::string_view model(m->display_name, static_cast<size_t>(m->display_name_length));
    if (is_data_variable(ps, m, name)) {
        host_emit_message(msg::kCatalogue, msg::kListNameNotAnalyzed, model, trimmed(name), list);
        return true;
    }
    const std::string nearest = nearest_data_variable(ps, m, name);
    if (nearest.empty()) return false;
    host_emit_message(msg::kCatalogue, msg::kListNameMisspelt, model, trimmed(name), list,
                      std::string_view(nearest));
    return true;
}

bool report_second_order_unscaled(const PROCSTATE* ps, const MODELREC* m, const NAMEREF& name,
                                  const std::vector<NAMEREF>& into) {
    MisspeltPlace at = misspelt_place(ps, m, name);
    if (!at.found) {
        // A language that no longer lists its names once the model is set
        // up (LINEQS) is named by its own statement.
        const LanguageOps* ops = language_ops(effective_language(m));
        at.place = data_set_place(ps, m, name);
        if (ops == nullptr || at.place.has_variable || at.place.names.member_length == 0)
            return false;
        at.keyword = ops->keyword;
        std::string padded = at.keyword;
        padded.resize(8, ' ');  // statement keywords are 8 characters
        at.line = statement_line(m, padded.c_str());
    }
    if (into.empty()) return false;
    // The factors in the order the statements first name them, where the
    // language still lists its names.
    std::vector<std::pair<size_t, std::string_view>> ordered;
    {
        GraphCollector collector;
        collect_graph(m, collector);
        for (size_t k = 0; k < into.size(); ++k) {
            const std::string_view n = trimmed(into[k]);
            size_t at_index = collector.variables.size() + k;
            for (size_t v = 0; v < collector.variables.size(); ++v)
                if (names_equal(collector.variables[v].name.name,
                                trimmed_length(collector.variables[v].name.name,
                                               collector.variables[v].name.length),
                                n.data(), static_cast<int>(n.size()))) {
                    at_index = v;
                    break;
                }
            ordered.emplace_back(at_index, n);
        }
    }
    std::sort(ordered.begin(), ordered.end());
    std::string names;
    for (size_t k = 0; k < ordered.size() && k < kMaxNamedVariables; ++k) {
        if (k > 0) names += ", ";
        names += ordered[k].second;
    }
    if (ordered.size() > kMaxNamedVariables) names += ", ...";
    const MisspeltArgs a = misspelt_args(m, name, at);
    host_emit_message(msg::kCatalogue, msg::kSecondOrderScaleNotSet, a.model, a.name, a.keyword,
                      a.line, a.library, a.member, std::string_view(names),
                      static_cast<int>(ordered.size()), ordered.front().second);
    return true;
}

bool report_role_variable_named(const PROCSTATE* ps, const MODELREC* m, const NAMEREF& name) {
    GraphCollector collector;
    if (!collect_graph(m, collector)) return false;
    const int length = trimmed_length(name.name, name.length);
    for (const NamedVariable& v : collector.variables) {
        if (v.column >= 0 || v.statement == nullptr ||
            !names_equal(v.name.name, trimmed_length(v.name.name, v.name.length), name.name,
                         length))
            continue;
        if (data_set_place(ps, m, v.name).role == nullptr) return false;
        report_variable(ps, m, v);
        return true;
    }
    return false;
}

namespace {

// "LIBRARY.member" of a data set's names.
std::string data_set_text(const DataSetNames& d) {
    const auto library =
        static_cast<size_t>(trimmed_length(d.library, hostdata::kLibraryNameWidth));
    return std::string(d.library, library) + "." +
           std::string(d.member, static_cast<size_t>(d.member_length));
}

// A name of a model's statements: upper-cased for comparing, and as written.
struct StatementName {
    std::string key, text;
    bool operator<(const StatementName& o) const { return key < o.key; }
};

// The names of a model's statements by what the model takes them for: an
// analysis variable, or a latent variable.
struct ModelMeanings {
    const MODELREC* model = nullptr;
    std::vector<StatementName> observed, latent;  // sorted by key
};

ModelMeanings model_meanings(const MODELREC* m) {
    ModelMeanings out;
    out.model = m;
    GraphCollector collector;
    if (!collect_graph(m, collector)) return out;
    NAMEINDEX analysis{kPoolStepLists, 0, 0, nullptr};
    name_index_of_list(&analysis, kPoolStepLists, m->variables, m->variable_count);
    for (const NamedVariable& v : collector.variables) {
        if (v.column >= 0) continue;
        StatementName n{std::string(trimmed(v.name)), std::string(trimmed(v.name))};
        for (char& c : n.key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (name_index_find(&analysis, v.name.name, v.name.length) >= 0)
            out.observed.push_back(std::move(n));
        else if (v.may_be_latent)
            out.latent.push_back(std::move(n));
    }
    if (analysis.slots != nullptr) pmemfrp(kPoolStepLists, analysis.slots);
    std::sort(out.observed.begin(), out.observed.end());
    std::sort(out.latent.begin(), out.latent.end());
    return out;
}

// The data set of a group, as "LIBRARY.member".
std::string group_data_set_text(const GROUPREC& group) {
    auto* ds = static_cast<HOSTDS*>(group.node->values[procopt::kSlotData].value.dataset);
    if (ds == nullptr) return {};
    DataSetNames names{};
    get_data_set_names(ds, &names);
    return data_set_text(names);
}

// Names in an error each name that a model of several groups analyzes where
// a group whose VAR list its data set made (no VAR statement) lacks it: the
// model would analyze it in one group and take it for an unobserved variable
// in the other.  Returns whether there was one.
bool report_names_observed_in_one_group(const PROCSTATE* ps, const ModelMeanings& meanings) {
    const MODELREC* m = meanings.model;
    if (m->group_count < 2 || meanings.observed.empty()) return false;
    // Each group's VAR list by name: a derived one holds every numeric
    // variable of its data set, however wide.
    std::vector<const GROUPREC*> groups;
    std::vector<NAMEINDEX> lists;
    for (int k = 0; k < m->group_count; ++k) {
        const int g = m->group_indices[k];
        if (g < 0 || g >= ps->group_count) continue;
        groups.push_back(&ps->groups[g]);
        lists.push_back(NAMEINDEX{kPoolStepLists, 0, 0, nullptr});
        name_index_of_list(&lists.back(), kPoolStepLists, ps->groups[g].var_list,
                           ps->groups[g].nvar);
    }
    bool any = false;
    for (const StatementName& name : meanings.observed) {
        const GROUPREC* lacking = nullptr;
        const GROUPREC* having = nullptr;
        for (size_t k = 0; k < groups.size(); ++k) {
            if (name_index_find(&lists[k], name.text.data(),
                                static_cast<int32_t>(name.text.size())) >= 0) {
                if (having == nullptr) having = groups[k];
            } else if (groups[k]->var_derived && lacking == nullptr) {
                lacking = groups[k];
            }
        }
        if (lacking == nullptr || having == nullptr) continue;
        host_emit_message(msg::kCatalogue, msg::kNameObservedInOneGroup,
                          std::string_view(name.text), m->number, having->number,
                          std::string_view(group_data_set_text(*having)), lacking->number,
                          std::string_view(group_data_set_text(*lacking)));
        any = true;
    }
    for (NAMEINDEX& list : lists)
        if (list.slots != nullptr) pmemfrp(kPoolStepLists, list.slots);
    return any;
}

}  // namespace

void require_one_meaning_in_every_group(PROCSTATE* ps) {
    if (ps->model_count < 2 && (ps->model_count == 0 || ps->models[0].group_count < 2)) return;
    std::vector<ModelMeanings> models;
    for (int32_t k = 0; k < ps->model_count; ++k)
        if (ps->models[k].linked) models.push_back(model_meanings(&ps->models[k]));
    bool refused = false;
    for (const ModelMeanings& a : models)
        refused = report_names_observed_in_one_group(ps, a) || refused;
    std::vector<std::string> named;  // each name once
    for (const ModelMeanings& a : models) {
        for (const StatementName& name : a.latent) {
            for (const ModelMeanings& b : models) {
                if (&a == &b || !std::binary_search(b.observed.begin(), b.observed.end(), name) ||
                    std::find(named.begin(), named.end(), name.key) != named.end())
                    continue;
                named.push_back(name.key);
                const NAMEREF ref{name.text.data(), static_cast<int32_t>(name.text.size()), 0};
                host_emit_message(
                    msg::kCatalogue, msg::kNameLatentAndObserved, std::string_view(name.text),
                    a.model->number,
                    std::string_view(data_set_text(data_set_place(ps, a.model, ref).names)),
                    b.model->number,
                    std::string_view(data_set_text(data_set_place(ps, b.model, ref).names)));
            }
        }
    }
    if (refused || !named.empty()) stop_with(ps, RC_SPECIFICATION);
}

void require_latent_reach(PROCSTATE* ps, const MODELREC* m) {
    const LanguageOps* ops = language_ops(effective_language(m));
    if (ops == nullptr || ops->model_graph == nullptr || m->language_record == nullptr) return;
    const int rc = std::max(report_columns_taken_as_latent(ps, m, *ops),
                            report_unreached_latent_variables(ps, m, *ops));
    if (rc != 0) stop_with(ps, rc);
}

}  // namespace pelox::languages
