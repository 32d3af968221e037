// The mixture reader of model data sets: a pure walk over the mixture's
// rows (parse_mixture_rows) and the adapter that stores what it found in
// the mixture's record.
#include <cmath>
#include <cstring>

#include "core/host/host_bindings.h"
#include "core/text/text_utils.h"
#include "datasets/mixture_rows.h"
#include "host/message_numbers.h"
#include "host/missing_values.h"
#include "languages/model_pool.h"
#include "languages/mstruct_language.h"
#include "mixrec.h"

using pelox::core::compare_names;
using pelox::core::host_emit_message;
using pelox::core::host_stop_step;
using pelox::core::trimmed_length;
using pelox::languages::model_zeroed;

namespace pelox::datasets {

namespace {

constexpr int32_t kSite = 2430;
constexpr int32_t kReturnCode = 2000;
constexpr int32_t kModelNotGiven = -10000;

// An integer followed only by blanks (an optional sign, then digits).
bool integer_text(const std::string& text, size_t from, int* value) {
    // Trailing blanks are cut first, so "12  " gives 12, while "1 2" fails at the inner blank.
    // Leading blanks are the caller's task.
    size_t end = text.size();
    while (end > from && text[end - 1] == ' ') --end;
    if (end == from) return false;
    size_t at = from;
    const bool negative = text[at] == '-';
    if (text[at] == '-' || text[at] == '+') ++at;
    // A sign without digits is no integer.
    if (at == end) return false;
    long long n = 0;
    for (; at < end; ++at) {
        if (text[at] < '0' || text[at] > '9') return false;
        n = n * 10 + (text[at] - '0');
        // Tested after each digit, so n stays far below the limit of long long however long the
        // text is. 2147483647 passes and 2147483648 is refused; the sign is applied later, so
        // negative numbers end at -2147483647.
        if (n > 2147483647LL) return false;
    }
    *value = static_cast<int>(negative ? -n : n);
    return true;
}

// The integer of a row field (leading and trailing blanks allowed).
bool field_integer(const std::string& field, int* value) {
    size_t from = 0;
    while (from < field.size() && field[from] == ' ') ++from;
    return integer_text(field, from, value);
}

// The caller keeps from within the text: beyond its end the unsigned subtraction would wrap and
// the length test would pass.
bool starts_with(const std::string& text, size_t from, const char* prefix, int length) {
    return text.size() - from >= static_cast<size_t>(length) &&
           compare_names(text.data() + from, length, prefix, length) == 0;
}

// The type field is eight characters wide, so its length is passed explicitly and does not depend
// on a terminator.
std::string type_text(const MdlRow& row) {
    return std::string(row.type, static_cast<size_t>(trimmed_length(row.type, 8)));
}

// The component number of a "COV"n or "MEAN"n row (0 when the row is none).
NumberedLabel moment_label(const MdlRow& row) {
    return parse_numbered_label(type_text(row), LABEL_MOMENT);
}

// Works for LABEL_MOMENT labels only, where prefix 3 is COV. The prefix is the length of the
// matched word, and 4 means Comp in a LABEL_COMPONENT label.
const char* moment_word(const NumberedLabel& label) { return label.prefix == 3 ? "COV" : "MEAN"; }

// Records a failure without emitting anything; a nonzero message marks the whole result as failed.
// Callers return at once afterwards, so the first failure is the one kept.
void fail(MixtureRows* r, int message, int value) {
    r->message = message;
    r->value = value;
}

// Second pass: proportions, mixing variables and the moment labels.
bool read_labels(const std::vector<MdlRow>& rows, MixtureRows* r) {
    // Also checks the number of each moment label against component_count, which read_entries
    // relies on when it indexes the components.
    for (const MdlRow& row : rows) {
        if (mdl_type_is(row, "MIXPROP")) {
            const NumberedLabel label = parse_numbered_label(row.var1, LABEL_COMPONENT);
            int at = -1;
            if (label.prefix == 4) {
                if (r->model_mixture) return fail(r, msg::kMixtureCompLabel, 0), false;
                if (label.number < 1 || label.number > r->component_count)
                    return fail(r, msg::kMixtureCompOutside, label.number), false;
                // Labels count from 1 and the vectors from 0: Comp2 fills proportions[1]. A second
                // row for the same component overwrites the first, and since both rows were
                // counted, some other component stays without a proportion and final_checks
                // refuses the mixture.
                at = label.number - 1;
            } else if (label.prefix == 5) {
                if (!r->model_mixture) return fail(r, msg::kMixtureModelLabel, 0), false;
                // Model numbers may be arbitrary, so a model's position is the order of its first
                // appearance: Model7 then Model3 give positions 0 and 1. A position stays below
                // component_count, because each MIXPROP row adds at most one number.
                for (size_t k = 0; k < r->model_numbers.size(); ++k)
                    if (r->model_numbers[k] == label.number) at = static_cast<int>(k);
                if (at < 0) {
                    at = static_cast<int>(r->model_numbers.size());
                    r->model_numbers.push_back(label.number);
                }
            } else {
                // The row was counted as a component in the first pass but fills no slot, so
                // final_checks finds a slot or a model number short.
                continue;
            }
            r->proportions[static_cast<size_t>(at)] = MixtureProportion{true, row.name, row.estim};
            continue;
        }
        // A mixture of models has no mixing variables or moment blocks of its own, so its other
        // rows are passed over.
        if (r->model_mixture) continue;
        if (mdl_type_is(row, "MIXVAR")) {
            int k = 0;
            // A row without a name or with no integer position is skipped here. It was counted,
            // though, so a position remains empty and final_checks reports it as unnamed.
            if (row.name.empty() || !field_integer(row.var1, &k)) continue;
            if (k < 1 || k > r->variable_count)
                return fail(r, msg::kMixtureMixvarOutside, k), false;
            r->variables[static_cast<size_t>(k - 1)] = row.name;
            continue;
        }
        // Only the component number is checked in this pass; the entry's row and column wait for
        // read_entries, so a bad label anywhere is reported before a bad entry.
        const NumberedLabel label = moment_label(row);
        if (label.prefix != 0 && (label.number < 1 || label.number > r->component_count)) {
            fail(r, msg::kMixtureLabelOutside, label.number);
            r->word = moment_word(label);
            return false;
        }
    }
    return true;
}

// Third pass: the entries of each component's covariance and mean blocks.
bool read_entries(const std::vector<MdlRow>& rows, MixtureRows* r) {
    const int p = r->variable_count;
    for (const MdlRow& row : rows) {
        const NumberedLabel label = moment_label(row);
        int i = 0;
        // Rows that are no COV or MEAN rows, and those whose _VAR1_ holds no integer, carry no
        // entry.
        if (label.prefix == 0 || !field_integer(row.var1, &i)) continue;
        const bool cov = label.prefix == 3;
        // Collects what the entry message needs beyond the value: the field at fault, the block's
        // word and the component. It returns false so that the caller can return its result
        // directly.
        auto outside = [&](int value, const char* field) {
            fail(r, msg::kMixtureEntryOutside, value);
            r->field = field;
            r->word = moment_word(label);
            r->component = label.number;
            return false;
        };
        if (i < 1 || i > p) return outside(i, "_VAR1_");
        int column = 0, j = 0;
        if (cov && field_integer(row.var2, &j)) {
            if (j < 1 || j > p) return outside(j, "_VAR2_");
            column = j - 1;
        }
        // The index needs no check here, since read_labels has refused any label number outside 1
        // to component_count. The passes must keep that order.
        MixtureComponentRows& c = r->components[static_cast<size_t>(label.number - 1)];
        // Positions turn zero-based here: a COV2 row with _VAR1_ 3 and _VAR2_ 1 becomes row 2,
        // column 0 of components[1]. A mean entry keeps column 0.
        const MixtureEntry e{row.name, i - 1, column, row.estim};
        // A named entry is a parameter, with its value as a possible start; an unnamed one is a
        // fixed value.
        if (row.name.empty())
            (cov ? c.cov_fixed : c.mean_fixed).push_back(e);
        else
            (cov ? c.cov_parms : c.mean_parms).push_back(e);
    }
    return true;
}

// Finds what is absent or repeated, which can be judged only after the passes have seen every row.
bool final_checks(MixtureRows* r) {
    if (r->model_mixture) {
        // Each MIXPROP row has to bring a new model: Model3 given twice counts as 2 components but
        // 1 number and is refused.
        if (static_cast<int>(r->model_numbers.size()) != r->component_count)
            return fail(r, msg::kMixtureTooFewModels, 0), false;
        return true;
    }
    for (int k = 0; k < r->component_count; ++k)
        if (!r->proportions[static_cast<size_t>(k)].given)
            return fail(r, msg::kMixtureNoProportion, k), false;
    // Comparing each name with the earlier ones suffices to find a repeated pair. The empty test
    // comes first, so two unnamed positions are reported as unnamed and not as a repeat.
    for (int k = 0; k < r->variable_count; ++k) {
        const std::string& name = r->variables[static_cast<size_t>(k)];
        if (name.empty()) return fail(r, msg::kMixtureVariableUnnamed, k + 1), false;
        for (int e = 0; e < k; ++e)
            if (mdl_same_name(r->variables[static_cast<size_t>(e)], name)) {
                fail(r, msg::kMixtureVariableTwice, 0);
                r->field = name;
                return false;
            }
    }
    return true;
}

// Name and value together choose one of four states: a name with a value is a parameter with a
// start, a name alone a plain parameter, a value alone a fixed proportion, and neither the
// default.
NAMEREF proportion_reference(const MixtureProportion& p) {
    const bool missing = is_missing(p.value);
    if (!p.name.empty()) return mdl_pool_name(p.name, missing ? PARM_NAMED : PARM_NAMED_START);
    return NAMEREF{nullptr, 0, missing ? PARM_DEFAULT : PARM_FIXED};
}

// One component's covariance-and-mean record over the shared variables.
void store_component(const MixtureComponentRows& c, const MIXREC* mix, MSTRUCTSPEC* s) {
    // Requires mix->mixing_variables and variable_count to be set already. The components share
    // that one name array, so a change to it through one of them shows in all.
    s->matrix_count = 2;
    s->p = mix->variable_count;
    s->variables = mix->mixing_variables;
    // Covariance and mean entries share one parameter array and one fixed array. With 3 named
    // covariances and 2 named means, parms is 5, the covariance block takes indices 0 to 2 and the
    // mean block starts at 3.
    const int parms = static_cast<int>(c.cov_parms.size() + c.mean_parms.size());
    const int fixed = static_cast<int>(c.cov_fixed.size() + c.mean_fixed.size());
    s->parms = model_zeroed<NAMEREF>(parms, kSite);
    s->values = model_zeroed<double>(parms, kSite);
    auto* parm_entries = model_zeroed<PARMENTRY>(parms, kSite);
    auto* fixed_entries = model_zeroed<FIXEDENTRY>(fixed, kSite);
    int at_parm = 0, at_fixed = 0;
    // The two cursors run on from one call to the next, so each block's entries lie together and
    // its pointer is taken before the cursor moves. A block without entries of a sort gets a null
    // pointer and a zero count.
    auto block = [&](const std::vector<MixtureEntry>& named,
                     const std::vector<MixtureEntry>& unnamed, SPARSEBLOCK* b) {
        *b = SPARSEBLOCK{nullptr, 0, 0, named.empty() ? nullptr : parm_entries + at_parm,
                         unnamed.empty() ? nullptr : fixed_entries + at_fixed};
        for (const MixtureEntry& e : named) {
            // parms, values and parm_entries share the index at_parm, so it moves on only in the
            // last of the three stores.
            s->parms[at_parm] =
                mdl_pool_name(e.name, is_missing(e.value) ? PARM_NAMED : PARM_NAMED_START);
            s->values[at_parm] = e.value;
            parm_entries[at_parm++] = PARMENTRY{0, e.row, e.column};
            ++b->parm_count;
        }
        for (const MixtureEntry& e : unnamed) {
            fixed_entries[at_fixed++] = FIXEDENTRY{e.row, e.column, e.value};
            ++b->fixed_count;
        }
    };
    block(c.cov_parms, c.cov_fixed, &s->cov);
    block(c.mean_parms, c.mean_fixed, &s->mean);
}

}  // namespace

// Expects rows that parsed without a message: the vectors are then fully sized and named.
void store_mixture_rows(const MixtureRows& r, MIXREC* mix) {
    mix->variable_count = r.variable_count;
    mix->component_count = r.component_count;
    mix->component_model_count = r.model_mixture ? r.component_count : 0;
    if (!r.model_mixture) mix->flags |= MIXFLAG_MIXING_VARIABLES;
    const int n = r.component_count;
    // With fewer than two components the parser sized no vectors, so the record gets its counts
    // and flag and no arrays.
    if (n < 2) return;
    mix->proportions = model_zeroed<NAMEREF>(n, kSite);
    mix->start_values = model_zeroed<double>(n, kSite);
    for (int k = 0; k < n; ++k) {
        const MixtureProportion& p = r.proportions[static_cast<size_t>(k)];
        mix->proportions[k] = proportion_reference(p);
        mix->start_values[k] = p.value;
    }
    if (r.model_mixture) {
        mix->model_numbers = model_zeroed<int32_t>(n, kSite);
        mix->model_indices = model_zeroed<int32_t>(n, kSite);
        mix->model_numbers_as_double = model_zeroed<double>(n, kSite);
        for (int k = 0; k < n; ++k) {
            // A slot beyond the numbers found would get kModelNotGiven. After a clean parse the
            // two counts agree and each slot has its number.
            const bool given = k < static_cast<int>(r.model_numbers.size());
            mix->model_numbers[k] =
                given ? r.model_numbers[static_cast<size_t>(k)] : kModelNotGiven;
            mix->model_numbers_as_double[k] = mix->model_numbers[k];
        }
        return;
    }
    // Comes before the components, since store_component copies this pointer into each of them.
    mix->mixing_variables = model_zeroed<NAMEREF>(r.variable_count, kSite);
    for (int k = 0; k < r.variable_count; ++k)
        mix->mixing_variables[k] = mdl_pool_name(r.variables[static_cast<size_t>(k)], 0);
    mix->components = model_zeroed<MSTRUCTSPEC>(n, kSite);
    for (int k = 0; k < n; ++k)
        store_component(r.components[static_cast<size_t>(k)], mix, &mix->components[k]);
}

void report_mixture_rows_failure(const MixtureRows& r, int number) {
    const int fl = static_cast<int>(r.field.size());
    const int wl = static_cast<int>(r.word.size());
    // The argument order belongs to the message: the entry message takes the value first, the
    // label message the word first. Texts go as a length and pointer pair. A new message that uses
    // field or word needs its own case, because the default passes just the mixture number and the
    // value.
    switch (r.message) {
        case msg::kMixtureEntryOutside:
            host_emit_message(msg::kCatalogue, r.message, number, r.value, fl, r.field.c_str(), wl,
                              r.word.c_str(), r.component);
            break;
        case msg::kMixtureLabelOutside:
            host_emit_message(msg::kCatalogue, r.message, number, wl, r.word.c_str(), r.value);
            break;
        case msg::kMixtureVariableTwice:
            host_emit_message(msg::kCatalogue, r.message, number, fl, r.field.c_str());
            break;
        case msg::kMixtureModelLabel:
        case msg::kMixtureCompLabel:
        case msg::kMixtureTooFewModels:
            host_emit_message(msg::kCatalogue, r.message, number);
            break;
        default:
            host_emit_message(msg::kCatalogue, r.message, number, r.value);
            break;
    }
}

// Splits a label into word and number, the returned prefix being the word's length: "COV2" gives
// {3, 2}, "Comp1" gives {4, 1}, "Model12" gives {5, 12}. Text without a full match returns the
// empty label.
NumberedLabel parse_numbered_label(const std::string& field, int kind) {
    size_t from = 0;
    while (from < field.size() && field[from] == ' ') ++from;
    int prefix = 0;
    if (kind == LABEL_COMPONENT) {
        // Five characters are the least for Comp and one digit. "Model" alone passes this test but
        // fails in integer_text, which finds no digits.
        if (field.size() - from < 5) return {};
        if (starts_with(field, from, "Model", 5))
            prefix = 5;
        else if (starts_with(field, from, "Comp", 4))
            prefix = 4;
        else
            return {};
    } else if (kind == LABEL_MOMENT) {
        // Keeps out a bare COV, while a bare MEAN fails later for want of a number. Other type
        // words match neither prefix, so callers may pass any row.
        if (field.size() - from < 4) return {};
        if (field.compare(from, 3, "COV") == 0)
            prefix = 3;
        else if (field.compare(from, 4, "MEAN") == 0)
            prefix = 4;
        else
            return {};
    }
    int number = 0;
    if (!integer_text(field, from + static_cast<size_t>(prefix), &number)) return {};
    return NumberedLabel{prefix, number};
}

// A fixed text for each failure message; 0, the state without a failure, has no case and gives
// "unknown".
const char* mixture_message_name(int message) {
    switch (message) {
        case msg::kMixtureCompOutside:
            return "COMP_OUTSIDE";
        case msg::kMixtureMixvarOutside:
            return "MIXVAR_OUTSIDE";
        case msg::kMixtureEntryOutside:
            return "ENTRY_OUTSIDE";
        case msg::kMixtureLabelOutside:
            return "LABEL_OUTSIDE";
        case msg::kMixtureModelLabel:
            return "MODEL_LABEL";
        case msg::kMixtureCompLabel:
            return "COMP_LABEL";
        case msg::kMixtureVariableUnnamed:
            return "VARIABLE_UNNAMED";
        case msg::kMixtureVariableTwice:
            return "VARIABLE_TWICE";
        case msg::kMixtureNoProportion:
            return "NO_PROPORTION";
        case msg::kMixtureTooFewModels:
            return "TOO_FEW_MODELS";
        default:
            return "unknown";
    }
}

// The first pass only counts, because the later ones index vectors by component and variable
// number and need them sized. Two MIXPROP and three MIXVAR rows give 2 components over 3
// variables; two MIXPROP rows without MIXVAR make a mixture of models. Failures come back in the
// message field, not as host messages.
MixtureRows parse_mixture_rows(const std::vector<MdlRow>& rows) {
    MixtureRows r;
    for (const MdlRow& row : rows) {
        if (mdl_type_is(row, "MIXPROP"))
            ++r.component_count;
        else if (mdl_type_is(row, "MIXVAR"))
            ++r.variable_count;
    }
    r.model_mixture = r.variable_count == 0;
    // A mixture needs two components; with fewer there is nothing to read.
    if (r.component_count < 2) return r;
    r.proportions.resize(static_cast<size_t>(r.component_count));
    if (!r.model_mixture) {
        r.variables.resize(static_cast<size_t>(r.variable_count));
        r.components.resize(static_cast<size_t>(r.component_count));
    }
    if (!read_labels(rows, &r)) return r;
    if (!r.model_mixture && !read_entries(rows, &r)) return r;
    // The result is not needed: a failure is already recorded in r.
    final_checks(&r);
    return r;
}

int read_mixture_rows(MDLREADER* reader, MIXREC* mix) {
    // Set before read_model_rows is given the reader.
    reader->number = mix->number;
    const MixtureRows r = parse_mixture_rows(read_model_rows(reader));
    if (r.message != 0) {
        report_mixture_rows_failure(r, mix->number);
        host_stop_step(kReturnCode, 0);
    }
    store_mixture_rows(r, mix);
    return 0;
}

}  // namespace pelox::datasets
