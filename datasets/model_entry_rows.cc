// What the model data set readers share: the model's rows, the fields of a
// row (integers, names, parameter references) and the name-list reader.
#include <cmath>
#include <cstring>
#include <span>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "core/data/data_set_names.h"
#include "core/data/reading_pass.h"
#include "core/host/host_bindings.h"
#include "core/text/text_utils.h"
#include "datasets/model_dataset_format.h"
#include "datasets/model_dataset_reader.h"
#include "host/message_numbers.h"
#include "host/missing_values.h"
#include "languages/model_pool.h"
#include "proc_options.h"

using pelox::languages::model_zeroed;
using namespace pelox::core;

namespace pelox::datasets {

namespace {

constexpr int32_t kSite = 2400;
// A fixed value this close to 1 is the unit coefficient (2^-53).
constexpr double kUnitTolerance = 1.110223024625157e-16;
// _MDLNUM_ values closer than the smallest normal double are the same model.
constexpr double kModelNumberTolerance = 2.2250738585072014e-308;

std::string trimmed(const char* field, int width) {
    return std::string(field, static_cast<size_t>(trimmed_length(field, width)));
}

void bad_field(const std::string& field, const char* variable, int reason) {
    char text[512];
    int n = host_get_message_text(msg::kCatalogue, reason, text, 512);
    if (n < 0) n = 0;
    host_emit_message(msg::kCatalogue, msg::kBadField, static_cast<int>(field.size()),
                      field.c_str(), static_cast<int>(std::strlen(variable)), variable, n, text);
}

// A row as the messages show it: its _TYPE_ and the name fields it fills.
std::string row_text(const MdlRow& row) {
    std::string text = "_TYPE_ " + trimmed(row.type, 8);
    const std::pair<const char*, const std::string*> fields[] = {
        {"_NAME_", &row.name}, {"_VAR1_", &row.var1}, {"_VAR2_", &row.var2}};
    for (const auto& [variable, value] : fields)
        if (!value->empty()) text += std::string(", ") + variable + " " + *value;
    int32_t matrix = 0;
    if (mdl_matrix_number(row.matnr, &matrix) == MATNR_OK)
        text += ", _MATNR_ " + std::to_string(matrix);
    return text;
}

}  // namespace

void mdl_repeated_place(const MdlRow& earlier, const MdlRow& later, const MODELREC* m) {
    const std::string set = data_set_label(earlier.data_set);
    host_emit_message(msg::kCatalogue, msg::kInmodelRepeatedPlace, m->display_name_length,
                      m->display_name != nullptr ? m->display_name : "", std::string_view(set),
                      earlier.observation, later.observation, std::string_view(row_text(earlier)),
                      std::string_view(row_text(later)));
}

std::vector<MdlRow> read_model_rows(MDLREADER* r) {
    std::vector<MdlRow> rows;
    ReadingPass pass;
    pass.over(r->data_set, r->variables);
    pass.rewind();
    int64_t observation = 0;
    while (pass.next()) {
        ++observation;
        std::memset(r->type, ' ', sizeof r->type);
        std::memset(r->name, ' ', sizeof r->name);
        std::memset(r->var1, ' ', sizeof r->var1);
        std::memset(r->var2, ' ', sizeof r->var2);
        r->estim = r->matnr = r->mdlnum = missing_value();
        pass.fetch();
        // A row with a missing _MDLNUM_ belongs to every model.
        if (r->select && !is_missing(r->mdlnum) &&
            std::fabs(r->mdlnum - static_cast<double>(r->number)) > kModelNumberTolerance)
            continue;
        MdlRow row;
        std::memcpy(row.type, r->type, sizeof row.type);
        host_upcase(row.type, 8);
        row.name = trimmed(r->name, 32);
        row.var1 = trimmed(r->var1, 32);
        row.var2 = trimmed(r->var2, 32);
        row.estim = r->estim;
        row.matnr = r->matnr;
        row.data_set = r->data_set;
        row.observation = observation;
        rows.push_back(std::move(row));
    }
    return rows;
}

bool mdl_type_is(const MdlRow& row, const char* word) {
    char padded[8];
    std::memset(padded, ' ', sizeof padded);
    std::memcpy(padded, word, std::strlen(word));
    return std::memcmp(padded, row.type, sizeof padded) == 0;
}

bool mdl_same_name(const std::string& a, const std::string& b) {
    return a.size() == b.size() && compare_names(a.data(), static_cast<int>(a.size()), b.data(),
                                                 static_cast<int>(b.size())) == 0;
}

bool mdl_same_pair(const MdlRow& x, const MdlRow& y) {
    return (mdl_same_name(x.var1, y.var1) && mdl_same_name(x.var2, y.var2)) ||
           (mdl_same_name(x.var1, y.var2) && mdl_same_name(x.var2, y.var1));
}

NAMEREF mdl_pool_name(const std::string& text, int32_t state) {
    if (text.empty()) return NAMEREF{nullptr, 0, state};
    auto* copy = model_zeroed<char>(static_cast<int64_t>(text.size()), kSite);
    std::memcpy(copy, text.data(), text.size());
    return NAMEREF{copy, static_cast<int32_t>(text.size()), state};
}

NAMEREF mdl_parameter_reference(const MdlRow& row) {
    if (!row.name.empty())
        return mdl_pool_name(row.name, is_missing(row.estim) ? PARM_NAMED : PARM_NAMED_START);
    if (!is_missing(row.estim) && std::fabs(row.estim - 1.0) < kUnitTolerance)
        return NAMEREF{nullptr, 0, PARM_UNIT};
    return NAMEREF{nullptr, 0, PARM_FIXED};
}

bool mdl_fixed_without_value(const MdlRow& row) {
    return row.name.empty() && is_missing(row.estim);
}

void mdl_set_variable(VARSPEC* list, int at, const MdlRow& row) {
    list->variables[at] = mdl_pool_name(row.var1, 0);
    list->parms[at] = mdl_parameter_reference(row);
    list->values[at] = row.estim;
}

void mdl_set_pair(PAIRSPEC* list, int at, const MdlRow& row) {
    list->first[at] = mdl_pool_name(row.var1, 0);
    list->second[at] = mdl_pool_name(row.var2, 0);
    list->parms[at] = mdl_parameter_reference(row);
    list->values[at] = row.estim;
}

void mdl_name_missing(const MODELREC* m, const char* variable, const char* word) {
    host_emit_message(msg::kCatalogue, msg::kNameMissing, m->display_name_length, m->display_name,
                      static_cast<int>(std::strlen(variable)), variable,
                      static_cast<int>(std::strlen(word)), word);
}

bool mdl_names_given(const MdlRow& row, bool var2, const char* word, const MODELREC* m) {
    bool ok = true;
    if (row.var1.empty()) {
        mdl_name_missing(m, "_VAR1_", word);
        ok = false;
    }
    if (var2 && row.var2.empty()) {
        mdl_name_missing(m, "_VAR2_", word);
        ok = false;
    }
    return ok;
}

bool mdl_read_added(const PROCSTATE* ps, const MODELREC* model) {
    return opt_on(ps->options, procopt::kReadAddParm) ||
           (model->statement != nullptr && opt_on(model->statement, procopt::kReadAddParm));
}

void mdl_message(int number, const MODELREC* m) {
    host_emit_message(msg::kCatalogue, number, m->display_name_length,
                      m->display_name != nullptr ? m->display_name : "");
}

bool mdl_row_integer(const std::string& field, const char* variable, int* value) {
    double number = 0.0;
    if (field.empty() ||
        host_text_to_number(field.data(), static_cast<int>(field.size()), &number) != 0 ||
        is_missing(number) || std::fabs(number) > 2147483647.0 || number != std::floor(number)) {
        bad_field(field, variable, msg::kNotANumber);
        return false;
    }
    *value = static_cast<int>(number);
    return true;
}

bool mdl_row_position(const std::string& field, const char* variable, int* value) {
    *value = kMdlBlankField;
    return field.empty() || mdl_row_integer(field, variable, value);
}

bool mdl_valid_name(const std::string& name, const char* variable) {
    if (name.empty()) return true;
    // Only a valid name is kept: a text the host would refuse as a name
    // could never be matched with a variable or shown as a parameter.
    if (host_validate_name(name.data(), static_cast<int>(name.size())) == hostdata::kNameValid)
        return true;
    bad_field(name, variable, msg::kNotAName);
    return false;
}

bool mdl_valid_row_names(const MdlRow& row) {
    const bool var1 = mdl_valid_name(row.var1, "_VAR1_");
    const bool var2 = mdl_valid_name(row.var2, "_VAR2_");
    const bool name = mdl_valid_name(row.name, "_NAME_");
    return var1 && var2 && name;
}

namespace {

// A row of a variable list: its name, role (_VAR2_) and position (_VAR1_).
struct ListNode {
    std::string name;
    std::string role;
    int position;
    const MdlRow* row;
};

// The rows of one variable list, each name once and each position once
// (within its role, with by_role); false after the messages (2688, 8905).
bool place_list_rows(const std::vector<MdlRow>& rows, const char* keyword, const MODELREC* m,
                     bool by_role, std::vector<ListNode>* nodes) {
    bool failed = false;
    for (const MdlRow& row : rows) {
        if (!mdl_type_is(row, keyword)) continue;
        int position = 0;
        if (!mdl_row_integer(row.var1, "_VAR1_", &position)) {
            failed = true;
            continue;
        }
        if (!mdl_valid_name(row.name, "_NAME_")) {
            failed = true;
            continue;
        }
        // A name at two positions, or two names at one, is one place given
        // twice; a row without a name is left to the check of the positions.
        const ListNode node{row.name, by_role ? row.var2 : std::string(), position, &row};
        failed = !mdl_place(
                     nodes, node,
                     [](const ListNode& x, const ListNode& y) {
                         return (x.position == y.position && mdl_same_name(x.role, y.role)) ||
                                (!x.name.empty() && mdl_same_name(x.name, y.name));
                     },
                     [](const ListNode& x) { return x.row; }, m) ||
                 failed;
    }
    return !failed;
}

// The names the model's other rows give in _VAR1_ and _VAR2_, upper case:
// its variables (and words that are none, as _ONE_, which no list row
// names).
std::unordered_set<std::string> entry_names(const std::vector<MdlRow>& rows, const char* keyword) {
    std::unordered_set<std::string> names;
    for (const MdlRow& row : rows) {
        if (mdl_type_is(row, keyword) || mdl_type_is(row, "MDLTYPE")) continue;
        for (const std::string* field : {&row.var1, &row.var2}) {
            std::string name = *field;
            host_upcase(name.data(), static_cast<int>(name.size()));
            names.insert(std::move(name));
        }
    }
    return names;
}

// The arguments every message on one list row starts with: the model, the
// data set, the observation and the row as it reads.
template <class... Rest>
void list_row_message(int number, const MODELREC* m, const ListNode& n, Rest... rest) {
    const std::string set = data_set_label(n.row->data_set);
    host_emit_message(msg::kCatalogue, number, m->display_name_length,
                      m->display_name != nullptr ? m->display_name : "", std::string_view(set),
                      n.row->observation, std::string_view(row_text(*n.row)), rest...);
}

// Whether a row of a list with roles gives one of `roles`; false after
// the message.
bool known_role(const ListNode& n, std::span<const char* const> roles, const char* keyword,
                const MODELREC* m) {
    std::string role_words;
    for (size_t k = 0; k < roles.size(); ++k) {
        if (mdl_same_name(n.role, roles[k])) return true;
        role_words += (k == 0 ? "" : k + 1 == roles.size() ? " or " : ", ") + std::string(roles[k]);
    }
    list_row_message(msg::kInmodelListRole, m, n, std::string_view(keyword),
                     std::string_view(role_words));
    return false;
}

// Whether a row of a list with roles gives a position its role's rows have
// and a variable of the model; false after the message.
bool place_and_name_fit(const ListNode& n, const std::vector<ListNode>& nodes,
                        const std::unordered_set<std::string>& names, const char* keyword,
                        const MODELREC* m) {
    int64_t count = 0;
    for (const ListNode& other : nodes) count += mdl_same_name(other.role, n.role) ? 1 : 0;
    if (n.position < 1 || n.position > count) {
        list_row_message(msg::kInmodelListPosition, m, n, static_cast<int64_t>(n.position),
                         std::string_view(n.role), count);
        return false;
    }
    if (n.name.empty()) {
        mdl_name_missing(m, "_NAME_", keyword);
        return false;
    }
    std::string upper = n.name;
    host_upcase(upper.data(), static_cast<int>(upper.size()));
    if (names.count(upper) == 0) {
        list_row_message(msg::kInmodelListName, m, n, std::string_view(n.name));
        return false;
    }
    return true;
}

}  // namespace

bool check_role_list(const std::vector<MdlRow>& rows, const char* keyword,
                     std::span<const char* const> roles, const MODELREC* m) {
    std::vector<ListNode> nodes;
    if (!place_list_rows(rows, keyword, m, true, &nodes)) return false;
    bool failed = false;
    for (const ListNode& n : nodes) failed = !known_role(n, roles, keyword, m) || failed;
    // A row of no role would leave its role's positions one short.
    if (failed) return false;
    const std::unordered_set<std::string> names = entry_names(rows, keyword);
    for (const ListNode& n : nodes)
        failed = !place_and_name_fit(n, nodes, names, keyword, m) || failed;
    return !failed;
}

bool read_name_list(const std::vector<MdlRow>& rows, const char* keyword, const MODELREC* m,
                    std::vector<std::string>* names) {
    std::vector<ListNode> nodes;
    if (!place_list_rows(rows, keyword, m, false, &nodes)) return false;
    bool failed = false;
    const int count = static_cast<int>(nodes.size());
    for (const ListNode& n : nodes) {
        if (n.position < 1 || n.position > count) {
            host_emit_message(msg::kCatalogue, msg::kPositionOutside, m->display_name_length,
                              m->display_name != nullptr ? m->display_name : "", n.position,
                              static_cast<int>(n.name.size()), n.name.c_str(), count);
            failed = true;
        }
    }
    if (failed) return false;
    names->assign(static_cast<size_t>(count), std::string());
    std::vector<uint8_t> given(static_cast<size_t>(count), 0);
    for (const ListNode& n : nodes) {
        (*names)[static_cast<size_t>(n.position - 1)] = n.name;
        given[static_cast<size_t>(n.position - 1)] = 1;
    }
    // A row without a name leaves its position without one; an empty name
    // would reach the model as a variable without a name.
    for (int p = 0; p < count; ++p) {
        if (given[static_cast<size_t>(p)] && !(*names)[static_cast<size_t>(p)].empty()) continue;
        host_emit_message(msg::kCatalogue, msg::kPositionWithoutName, m->display_name_length,
                          m->display_name != nullptr ? m->display_name : "",
                          static_cast<int>(std::strlen(keyword)), keyword, p + 1);
        failed = true;
    }
    return !failed;
}

}  // namespace pelox::datasets
