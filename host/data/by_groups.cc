// BY groups: the loop over runs of equal BY values, the check and the
// synchronisation of a second data set.
#include "host/data/by_groups.h"

#include <algorithm>

#include "host/data/value_codec.h"
#include "stmtnode.h"

namespace pelox::host::data {

namespace {

int compare_padded(const std::string& a, const std::string& b) {
    const size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char ca = i < a.size() ? static_cast<unsigned char>(a[i]) : ' ';
        const unsigned char cb = i < b.size() ? static_cast<unsigned char>(b[i]) : ' ';
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
}

int compare_cells(const Table& ta, int va, int64_t ra, const Table& tb, int vb, int64_t rb) {
    const size_t ka = static_cast<size_t>(va);
    const size_t kb = static_cast<size_t>(vb);
    const bool na = ta.vars[ka].type == kVarNumeric;
    const bool nb = tb.vars[kb].type == kVarNumeric;
    if (na && nb) {
        return compare_numeric_values(ta.numbers[ka][static_cast<size_t>(ra)],
                                      tb.numbers[kb][static_cast<size_t>(rb)]);
    }
    if (!na && !nb)
        return compare_padded(ta.texts[ka][static_cast<size_t>(ra)],
                              tb.texts[kb][static_cast<size_t>(rb)]);
    // Numbers before texts; mixed types only meet after a failed check.
    return na ? -1 : 1;
}

bool same_by_values(const DataSet& ds, int64_t r1, int64_t r2) {
    for (int v : ds.by.vars) {
        if (compare_cells(ds.table, v, r1, ds.table, v, r2) != 0) return false;
    }
    return true;
}

// The secondary data set's variables for the main data set's BY variables:
// -1 where a name is absent or of another type.
std::vector<int> map_by_variables(const DataSet& main, const DataSet& secondary) {
    std::vector<int> out;
    for (int v : main.by.vars) {
        const Variable& mv = main.table.vars[static_cast<size_t>(v)];
        const int k = secondary.table.find(mv.name);
        out.push_back(k >= 0 && secondary.table.vars[static_cast<size_t>(k)].type == mv.type ? k
                                                                                             : -1);
    }
    return out;
}

}  // namespace

int compare_by_rows(const Table& ta, const std::vector<int>& va, int64_t ra, const Table& tb,
                    const std::vector<int>& vb, int64_t rb,
                    const std::vector<uint8_t>& descending) {
    for (size_t k = 0; k < va.size(); ++k) {
        int c = compare_cells(ta, va[k], ra, tb, vb[k], rb);
        if (k < descending.size() && descending[k] != 0) c = -c;
        if (c != 0) return c;
    }
    return 0;
}

std::string by_variables_from_values(const DataSet& ds, const OPTSLOT* values, ByVariables* out) {
    *out = ByVariables{};
    if (values == nullptr || values[0].value.count <= 0) return {};
    const auto* info = static_cast<const BYINFO*>(values[0].extra);
    const int count = values[0].value.count;
    if (info == nullptr || info->numbers == nullptr || info->count < count) {
        return "the BY information of the statement does not list its " + std::to_string(count) +
               " variables";
    }
    for (int k = 0; k < count; ++k) {
        const int32_t number = info->numbers[k];
        if (number < 1 || number > static_cast<int32_t>(ds.table.vars.size())) {
            return "BY variable number " + std::to_string(number) + " is not a variable of " +
                   display_name(ds);
        }
        out->vars.push_back(number - 1);
        out->descending.push_back(info->descending != nullptr ? info->descending[k] : 0);
    }
    out->notsorted = (info->flags & kByNotSorted) != 0;
    return {};
}

void position_before_groups(DataSet& ds, const ByVariables& wanted) {
    ds.by = wanted;
    ds.by_started = false;
    ds.single_pass_done = false;
    ds.group_begin = 0;
    ds.group_end = ds.table.rows;
    ds.next_row = 0;
    ds.current = -1;
}

void position_group_start(DataSet& ds) {
    ds.next_row = ds.group_begin;
    ds.current = -1;
}

std::string by_values_text(const DataSet& ds, int64_t observation) {
    std::string line;
    const auto row = static_cast<size_t>(observation);
    for (int v : ds.by.vars) {
        const auto k = static_cast<size_t>(v);
        if (!line.empty()) line += ' ';
        line += ds.table.vars[k].name;
        line += '=';
        line += ds.table.vars[k].type == kVarNumeric ? format_numeric_cell(ds.table.numbers[k][row])
                                                     : ds.table.texts[k][row];
    }
    return line;
}

std::string by_group_line(const DataSet& ds) {
    if (!ds.by.active() || !ds.by_started || ds.group_begin >= ds.table.rows) return {};
    return by_values_text(ds, ds.group_begin);
}

NextGroup next_by_group(DataSet& ds) {
    if (!ds.by.active()) {
        if (ds.single_pass_done) return NextGroup::kNoMore;
        ds.single_pass_done = true;
        ds.group_begin = 0;
        ds.group_end = ds.table.rows;
        ds.next_row = 0;
        ds.current = -1;
        return NextGroup::kGroup;
    }
    const int64_t begin = ds.by_started ? ds.group_end : 0;
    // The order is checked before the first group: a group analysed before
    // the row out of order is found would be a run of that disorder (one
    // observation where the data hold twenty), and its messages would come
    // before the one that says why.
    if (!ds.by_started && !ds.by.notsorted) {
        for (int64_t r = 1; r < ds.table.rows; ++r) {
            if (compare_by_rows(ds.table, ds.by.vars, r - 1, ds.table, ds.by.vars, r,
                                ds.by.descending) > 0) {
                ds.next_row = r;  // the first observation out of order, for the message
                return NextGroup::kNotSorted;
            }
        }
    }
    if (begin >= ds.table.rows) {
        ds.group_begin = ds.group_end = ds.next_row = ds.table.rows;
        ds.current = -1;
        return NextGroup::kNoMore;
    }
    int64_t end = begin + 1;
    while (end < ds.table.rows && same_by_values(ds, begin, end)) ++end;
    ds.by_started = true;
    ds.group_begin = begin;
    ds.group_end = end;
    ds.next_row = begin;
    ds.current = -1;
    return NextGroup::kGroup;
}

int check_by_variables(const DataSet& main, const DataSet& secondary) {
    if (!main.by.active()) return hostdata::kByMatch;
    int found = 0;
    int matching = 0;
    for (int v : main.by.vars) {
        const Variable& mv = main.table.vars[static_cast<size_t>(v)];
        const int k = secondary.table.find(mv.name);
        if (k < 0) continue;
        ++found;
        if (secondary.table.vars[static_cast<size_t>(k)].type == mv.type) ++matching;
    }
    if (found == 0) return hostdata::kByUnrelated;
    return matching == static_cast<int>(main.by.vars.size()) ? hostdata::kByMatch
                                                             : hostdata::kByMismatch;
}

int sync_by_groups(const DataSet& main, DataSet& secondary) {
    if (!main.by.active() || !main.by_started || main.group_begin >= main.group_end)
        return hostdata::kByUnrelated;
    const std::vector<int> vars = map_by_variables(main, secondary);
    if (std::find(vars.begin(), vars.end(), -1) != vars.end()) return hostdata::kByUnrelated;
    const Table& st = secondary.table;
    const std::vector<uint8_t>& desc = main.by.descending;
    // Without NOTSORTED both data sets must be in BY order; a secondary data
    // set out of order could hold the group in several places.
    if (!main.by.notsorted) {
        for (int64_t r = 1; r < st.rows; ++r) {
            if (compare_by_rows(st, vars, r - 1, st, vars, r, desc) > 0)
                return hostdata::kByUnrelated;
        }
    }
    auto matches = [&](int64_t r) {
        return compare_by_rows(main.table, main.by.vars, main.group_begin, st, vars, r, desc) == 0;
    };
    auto run_start = [&](int64_t r) {
        return r == 0 || compare_by_rows(st, vars, r - 1, st, vars, r, desc) != 0;
    };
    // Search on from the run the data set stands at, then from its start, so
    // that repeated BY values of NOTSORTED data are met in turn.
    const int64_t from = secondary.by_started ? std::min(secondary.group_end, st.rows) : 0;
    int64_t found = -1;
    for (int64_t r = from; r < st.rows && found < 0; ++r) {
        if (run_start(r) && matches(r)) found = r;
    }
    for (int64_t r = 0; r < from && found < 0; ++r) {
        if (run_start(r) && matches(r)) found = r;
    }
    secondary.by.vars = vars;
    secondary.by.descending = desc;
    secondary.by.notsorted = main.by.notsorted;
    secondary.by_started = true;
    secondary.current = -1;
    if (found < 0) {
        // Nothing of this BY group: a reader that goes on reads nothing.
        secondary.group_begin = secondary.group_end = secondary.next_row = st.rows;
        return hostdata::kByMismatch;
    }
    int64_t end = found + 1;
    while (end < st.rows && compare_by_rows(st, vars, found, st, vars, end, desc) == 0) ++end;
    secondary.group_begin = found;
    secondary.group_end = end;
    secondary.next_row = found;
    return hostdata::kByMatch;
}

}  // namespace pelox::host::data
