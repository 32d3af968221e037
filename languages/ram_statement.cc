// First phase of the RAM language: the RAM statement's VAR= list and
// entries into the model's RAMSPEC, the generated names of unnamed
// variables, and the row and column names of every entry.
#include <cmath>
#include <cstring>
#include <vector>

#include "core/host/host_bindings.h"
#include "core/memory/memory_pools.h"
#include "core/statements/scope_checks.h"
#include "core/statements/statement_scope.h"
#include "core/text/text_utils.h"
#include "grammar/value_blocks.h"
#include "host/message_numbers.h"
#include "host/missing_values.h"
#include "languages/language_ops.h"
#include "languages/model_checks.h"
#include "languages/model_pool.h"
#include "languages/parameter_names.h"
#include "languages/ram_language.h"

using namespace pelox::core;

namespace pelox::languages {

namespace g = pelox::grammar;
namespace rb = pelox::grammar::ramblock;

namespace {

// Reads the RAM statement of a model into a new RAMSPEC. read_ram_statements takes the VAR= list
// first and then the entries, because the number of variables depends on both: size_variables
// extends the known names to the highest position in use and generates the names still lacking.
// Only then can set_entry_names look up the names of each entry. A model defined by REFMODEL skips
// the sizing and takes its variables from the referenced model.
constexpr int kSite = 2140;
// The third message of this kind stops the step at once, so one position given far too high does
// not fill the log.
constexpr int kMaxUnusedReports = 3;
// A fixed value this close to 1 is a unit entry (it keeps its value).
constexpr double kUnitTolerance = 0.0001;
// A _W_ column number that is not exactly 1.
constexpr double kColumnOneTolerance = 2.2250738585072014e-308;

void stop_if_failed(PROCSTATE* ps) {
    if (ps->rc > 999) stop_with(ps, ps->rc);
}

// An option that was not given has no extra data and counts as zero items, so callers need no
// separate test for it.
int count_of(const STMTNODE* n, int k) {
    return n->values[k].extra != nullptr ? n->values[k].value.count : 0;
}

template <class T>
T* zeroed(int64_t count) {
    return model_zeroed<T>(count, kSite);
}

// The statements a RAM model defined by REFMODEL cannot have are named;
// each is a specification error, as it is in a model of its own.
void check_refmodel_scope(PROCSTATE* ps, MODELREC* m) {
    if (check_model_language_statement(m->statement, m, 3, "RAM     "))
        stop_with(ps, RC_SPECIFICATION);
    report_foreign_statements(
        ps, m, "RAM", true,
        {"STD     ", "PVAR    ", "COV     ", "PCOV    ", "MEAN    ", "VARIANCE"});
    stop_if_failed(ps);
}

// Trailing blanks do not count when two names are compared.
bool same_name(const NAMEREF& a, const NAMEREF& b) {
    return names_equal(a.name, trimmed_length(a.name, a.length), b.name,
                       trimmed_length(b.name, b.length));
}

// Places the names of the VAR= list at their positions. The list may come in segments, each
// pairing a group of names with a group of positions; without segments the names take positions 1,
// 2, 3 and so on.
void read_ram_var_list(PROCSTATE* ps, MODELREC* m, const STMTNODE* node, RAMSPEC* s) {
    const int nnames = count_of(node, rb::kVarNames);
    const int segments = count_of(node, rb::kVarNameEnds);
    const int32_t* name_ends = statement_items<int32_t>(node, rb::kVarNameEnds);
    const int32_t* position_ends = statement_items<int32_t>(node, rb::kVarPositionEnds);
    const double* positions = statement_items<double>(node, rb::kVarPositions);
    const OPTSLOT* names = &node->values[rb::kVarNames];
    s->nvar = nnames;
    for (int k = 0; k < segments; ++k) {
        // The ends are cumulative: with name_ends 2 and 5 the second segment has 3 names, starting
        // at item 2.
        const int n = name_ends[k] - (k > 0 ? name_ends[k - 1] : 0);
        const int p = position_ends[k] - (k > 0 ? position_ends[k - 1] : 0);
        if (n == p) continue;
        int length = 0;
        const char* first = host_get_list_name(names, k > 0 ? name_ends[k - 1] : 0, &length);
        host_emit_message(msg::kCatalogue, msg::kSegmentCounts, m->display_name_length,
                          m->display_name, p, n, length, first);
        raise_rc(ps, RC_SPECIFICATION);
    }
    // The loop further down pairs names and positions item by item, so it must not run when a
    // segment has unequal counts.
    stop_if_failed(ps);
    if (segments > 0) {
        const int npositions = count_of(node, rb::kVarPositions);
        int highest = 0;
        for (int i = 0; i < npositions; ++i)
            highest = max_int(highest, static_cast<int>(positions[i]));
        // Positions may leave gaps: two names at positions 1 and 5 give five variables, three of
        // them still without a name.
        s->nvar = max_int(s->nvar, highest);
    }
    if (s->nvar == 0) {
        s->names = nullptr;
        return;
    }
    s->names = zeroed<NAMEREF>(s->nvar);
    for (int i = 0; i < nnames; ++i) {
        const int p = segments > 0 ? static_cast<int>(positions[i]) : i + 1;
        NAMEREF given{};
        given.name = host_get_list_name(names, i, &given.length);
        given.length = trimmed_length(given.name, given.length);
        NAMEREF& at = s->names[p - 1];
        // The array starts out zeroed and a filled slot holds its position, which is at least 1,
        // so an index below 1 means that the slot is free.
        if (at.index < 1) {
            at = NAMEREF{given.name, given.length, p};
            continue;
        }
        // Both cases are errors and differ only in the message. The same name at two different
        // positions is not noticed here, but in classify_observed.
        if (same_name(given, at)) {
            host_emit_message(msg::kCatalogue, msg::kRamNameTwice, m->display_name_length,
                              m->display_name, given.length, given.name);
        } else {
            host_emit_message(msg::kCatalogue, msg::kTwoNamesAtPosition, m->display_name_length,
                              m->display_name, given.length, given.name, at.length, at.name, p);
        }
        raise_rc(ps, RC_SPECIFICATION);
    }
    stop_if_failed(ps);
}

// The parameter of one entry from its specification code.
void set_entry_parameter(int32_t spec, const char* name, int length, double number, NAMEREF* parm,
                         double* value) {
    const char* underscore = current_procstate()->underscore;
    // A name that ends in two underscores is a prefix from which a parameter name is generated,
    // not a name in itself.
    const bool prefix = length >= 2 && name[length - 2] == '_' && name[length - 1] == '_';
    switch (spec) {
        // A fixed value has no parameter name. The value 0.99995 differs from 1 by 0.00005, so it
        // gets -12 and is still stored as 0.99995.
        case g::SPEC_FIXED:
            *parm = NAMEREF{nullptr, 0,
                            std::fabs(number - 1.0) < kUnitTolerance ? int32_t{-12} : int32_t{-13}};
            *value = number;
            break;
        case g::SPEC_START:
        // A name without a starting value stores the missing value, so that it can be told from a
        // start of zero.
        case g::SPEC_NAMES:
            *parm = NAMEREF{name, length, spec == g::SPEC_START ? int32_t{-11} : int32_t{-10}};
            *value = spec == g::SPEC_START ? number : missing_value();
            // The index for a prefix replaces the one set just above, and it must be in place
            // before the call, which receives its address.
            if (prefix) {
                parm->index = spec == g::SPEC_START ? -15 : -14;
                register_parameter_name(name, length, &parm->index);
            }
            break;
        case g::SPEC_START_ONLY:
        // A parameter without a name is handled like the bare prefix of two underscores, so it
        // also takes a generated name.
        case g::SPEC_NONE:
            *parm =
                NAMEREF{underscore, 2, spec == g::SPEC_START_ONLY ? int32_t{-15} : int32_t{-14}};
            *value = spec == g::SPEC_START_ONLY ? number : missing_value();
            register_parameter_name(underscore, 2, &parm->index);
            break;
        // The index -20 is the mark by which the merge with a referenced model recognises an entry
        // to be deleted.
        case g::SPEC_DELETE:
            *parm = NAMEREF{nullptr, 0, -20};
            *value = 0.0;
            break;
        default:
            *parm = NAMEREF{nullptr, 0, 0};
            *value = 0.0;
            break;
    }
}

// Converts the parser's parallel arrays into entries. Returns 1 when an entry asks for deletion in
// a model without REFMODEL, upon which the caller stops the step; otherwise 0.
int read_ram_entries(MODELREC* m, const STMTNODE* node, RAMSPEC* s) {
    const int n = count_of(node, rb::kMatrixCodes);
    s->nentry = n;
    if (n == 0) return 0;
    // The parser's code array is converted in place.
    s->codes = const_cast<int32_t*>(statement_items<int32_t>(node, rb::kMatrixCodes));
    // Rows and columns share one block, with the columns in its second half, so cols is not an
    // allocation of its own.
    s->rows = zeroed<int32_t>(2 * static_cast<int64_t>(n));
    s->cols = s->rows + n;
    s->parms = zeroed<NAMEREF>(n);
    s->values = zeroed<double>(n);
    const double* positions = statement_items<double>(node, rb::kPositions);
    const double* numbers = statement_items<double>(node, rb::kNumbers);
    const int32_t* specs = statement_items<int32_t>(node, rb::kSpecCodes);
    const OPTSLOT* names = &node->values[rb::kParmNames];
    const bool refmodel = m->language == LANG_REFMODEL;
    // Three separate cursors are needed because entries use different numbers of items: two or
    // three positions, and a name or a number only for some specifications.
    int at_position = 0, at_name = 0, at_number = 0;
    for (int i = 0; i < n; ++i) {
        int32_t& code = s->codes[i];
        // An entry given by matrix number has one more position in front: 1 is _A_, 2 is _P_ and
        // any other number _W_. The positions 2, 3, 3 thus give the _P_ entry (3,3). The code is
        // replaced at once, as the tests below need the real matrix.
        if (code == RAM_CODE_BY_NUMBER) {
            const int number = static_cast<int>(positions[at_position++]);
            code = number == 1 ? RAM_CODE_A_NUMBER
                               : (number == 2 ? RAM_CODE_P_NUMBER : RAM_CODE_W_NUMBER);
        }
        s->rows[i] = static_cast<int32_t>(positions[at_position]);
        double column = positions[at_position + 1];
        at_position += 2;
        // A mean has only one column. Another column number draws a message but does not raise the
        // return code.
        if (ram_is_w(code) && std::fabs(column - 1.0) > kColumnOneTolerance) {
            host_emit_message(msg::kCatalogue, msg::kMeanColumn, m->display_name_length,
                              m->display_name, s->rows[i], static_cast<int>(column), s->rows[i]);
            // The entry keeps column 1: the given column is not written back.
            column = 1.0;
        }
        s->cols[i] = static_cast<int32_t>(column);
        const int32_t spec = specs[i];
        const char* name = nullptr;
        int length = 0;
        if (spec == g::SPEC_NAMES || spec == g::SPEC_START) {
            name = host_get_list_name(names, at_name++, &length);
            length = trimmed_length(name, length);
        }
        double number = 0.0;
        // The number is taken only for specifications that carry one. If this condition differs
        // from what the parser stored, every later entry gets the wrong value.
        if (spec == g::SPEC_FIXED || spec == g::SPEC_START || spec == g::SPEC_START_ONLY)
            number = numbers[at_number++];
        set_entry_parameter(spec, name, length, number, &s->parms[i], &s->values[i]);
        if (spec == g::SPEC_DELETE && !refmodel) {
            const char* label = ram_matrix_label(code);
            host_emit_message(msg::kCatalogue, msg::kRamDeleteOutsideRefmodel,
                              m->display_name_length, m->display_name, 3, label, s->rows[i],
                              s->cols[i]);
            return 1;
        }
    }
    return 0;
}

// The model's data variables that a RAM statement without VAR= takes as
// its first positions: those of the VAR statements when any, else every
// variable that is not excluded.
std::vector<int> data_variable_selection(const MODELREC* m) {
    // The state -2 marks a VAR statement variable and -4 an excluded one. With states -1, -2, -4
    // only the second variable is chosen; with -1, -4 it is the first.
    std::vector<int> chosen;
    bool var_given = false;
    for (int i = 0; i < m->variable_count; ++i)
        var_given = var_given || m->variables[i].index == -2;
    for (int i = 0; i < m->variable_count; ++i) {
        const int32_t state = m->variables[i].index;
        if (var_given ? state == -2 : state != -4) chosen.push_back(i);
    }
    return chosen;
}

// The column of a _W_ entry is the constant 1 and not a variable, so it does not count as a use of
// position 1.
bool position_used(const RAMSPEC* s, int position) {
    for (int i = 0; i < s->nentry; ++i) {
        if (s->rows[i] == position) return true;
        if (!ram_is_w(s->codes[i]) && s->cols[i] == position) return true;
    }
    return false;
}

// Gives 0 for a model without entries, and leaves out _W_ columns for the same reason as
// position_used.
int highest_position(const RAMSPEC* s) {
    int m = 0;
    for (int i = 0; i < s->nentry; ++i) {
        m = max_int(m, s->rows[i]);
        if (!ram_is_w(s->codes[i])) m = max_int(m, s->cols[i]);
    }
    return m;
}

// A position that no name of the VAR= list (or of the data) takes and no
// entry uses would be a latent variable that measures nothing: below the
// highest VAR= position (a name given a position far too high), or between
// the known variables and the highest position of the entries.
void report_unused_positions(PROCSTATE* ps, const MODELREC* m, const RAMSPEC* s, int known,
                             int highest) {
    int reported = 0;
    // The last position needs no check: it is either the highest known one, which has a name, or
    // the highest one that an entry uses.
    for (int l = 1; l < max_int(known, highest); ++l) {
        // A null names array means that the known variables come from the data, where each has a
        // name.
        const bool named = l <= known && (s->names == nullptr || s->names[l - 1].length > 0);
        if (named || position_used(s, l)) continue;
        if (l <= known) {
            host_emit_message(msg::kCatalogue, msg::kUnnamedPosition, m->display_name_length,
                              m->display_name, l, known);
        } else {
            // With 3 known variables and entries that use positions 4 and 6, position 5 is
            // reported here.
            host_emit_message(msg::kCatalogue, msg::kUnusedPosition, m->display_name_length,
                              m->display_name, l, highest);
        }
        if (++reported == kMaxUnusedReports) stop_with(ps, RC_SPECIFICATION);
    }
    // Fewer than the maximum number of reports still stop the step, but only after all positions
    // were examined.
    if (reported > 0) stop_with(ps, RC_SPECIFICATION);
}

// Unnamed positions get "_Factor" (or "_MDL<m>_F") and a number, every name
// of one width.
void generate_names(const MODELREC* m, RAMSPEC* s) {
    // Only positions that an entry uses can still lack a name here, because
    // report_unused_positions stops the step for the others.
    int unnamed = 0;
    for (int i = 0; i < s->nvar; ++i) unnamed += s->names[i].length == 0 ? 1 : 0;
    if (unnamed == 0) return;
    char prefix[32] = "_Factor";
    int plen = 7;
    // A nonzero model number becomes part of the prefix, so that models with different numbers do
    // not generate the same names: number 2 gives "_MDL2_F".
    if (m->number != 0) {
        char digits[16];
        const int nd = trimmed_length(
            digits, host_format_integer(m->number, -4, digits, static_cast<int>(sizeof digits)));
        std::memcpy(prefix, "_MDL", 4);
        std::memcpy(prefix + 4, digits, static_cast<size_t>(nd));
        std::memcpy(prefix + 4 + nd, "_F", 2);
        plen = 4 + nd + 2;
    }
    // Counts the digits of the largest number needed. With 12 unnamed positions d is 2, so each
    // name is 7 + 2 = 9 characters wide with the prefix "_Factor".
    int d = 1;
    for (int u = unnamed; u >= 10; u /= 10) ++d;
    const int width = plen + d;
    // All generated names lie in one block, each in its own piece of width characters, and the
    // name references point into it.
    char* block = zeroed<char>(static_cast<int64_t>(unnamed) * width);
    int j = 0;
    for (int i = 0; i < s->nvar; ++i) {
        if (s->names[i].length != 0) continue;
        char* out = block + static_cast<ptrdiff_t>(j) * width;
        // Advancing j before it is used makes the numbers start at 1 while the offset in the block
        // starts at 0.
        ++j;
        host_make_numbered_name(0, prefix, plen, j, d, out, width);
        s->names[i] = NAMEREF{out, width, i + 1};
    }
}

// The variables known so far (the VAR= list, else the data's), checked
// against the highest position the entries use; unnamed positions get
// generated names.
void size_variables(PROCSTATE* ps, MODELREC* m, RAMSPEC* s) {
    // Settles how many variables the model has. With 4 variables from the data and entries up to
    // position 6, nvar becomes 6 and positions 5 and 6 become _Factor1 and _Factor2.
    int known = s->nvar;
    std::vector<int> chosen;
    if (s->nvar == 0) {
        chosen = data_variable_selection(m);
        known = static_cast<int>(chosen.size());
        if (known > 0) {
            host_emit_message(msg::kCatalogue, msg::kVariablesFromData, m->display_name_length,
                              m->display_name, 3, "RAM");
        }
    }
    report_unused_positions(ps, m, s, known, highest_position(s));
    const int highest = highest_position(s);
    if (s->nvar > 0) {
        if (highest > s->nvar) {
            // The added slots are zeroed, and their length of 0 is what makes generate_names fill
            // them. The old array is released only after its names have been copied.
            NAMEREF* wider = zeroed<NAMEREF>(highest);
            std::memcpy(wider, s->names, sizeof(NAMEREF) * static_cast<size_t>(s->nvar));
            pmemfrp(kPoolModels, s->names);
            s->names = wider;
            s->nvar = highest;
        }
    } else {
        s->nvar = max_int(known, highest);
        s->names = zeroed<NAMEREF>(s->nvar);
        // The whole reference is copied with the state it has in the data; classify_observed
        // overwrites that state later.
        for (int i = 0; i < known; ++i) s->names[i] = m->variables[chosen[static_cast<size_t>(i)]];
    }
    generate_names(m, s);
}

// Fills in names only. The state stays 0 until set_entry_states writes it in the checks step.
void set_entry_names(RAMSPEC* s) {
    s->names_p = s->names;
    for (int i = 0; i < s->nentry; ++i) {
        const NAMEREF* list = ram_is_p(s->codes[i]) ? s->names_p : s->names;
        auto name_at = [&](int position) {
            // A model defined by REFMODEL can name a position beyond the referenced variables. It
            // gets an empty name here, and the merge reports it in check_range.
            if (position < 1 || position > s->nvar) return NAMEREF{nullptr, 0, 0};
            return NAMEREF{list[position - 1].name, list[position - 1].length, 0};
        };
        s->rownames[i] = name_at(s->rows[i]);
        s->colnames[i] = ram_is_w(s->codes[i]) ? NAMEREF{nullptr, 0, 0} : name_at(s->cols[i]);
    }
}

}  // namespace

const char* ram_entry_code_name(int32_t code) {
    switch (code) {
        case RAM_CODE_W:
            return "_W_";
        case RAM_CODE_W_NUMBER:
            return "_W_ by number";
        case RAM_CODE_P:
            return "_P_";
        case RAM_CODE_P_NUMBER:
            return "_P_ by number";
        case RAM_CODE_A:
            return "_A_";
        case RAM_CODE_A_NUMBER:
            return "_A_ by number";
        case RAM_CODE_BY_NUMBER:
            return "by number";
        case RAM_CODE_DROPPED:
            return "dropped";
        default:
            return "?";
    }
}

// Any code that is neither a path nor a covariance gives "_W_". Callers pass the length 3 along
// with the label, so a label must keep that length.
const char* ram_matrix_label(int32_t code) {
    if (ram_is_a(code)) return "_A_";
    if (ram_is_p(code)) return "_P_";
    return "_W_";
}

namespace {

// The RAM statement's entries (with the referenced model's variables, or
// the VAR= list) into a new record.
void read_ram_statements(MODELREC* m) {
    PROCSTATE* ps = current_procstate();
    const bool refmodel = m->language == LANG_REFMODEL;
    if (refmodel) check_refmodel_scope(ps, m);
    auto* s = zeroed<RAMSPEC>(1);
    m->language_record = s;
    // The statement may be absent; the record then has no entries and its variables come from the
    // data or the referenced model.
    if (const STMTNODE* node = statement_in_model_scope(m, "RAM     ")) {
        // The variables of a model with REFMODEL are fixed by the referenced model, so a VAR= list
        // of its own is refused before anything is read.
        if (refmodel && count_of(node, rb::kVarNames) > 0) {
            host_emit_message(msg::kCatalogue, msg::kVarInRefmodel, m->display_name_length,
                              m->display_name, 4, "VAR=");
            stop_with(ps, RC_SPECIFICATION);
        }
        stop_if_failed(ps);
        if (count_of(node, rb::kVarNames) > 0) read_ram_var_list(ps, m, node, s);
        if (read_ram_entries(m, node, s) != 0) stop_with(ps, RC_SPECIFICATION);
    }
    if (refmodel) {
        // The variables are the referenced model's.
        const auto* ref = static_cast<const RAMSPEC*>(m->referenced_model->language_record);
        s->nvar = ref != nullptr ? ref->nvar : 0;
        // Copying the array gives this model its own index fields, so changing a state here leaves
        // the referenced model alone. The name text itself is shared.
        s->names = zeroed<NAMEREF>(s->nvar);
        if (s->nvar > 0)
            std::memcpy(s->names, ref->names, sizeof(NAMEREF) * static_cast<size_t>(s->nvar));
    }
    // The names of rows and columns share one block, as the row and column numbers do.
    if (s->nentry > 0) {
        s->rownames = zeroed<NAMEREF>(2 * static_cast<int64_t>(s->nentry));
        s->colnames = s->rownames + s->nentry;
    }
    // Must come before set_entry_names, since it can replace the names array and supplies the
    // generated names.
    if (!refmodel) size_variables(ps, m, s);
    set_entry_names(s);
}

}  // namespace

// Hands over both the reading step and the checks step. For a model with REFMODEL,
// merge_ram_with_reference can run the checks itself, on the merged entries.
void process_ram_model(MODELREC* m) {
    run_language_first_phase(m, &read_ram_statements, &finish_ram_model);
}

}  // namespace pelox::languages
