// Variable-list forms expanded against a data set, and the BY information of
// a BY statement.
#include "host/data/by_groups.h"
#include "host/lex/ascii.h"
#include "host/step/host.h"

namespace pelox::host::data {

namespace {

bool starts_with_ignoring_case(const std::string& name, const std::string& prefix) {
    if (name.size() < prefix.size()) return false;
    return equal_nocase(std::string_view(name).substr(0, prefix.size()), prefix);
}

// Splits "x12" into "x" and 12; false without trailing digits.
bool split_numbered(const std::string& name, std::string* prefix, long* number, size_t* digits) {
    size_t i = name.size();
    while (i > 0 && is_ascii_digit(static_cast<unsigned char>(name[i - 1]))) --i;
    if (i == name.size() || i == 0 || name.size() - i > 9) return false;
    *prefix = name.substr(0, i);
    *number = std::stol(name.substr(i));
    *digits = name.size() - i;
    return true;
}

std::string unknown(const std::string& name) {
    return "the variable " + name + " is not in the data set";
}

// A range in data-set order, a--b, a-NUMERIC-b, a-CHARACTER-b or a-CHAR-b:
// the variables from a to b (of the type).  False when item is no such range.
bool expand_order_range(const Table& t, const std::string& item, std::vector<int>* out,
                        std::string* problem) {
    struct Form {
        const char* sep;
        int type;  // 0 any
    };
    const Form forms[] = {{"--", 0},
                          {"-NUMERIC-", kVarNumeric},
                          {"-CHARACTER-", kVarCharacter},
                          {"-CHAR-", kVarCharacter}};
    const std::string u = upper(item);
    for (const Form& f : forms) {
        const size_t at = u.find(f.sep);
        if (at == std::string::npos || at == 0) continue;
        const std::string a = item.substr(0, at);
        const std::string b = item.substr(at + std::string(f.sep).size());
        const int ka = t.find(a);
        const int kb = t.find(b);
        if (ka < 0) {
            *problem = unknown(a);
        } else if (kb < 0) {
            *problem = unknown(b);
        } else if (ka > kb) {
            *problem = "in " + item + ", " + a + " does not come before " + b + " in the data set";
        } else {
            for (int k = ka; k <= kb; ++k) {
                if (f.type == 0 || t.vars[static_cast<size_t>(k)].type == f.type) out->push_back(k);
            }
        }
        return true;
    }
    return false;
}

// A numbered range x1-x5: every name of the range must exist.  False when
// item has no "-" after its first character.
bool expand_numbered_range(const Table& t, const std::string& item, std::vector<int>* out,
                           std::string* problem) {
    const size_t dash = item.find('-');
    if (dash == std::string::npos || dash == 0) return false;
    std::string pa, pb;
    long na = 0, nb = 0;
    size_t da = 0, db = 0;
    const std::string a = item.substr(0, dash);
    const std::string b = item.substr(dash + 1);
    if (!split_numbered(a, &pa, &na, &da) || !split_numbered(b, &pb, &nb, &db) ||
        !equal_nocase(pa, pb) || na > nb) {
        *problem = "\"" + item + "\" is not a numbered range such as x1-x5";
        return true;
    }
    for (long n = na; n <= nb; ++n) {
        const std::string name = pa + std::to_string(n);
        const int k = t.find(name);
        if (k < 0) {
            *problem = unknown(name);
            return true;
        }
        out->push_back(k);
    }
    return true;
}

}  // namespace

std::string expand_variable_item(const Table& t, const std::string& item, std::vector<int>* out) {
    const std::string u = upper(item);
    const int nvars = static_cast<int>(t.vars.size());
    auto take_if = [&](auto pred) {
        for (int k = 0; k < nvars; ++k) {
            if (pred(t.vars[static_cast<size_t>(k)])) out->push_back(k);
        }
    };
    if (u == "_ALL_") {
        take_if([](const Variable&) { return true; });
        return {};
    }
    if (u == "_NUMERIC_") {
        take_if([](const Variable& v) { return v.type == kVarNumeric; });
        return {};
    }
    if (u == "_CHARACTER_" || u == "_CHAR_") {
        take_if([](const Variable& v) { return v.type == kVarCharacter; });
        return {};
    }
    if (!item.empty() && item.back() == ':') {
        const std::string prefix = item.substr(0, item.size() - 1);
        const size_t before = out->size();
        take_if([&](const Variable& v) { return starts_with_ignoring_case(v.name, prefix); });
        if (out->size() == before) return "no variable of the data set begins with " + prefix;
        return {};
    }
    std::string problem;
    if (expand_order_range(t, item, out, &problem)) return problem;
    if (expand_numbered_range(t, item, out, &problem)) return problem;
    const int k = t.find(item);
    if (k < 0) return unknown(item);
    out->push_back(k);
    return {};
}

}  // namespace pelox::host::data

namespace pelox::host {

const BYINFO* make_by_info(Host& host, HOSTDS* data, const std::vector<data::ByItem>& items,
                           bool notsorted, std::string* error) {
    data::DataSet* ds = data::find_set(host, data);
    if (ds == nullptr || ds->output) {
        *error = "BY needs the input data set the step reads";
        return nullptr;
    }
    auto store = std::make_unique<data::ByInfoStore>();
    for (const data::ByItem& item : items) {
        std::vector<int> vars;
        if (std::string e = data::expand_variable_item(ds->table, item.text, &vars); !e.empty()) {
            *error = "BY: " + e + " (" + data::display_name(*ds) + ")";
            return nullptr;
        }
        for (int v : vars) {
            store->numbers.push_back(v + 1);
            store->descending.push_back(item.descending ? 1 : 0);
        }
    }
    if (store->numbers.empty()) {
        *error = "BY names no variable";
        return nullptr;
    }
    store->info.count = static_cast<int32_t>(store->numbers.size());
    store->info.flags = notsorted ? kByNotSorted : 0;
    store->info.numbers = store->numbers.data();
    store->info.descending = store->descending.data();
    const BYINFO* info = &store->info;
    data::state(host).by_infos.push_back(std::move(store));
    return info;
}

}  // namespace pelox::host
