// First phase of the LINEQS language: the LINEQS equations and the
// VARIANCE (STD), COV and MEAN statements of a model scope into its
// LINEQSSPEC.
#include <cmath>
#include <cstring>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/statements/scope_checks.h"
#include "core/statements/statement_scope.h"
#include "core/text/text_utils.h"
#include "grammar/value_blocks.h"
#include "host/message_numbers.h"
#include "languages/language_ops.h"
#include "languages/lineqs_language.h"
#include "languages/model_checks.h"
#include "languages/model_pool.h"
#include "languages/parameter_names.h"

using namespace pelox::core;

namespace pelox::languages {

namespace g = pelox::grammar;
namespace lb = pelox::grammar::lineqsblock;

namespace {

// Turns the parsed values of the LINEQS statement into per-equation arrays of a fresh LINEQSSPEC,
// then lets the shared statement parsers fill the VARIANCE, COV and MEAN lists of the same record.
// The equations arrive as flat lists covering the whole statement, and read_equations cuts them up
// with one running name position, so terms have to be taken strictly in order.
// collect_lineqs_statements hands the reading step and build_lineqs_model to the common
// first-phase driver. Errors found here end the step through stop_spec, which does not return.
constexpr int kSite = 2120;

[[noreturn]] void stop_spec() { stop_with(current_procstate(), RC_SPECIFICATION); }

// A statement a REFMODEL LINEQS model does not read is an error, counted as
// in a plain model: the referenced model would be fitted without it.
void check_refmodel_scope(MODELREC* m) {
    // A true result ends the step here, before a record is attached to the model and before any
    // equation is read.
    if (check_model_language_statement(m->statement, m, 6, "LINEQS  ")) stop_spec();
    report_foreign_statements(current_procstate(), m, "LINEQS", true, {"PVAR    ", "PCOV    "});
}

// The next name of a parsed list with its trimmed length.
NAMEREF next_name(const void* list, int* position) {
    // Past the end of the list, or on another failure, the result is a null name of length 0, and
    // the position still advances by one.
    NAMEREF out{nullptr, 0, 0};
    if (name_list_get(list, *position, &out.name, &out.length) != 0) {
        out = NAMEREF{nullptr, 0, 0};
    } else {
        out.length = trimmed_length(out.name, out.length);
    }
    ++*position;
    return out;
}

// Term kinds, marks and numbers are parallel lists with one entry per term, while the name list
// holds a varying number per term: none for a deleted term, one for a term without a parameter
// name, two (parameter, then variable) for a named one. Without a LINEQS statement or equations,
// neq and the arrays stay zero.
void read_equations(MODELREC* m, LINEQSSPEC* spec) {
    STMTNODE* node = statement_in_model_scope(m, "LINEQS  ");
    if (node == nullptr) return;
    const int neq = node->values[lb::kTermEnds].value.count;
    if (neq <= 0) return;
    const int32_t* ends = statement_items<int32_t>(node, lb::kTermEnds);
    const int32_t* kinds = statement_items<int32_t>(node, lb::kKinds);
    const int32_t* marks = statement_items<int32_t>(node, lb::kMarks);
    const double* numbers = statement_items<double>(node, lb::kNumbers);
    const void* dependents = node->values[lb::kDependents].extra;
    const void* names = node->values[lb::kTermNames].extra;
    const bool refmodel = m->language == LANG_REFMODEL;

    spec->neq = neq;
    spec->dependents = model_zeroed<NAMEREF>(neq, kSite);
    spec->equations = model_zeroed<LINEQSEQ>(neq, kSite);
    int name_pos = 0;
    for (int k = 0; k < neq; ++k) {
        // Dependents are indexed by equation, so next_name advances a throwaway copy of k and
        // leaves the loop counter alone.
        int dependent_at = k;
        spec->dependents[k] = next_name(dependents, &dependent_at);
        // The ends are cumulative over the statement: with ends 2 and 5 the second equation takes
        // terms 2 to 4, so begin is 2 and n is 3.
        const int begin = k > 0 ? ends[k - 1] : 0;
        const int n = ends[k] - begin;
        LINEQSEQ& eq = spec->equations[k];
        eq.nterm = n;
        if (n <= 0) continue;
        eq.parm = model_zeroed<NAMEREF>(n, kSite);
        eq.var = model_zeroed<NAMEREF>(n, kSite);
        eq.mark = model_zeroed<int16_t>(n, kSite);
        eq.value = model_zeroed<double>(n, kSite);
        for (int t = 0; t < n; ++t) {
            const int at = begin + t;
            const int32_t kind = kinds[at];
            NAMEREF& parm = eq.parm[t];
            eq.mark[t] = static_cast<int16_t>(marks[at]);
            // The term's kind is the entry's provisional state. It stays for fixed coefficients
            // and ordinary named parameters; the deletion and prefix cases overwrite it.
            parm = NAMEREF{nullptr, 0, kind};
            const bool no_value =
                kind == g::SPEC_DELETE || kind == g::SPEC_NAMES || kind == g::SPEC_NONE;
            // Kinds that carry no number get a missing value, so the zero of the fresh array
            // cannot pass for a coefficient of 0.
            eq.value[t] = no_value ? missing_value() : numbers[at];
            switch (kind) {
                case g::SPEC_DELETE: {
                    if (!refmodel) {
                        const NAMEREF& d = spec->dependents[k];
                        host_emit_message(msg::kCatalogue, msg::kLineqsDeleteOutsideRefmodel,
                                          m->display_name_length, m->display_name, d.length,
                                          d.name);
                        stop_spec();
                    }
                    // Deletion marks both the parameter and the equation's dependent, and leaves
                    // the term's variable empty.
                    parm.index = PARM_DELETED;
                    eq.var[t] = NAMEREF{nullptr, 0, 0};
                    spec->dependents[k].index = PARM_DELETED;
                    // This continues the term loop and so skips the variable read below the
                    // switch; reading a name here would shift the names of the terms that follow.
                    continue;
                }
                case g::SPEC_NONE:
                case g::SPEC_START_ONLY: {
                    // An unnamed free coefficient becomes a prefix request on the two-character
                    // underscore text. The state tells whether a start value came with it, and it
                    // is set before registration because the registration receives the state's
                    // address.
                    const char* u = current_procstate()->underscore;
                    parm = NAMEREF{u, 2, kind == g::SPEC_NONE ? PARM_PREFIX : PARM_PREFIX_START};
                    register_parameter_name(u, 2, &parm.index);
                    break;
                }
                case g::SPEC_NAMES:
                case g::SPEC_START: {
                    // The parameter name precedes the variable name in the list, so it must be
                    // taken before the read below the switch: the names a, f1 give parameter a and
                    // variable f1.
                    const NAMEREF p = next_name(names, &name_pos);
                    parm.name = p.name;
                    parm.length = p.length;
                    if (is_prefix_request(p.name, p.length)) {
                        parm.index = kind == g::SPEC_NAMES ? PARM_PREFIX : PARM_PREFIX_START;
                        register_parameter_name(p.name, p.length, &parm.index);
                    }
                    break;
                }
                default:
                    // A fixed coefficient keeps its signed value; a negative
                    // one is marked as entering negatively.
                    if (std::isless(eq.value[t], 0.0)) eq.mark[t] = g::kMarkMinus;
                    break;
            }
            eq.var[t] = next_name(names, &name_pos);
        }
    }
}

}  // namespace

namespace {

// The equations and the VARIANCE, COV and MEAN statements into a new record.
void read_lineqs_statements(MODELREC* m) {
    if (m->language == LANG_REFMODEL) check_refmodel_scope(m);
    auto* spec = model_zeroed<LINEQSSPEC>(1, kSite);
    m->language_record = spec;
    read_equations(m, spec);
    // The parsers run in this order and the first failure ends the chain, so a bad VARIANCE leaves
    // COV and MEAN unparsed. MEAN goes through the variance parser because its entries have the
    // same shape: a variable, a parameter and a value.
    if (parse_variance_statement(m, "VARIANCE", 8, &spec->nvar, &spec->variance) ||
        parse_covariance_statement(m, "COV     ", 3, &spec->ncov, &spec->cov) ||
        parse_variance_statement(m, "MEAN    ", 4, &spec->nmean, &spec->mean)) {
        stop_spec();
    }
}

}  // namespace

void collect_lineqs_statements(MODELREC* m) {
    run_language_first_phase(m, &read_lineqs_statements, &build_lineqs_model);
}

}  // namespace pelox::languages
