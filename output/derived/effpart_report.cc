// EFFPART: the total, direct and indirect effects of chosen variables on
// others, or of and on each variable of a list, one small matrix per
// causing or affected variable.
#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/output/output_calls.h"
#include "core/statements/statement_scope.h"
#include "evaluate/standardized_solution.h"
#include "grammar/value_blocks.h"
#include "host/message_numbers.h"
#include "languages/lineqs_language.h"
#include "numeric/normal_dist.h"
#include "output/derived/derived_phase.h"
#include "output/derived/effect_matrix_output.h"
#include "output/derived/effect_statistics.h"
#include "output/derived/effects.h"
#include "pelox_codes.h"
#include "proc_options.h"

using namespace pelox::evaluate;
using namespace pelox::core;

namespace pelox::output {

namespace {

using namespace pelox::grammar;

// Effects below these in magnitude do not make a variable reachable in a
// plain-list request.
constexpr double kZeroTotal = 2.225073858507202e-308;
constexpr double kZeroDirect = 2.2250738585072014e-308;

enum Direction : int { kEffectsOf = 1, kEffectsOn = 2 };

// One request of an EFFPART statement in the parsed form.
struct Request {
    // EFF_NONE marks a plain list, whose names stand in right while left stays empty; the other
    // kinds use both lists.
    int kind;
    std::vector<std::string> left, right;
};

// A slot the node lacks gives an empty list. A null name still takes its place as an empty string,
// because requests_of cuts the list by position.
std::vector<std::string> slot_names(const STMTNODE* node, int slot) {
    std::vector<std::string> out;
    if (node->values == nullptr || node->nvalues <= slot) return out;
    const OPTSLOT* list = &node->values[slot];
    for (int k = 0; k < list->value.count; ++k) {
        int length = 0;
        const char* name = host_get_list_name(list, k, &length);
        out.emplace_back(name != nullptr ? name : "", name != nullptr ? length : 0);
    }
    return out;
}

std::vector<int32_t> slot_ints(const STMTNODE* node, int slot) {
    if (node->values == nullptr || node->nvalues <= slot) return {};
    const OPTSLOT& s = node->values[slot];
    const auto* v = static_cast<const int32_t*>(s.extra);
    if (v == nullptr) return {};
    return std::vector<int32_t>(v, v + s.value.count);
}

// The statement's requests are stored end to end: the two name lists hold the names of all
// requests, and the end arrays tell where each request stops. With first names A B C and first
// ends 2, 3, request 0 takes A B and request 1 takes C. The shortest of the three integer lists
// sets the number of requests.
std::vector<Request> requests_of(const STMTNODE* node) {
    using namespace effpartblock;
    const std::vector<std::string> first = slot_names(node, kFirst),
                                   second = slot_names(node, kSecond);
    const std::vector<int32_t> first_ends = slot_ints(node, kFirstEnds),
                               second_ends = slot_ints(node, kSecondEnds),
                               kinds = slot_ints(node, kDirections);
    std::vector<Request> out;
    size_t a = 0, b = 0;
    for (size_t k = 0; k < kinds.size() && k < first_ends.size() && k < second_ends.size(); ++k) {
        Request r{kinds[k], {}, {}};
        // An end is held between 0 and the list's length, so the loop cannot read past the names;
        // as a moves just forward, an end below it yields an empty list.
        const size_t ea = std::min(static_cast<size_t>(std::max(first_ends[k], 0)), first.size());
        const size_t eb = std::min(static_cast<size_t>(std::max(second_ends[k], 0)), second.size());
        // The parser keeps the names of a plain list as its left names.
        for (; a < ea; ++a) r.left.push_back(first[a]);
        for (; b < eb; ++b) r.right.push_back(second[b]);
        // After the swap a plain list stands in right, where run_request looks for the variables
        // that get matrices in every kind of request.
        if (r.kind == EFF_NONE) std::swap(r.left, r.right);
        out.push_back(std::move(r));
    }
    return out;
}

// The EFFPART statements that apply to the model: the PROC scope, then the
// model's own (the whole submission for a model without MODEL statement).
std::vector<const STMTNODE*> applying_statements(const PROCSTATE* ps, const MODELREC& m) {
    std::vector<const STMTNODE*> out;
    // Walks from start by resuming behind each statement found, until none is left in scope. A
    // node already collected is passed over, so where the two searches of a model meet the same
    // statement its requests run once.
    auto collect = [&out](STMTNODE* start, bool whole) {
        for (STMTNODE* from = start; from != nullptr;) {
            STMTNODE* found = nullptr;
            if (find_statement_in_scope("EFFPART ", nullptr, from, &found, 3, kModelGroupBoundaries,
                                        whole ? 1 : 0) == 0)
                return;
            if (std::find(out.begin(), out.end(), found) == out.end()) out.push_back(found);
            from = found->next;
        }
    };
    if (ps->options == nullptr) return out;
    // A model that has no statement of its own, or whose statement is the PROC statement, gets a
    // single search, as it has no second starting point.
    if (m.implicit != 0 || m.statement == nullptr || m.statement == ps->options) {
        collect(ps->options->next, m.implicit != 0);
    } else {
        collect(ps->options->next, false);
        collect(m.statement->next, false);
    }
    return out;
}

template <class... A>
void note(int number, const MODELREC& m, const A&... args) {
    host_emit_message(msg::kCatalogue, number, m.display_name_length,
                      m.display_name != nullptr ? m.display_name : "", args...);
}

// Fixed for the run over all requests. sys is held by reference and must outlive the context;
// report_effpart fills the fields by position, so their order matters there.
struct Context {
    PROCSTATE* ps;
    MODELREC* model;
    STDSOLEVAL* ev;
    const EffectSystem& sys;
    ResultsPhase phase;
    bool standardized, have_se, want_p;
    double z;
};

// The variable of a name: 0 .. n-1 dependent (model order), n .. n+nx-1
// independent; -1 when the model has no such variable.
int32_t resolve(const EffectSystem& s, const std::string& name) {
    std::string want = name;
    while (!want.empty() && want.back() == ' ') want.pop_back();
    auto same = [&want](const std::string& v) {
        return names_equal(v.data(), static_cast<int>(v.size()), want.data(),
                           static_cast<int>(want.size()));
    };
    // Dependent names are searched first, so a name found in both lists means the dependent
    // variable. With n = 3 the second independent variable is number 4.
    for (int32_t i = 0; i < s.n; ++i)
        if (same(s.endo_names[static_cast<size_t>(i)])) return i;
    for (int32_t k = 0; k < s.nx; ++k)
        if (same(s.exo_names[static_cast<size_t>(k)])) return s.n + k;
    return -1;
}

const std::string& name_of(const EffectSystem& s, int32_t v) {
    return v < s.n ? s.endo_names[static_cast<size_t>(v)]
                   : s.exo_names[static_cast<size_t>(v - s.n)];
}

// Variables reached from w along the paths (forward: those w affects;
// backward: those affecting w), in model order, w itself left out.
std::vector<int32_t> reachable(const EffectSystem& s, int32_t w, int direction) {
    const int32_t n = s.n, nx = s.nx;
    // level is the number of path steps from w, -1 for a variable not reached. Each round expands
    // the variables of one level, so with x to y1 to y2, y1 gets 1 and y2 gets 2.
    WorkVector<int> level = work_vector<int>(static_cast<size_t>(n + nx), -1);
    if (direction == kEffectsOn && w >= n) return {};
    level[static_cast<size_t>(w)] = 0;
    // A shortest route has at most n steps, since it repeats no dependent variable, so n rounds
    // are enough; with loops in the paths the search still ends.
    for (int depth = 0; depth < std::max(n, 1); ++depth) {
        bool added = false;
        for (int32_t v = 0; v < n + nx; ++v) {
            if (level[static_cast<size_t>(v)] != depth) continue;
            auto mark = [&](int32_t t) {
                // The first level stands. This is what keeps w at 0 when a loop leads back to it,
                // and so out of the result.
                if (level[static_cast<size_t>(t)] >= 0) return;
                level[static_cast<size_t>(t)] = depth + 1;
                // Going backward, an independent variable has no causes to follow, so reaching one
                // gives no reason for another round.
                if (t < n) added = true;
            };
            if (direction == kEffectsOf) {
                for (int32_t r = 0; r < n; ++r) {
                    // Rows are affected variables and columns causes: going forward scans the
                    // column of v, going backward the row.
                    if (v < n && s.b[static_cast<size_t>(r) * n + v] != 0.0) mark(r);
                    if (v >= n && s.gamma[static_cast<size_t>(r) * nx + (v - n)] != 0.0) mark(r);
                }
            } else if (v < n) {
                for (int32_t c = 0; c < n; ++c)
                    if (s.b[static_cast<size_t>(v) * n + c] != 0.0) mark(c);
                for (int32_t k = 0; k < nx; ++k)
                    if (s.gamma[static_cast<size_t>(v) * nx + k] != 0.0) mark(n + k);
            }
        }
        if (!added) break;
    }
    std::vector<int32_t> out;
    for (int32_t v = 0; v < n + nx; ++v)
        if (v != w && level[static_cast<size_t>(v)] > 0) out.push_back(v);
    return out;
}

// Total and direct effect of cause on affected (a dependent variable).
void effect_of(const EffectSystem& s, int32_t cause, int32_t affected, double* total,
               double* direct) {
    // Both are looked up, not computed by tracing paths. affected must be below n, as the matrices
    // have rows for dependent variables alone.
    const size_t n = static_cast<size_t>(s.n), nx = static_cast<size_t>(s.nx);
    const size_t a = static_cast<size_t>(affected);
    if (cause >= s.n) {
        const size_t k = static_cast<size_t>(cause - s.n);
        *total = s.inverse_gamma[a * nx + k];
        *direct = s.gamma[a * nx + k];
        return;
    }
    // (I - B)^-1 carries the identity, which is no effect and is taken off the diagonal. With y1
    // to y2 at 0.5 and back at 0.4 the inverse's diagonal is 1 / (1 - 0.2) = 1.25, so y1's total
    // effect on itself is 0.25.
    const size_t c = static_cast<size_t>(cause);
    *total = s.inverse[a * n + c] - (a == c ? 1.0 : 0.0);
    *direct = s.b[a * n + c];
}

// The matrix of w's effects on the partners (direction 1) or of the
// partners' effects on w (direction 2).
void show_effects(const Context& cx, int32_t w, int direction, int kind,
                  std::vector<int32_t> partners) {
    const std::string& wname = name_of(cx.sys, w);
    std::vector<std::array<double, 3>> values;
    std::vector<int32_t> kept;
    for (int32_t p : partners) {
        const int32_t cause = direction == kEffectsOf ? w : p;
        const int32_t affected = direction == kEffectsOf ? p : w;
        double total = 0.0, direct = 0.0;
        if (affected < cx.sys.n) effect_of(cx.sys, cause, affected, &total, &direct);
        // A plain list drops partners whose total and direct effects are both zero, while a named
        // pair is shown even then. A total of 0 made of direct 0.3 and indirect -0.3 stays, as the
        // direct effect is enough. The negated comparisons also drop a partner whose two effects
        // are NaN.
        if (kind == EFF_NONE && !(std::fabs(total) >= kZeroTotal) &&
            !(std::fabs(direct) >= kZeroDirect))
            continue;
        kept.push_back(p);
        values.push_back({total, direct, total - direct});
    }
    if (kept.empty()) {
        write_centred_text(
            cx.ps, direction == kEffectsOf ? msg::kTextNoEffectsOf : msg::kTextNoEffectsOn, wname);
        return;
    }
    EffectBlocks blocks(static_cast<int32_t>(kept.size()), 3, cx.have_se, cx.want_p);
    STDSOLITEM item{};
    item.kind = cx.standardized ? STD_EFFECT : STD_EFFECT_SE;
    constexpr int32_t kParts[3] = {kEffectTotal, kEffectDirect, kEffectIndirect};
    for (size_t r = 0; r < kept.size(); ++r) {
        const int32_t cause = direction == kEffectsOf ? w : kept[r];
        const int32_t affected = direction == kEffectsOf ? kept[r] : w;
        for (int q = 0; q < 3; ++q) {
            const size_t at = r * 3 + static_cast<size_t>(q);
            double value = values[r][static_cast<size_t>(q)];
            if (cx.have_se || cx.standardized) {
                item.estimate = value;
                item.std_variance = missing_value();
                item.effect_part = kParts[q];
                item.row = affected;
                item.column = cause;
                int32_t status = 1;
                const int32_t result =
                    evaluate_standardized_solution(&status, *cx.ev, STD_MODE_STANDARDIZE, &item);
                // In the standardized phase the statistics and the cell both take the standardized
                // value; in the other phase the evaluator's result serves the standard error
                // alone.
                if (cx.standardized) value = item.std_value;
                if (cx.have_se) {
                    EffectCell stats =
                        effect_cell_statistics(value, result, status, item.std_variance, cx.z);
                    if (cx.want_p) fill_limit_cells(stats);
                    blocks.put(at, stats);
                }
            }
            blocks.estimate[at] = value;
        }
    }
    std::vector<std::string> rows;
    for (int32_t p : kept) rows.push_back(name_of(cx.sys, p));
    EffectMatrixLook look;
    const bool of = direction == kEffectsOf;
    look.name = of ? (cx.standardized ? "StdEffectsOf" : "EffectsOf")
                   : (cx.standardized ? "StdEffectsOn" : "EffectsOn");
    look.label_text = host_make_message_text(
        msg::kCatalogue, of ? msg::kLabelEffectsOf : msg::kLabelEffectsOn, wname);
    look.model = cx.model;
    look.print_limits = cx.ps->options != nullptr && opt_on(cx.ps->options, procopt::kCi);
    look.by_name = of ? "Eff_Of" : "Eff_On";
    look.by_value = wname;
    emit_effect_matrix(cx.ps, blocks, rows, {"Total", "Direct", "Indirect"}, look);
}

// Whether name is one of the error or disturbance terms of a LINEQS
// model's equations: those are residuals of the dependent variables, not
// variables of the system whose effects can be decomposed.
bool is_lineqs_error_term(const MODELREC& m, const std::string& name) {
    if (effective_language(&m) != LANG_LINEQS || m.language_record == nullptr) return false;
    const auto& s = *static_cast<const LINEQSSPEC*>(m.language_record);
    if (s.exo_vars == nullptr) return false;
    std::string want = name;
    while (!want.empty() && want.back() == ' ') want.pop_back();
    // The error and disturbance terms stand behind the first nobs_exo + nlat_exo entries of
    // exo_vars: with 2 and 1 of those, 3 errors and 1 disturbance, the loop runs from 3 to 6.
    const int32_t first = s.nobs_exo + s.nlat_exo;
    for (int32_t k = first; k < first + s.nerr + s.ndist; ++k) {
        const NAMEREF& r = s.exo_vars[k];
        int32_t length = r.name != nullptr ? r.length : 0;
        while (length > 0 && r.name[length - 1] == ' ') --length;
        if (names_equal(r.name, length, want.data(), static_cast<int>(want.size()))) return true;
    }
    return false;
}

// Resolves names; unknown ones are reported in the estimates phase.
std::vector<int32_t> resolve_all(const Context& cx, const std::vector<std::string>& names,
                                 bool drop_exogenous) {
    std::vector<int32_t> out;
    for (const std::string& name : names) {
        const int32_t v = resolve(cx.sys, name);
        if (v < 0) {
            // The standardized phase resolves the same names again, so reporting there would
            // repeat the message.
            if (cx.phase == RESULTS_ESTIMATES)
                note(is_lineqs_error_term(*cx.model, name) ? msg::kEffpartErrorTerm
                                                           : msg::kEffpartUnknownName,
                     *cx.model, name);
            continue;
        }
        // A side that is affected has to be dependent; independent variables on it are skipped,
        // with a message in the estimates phase, and the rest of the list goes on.
        if (drop_exogenous && v >= cx.sys.n) {
            if (cx.phase == RESULTS_ESTIMATES) note(msg::kEffpartExogenous, *cx.model, name);
            continue;
        }
        out.push_back(v);
    }
    return out;
}

void run_request(const Context& cx, const Request& r) {
    if (r.kind == EFF_NONE) {
        // A plain list asks both questions of each variable: what it affects and what affects it.
        // The partners come from reachable, so a pair without a path between them gets no row.
        for (int32_t w : resolve_all(cx, r.right, false)) {
            send_output(cx.ps->output_manager, OUT_BREAK, 0, nullptr);
            show_effects(cx, w, kEffectsOf, r.kind, reachable(cx.sys, w, kEffectsOf));
            if (w < cx.sys.n)
                show_effects(cx, w, kEffectsOn, r.kind, reachable(cx.sys, w, kEffectsOn));
            else
                write_centred_text(cx.ps, msg::kTextNoEffectsOn, name_of(cx.sys, w));
        }
        return;
    }
    // Kind 1: the left variables are affected (they must be dependent);
    // kind 2: the right variables are affected.
    const bool left_affected = r.kind == EFF_AFFECTED_BY;
    // Resolved once, ahead of the loop, so an unknown partner is reported once and not again for
    // each w. Just one of the two lists drops independent variables, the affected one.
    const std::vector<int32_t> partners = resolve_all(cx, r.left, left_affected);
    for (int32_t w : resolve_all(cx, r.right, !left_affected)) {
        send_output(cx.ps->output_manager, OUT_BREAK, 0, nullptr);
        // With y1 y2 as affected left names and x on the right, this gives one matrix of x's
        // effects with rows y1 and y2; in the other kind it is w that is affected and the left
        // names are the causes.
        show_effects(cx, w, left_affected ? kEffectsOf : kEffectsOn, r.kind, partners);
    }
}

}  // namespace

void report_effpart(PROCSTATE* ps, STDSOLEVAL* ev, STDSOLITEM*, int method, ResultsPhase phase) {
    if (ev == nullptr || ev->model == nullptr) return;
    MODELREC* model = ev->model;
    if (model->internal_form != FORM_RAM || model->form_record == nullptr) return;
    if (ps->output_manager == nullptr) return;
    const auto& form = *static_cast<const RAMFORM*>(model->form_record);
    const int no_memory =
        phase == RESULTS_ESTIMATES ? msg::kEffpartNoMemory : msg::kEffpartStdNoMemory;
    // Declared outside the try block because cx refers to it to the end of the function.
    EffectSystem sys;
    try {
        sys = build_effect_system(form, ev->parameter_values, ev->total_effects,
                                  ev->exo_total_effects);
    } catch (const std::bad_alloc&) {
        note(no_memory, *model);
        return;
    }
    const bool have_se = ev->want_se && ev->estimate_cov != nullptr;
    const Context cx{ps,
                     model,
                     ev,
                     sys,
                     phase,
                     phase != RESULTS_ESTIMATES,
                     have_se,
                     have_se && method != METHOD_ULS && method != METHOD_DWLS,
                     -pelox::numeric::compute_normal_quantile(effect_tail_probability(ps))};
    // A request that runs out of memory shows what it had shown so far;
    // the others still run, and the model gets one message.
    bool memory_failed = false;
    for (const STMTNODE* node : applying_statements(ps, *model)) {
        for (const Request& r : requests_of(node)) {
            try {
                run_request(cx, r);
            } catch (const std::bad_alloc&) {
                memory_failed = true;
            }
        }
    }
    if (memory_failed) note(no_memory, *model);
}

}  // namespace pelox::output
