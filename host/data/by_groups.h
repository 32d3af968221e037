// BY groups: contiguous runs of equal BY values in file order, the loop over
// them, the check and the synchronisation of a second data set, and the BY
// information a statement's value block carries.
#pragma once

#include <string>
#include <vector>

#include "host/data/data_state.h"

namespace pelox::host::data {

// Order of two observations on their BY variables: <0, 0, >0, DESCENDING
// variables reversed.  Numeric missing values sort first (_ . A .. Z), texts
// compare as blank-padded bytes.
int compare_by_rows(const Table& ta, const std::vector<int>& va, int64_t ra, const Table& tb,
                    const std::vector<int>& vb, int64_t rb, const std::vector<uint8_t>& descending);

// The BY variables a value block names for a data set: slot 0's count and
// the BYINFO in its extra word.  Returns an empty string or the problem.
std::string by_variables_from_values(const DataSet& ds, const OPTSLOT* values, ByVariables* out);

// Positions: code 70 before the first BY group (taking the BY variables from
// `values`, or none), code 66 at the current group's first observation.
void position_before_groups(DataSet& ds, const ByVariables& wanted);
void position_group_start(DataSet& ds);

// An observation's BY values (0-based row) as "name=value" per BY
// variable, separated by blanks.
std::string by_values_text(const DataSet& ds, int64_t observation);

// The current BY group as "name=value" per BY variable, separated by
// blanks; empty without BY variables or before the first BY group.
std::string by_group_line(const DataSet& ds);

enum class NextGroup { kGroup, kNoMore, kNotSorted };
// Moves to the next BY group (the only pass without BY variables).
NextGroup next_by_group(DataSet& ds);

// hostdata::ByMatch: how the secondary data set's variables stand to the
// main data set's BY variables, and the move of the secondary to the run of
// the main data set's current BY values.
int check_by_variables(const DataSet& main, const DataSet& secondary);
int sync_by_groups(const DataSet& main, DataSet& secondary);

// One item of a BY statement as the parser read it: a name or one of the
// list forms, and whether DESCENDING preceded it.
struct ByItem {
    std::string text;
    bool descending = false;
};

// Expands the forms of a variable list against a data set's variables, in
// data-set order where a form covers several: a single name; x1-x5
// (numbered); a--b; a-NUMERIC-b; a-CHARACTER-b (or CHAR); prefix:;
// _NUMERIC_; _CHARACTER_ (or _CHAR_); _ALL_.  Returns an empty string or a
// one-line problem.
std::string expand_variable_item(const Table& t, const std::string& item, std::vector<int>* out);

}  // namespace pelox::host::data

namespace pelox::host {

// The BY information for a BY statement against the DATA= data set: kept for
// the step; null and *error set for an unknown variable or a bad form.
const BYINFO* make_by_info(Host& host, HOSTDS* data, const std::vector<data::ByItem>& items,
                           bool notsorted, std::string* error);

}  // namespace pelox::host
