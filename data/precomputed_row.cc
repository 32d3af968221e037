// The reader of a row of precomputed sums and the checks that its columns
// are the sums of the analysis variables: the row is read by position, so a
// column out of place would silently give one variable another's sums.
#include "data/precomputed_row.h"

#include <string_view>
#include <vector>

#include "core/data/data_set_names.h"
#include "core/data/missing.h"
#include "core/data/reading_pass.h"
#include "core/host/debug_word.h"
#include "core/host/host_bindings.h"
#include "core/text/text_utils.h"
#include "host/message_numbers.h"
#include "packed_index.h"
#include "pelox_codes.h"

using namespace pelox::core;

namespace pelox::data {

namespace {

constexpr int kCountColumns = 3;
constexpr int kShiftPassesWord = 2;
constexpr double kReadCount = 12345.0;

// The data-set description that lists the variables (host_get_data_set_info).
constexpr int kInfoVariables = 3;

// The row's columns: the counts, the shift values when "-sqlpasses" asks
// for them, the sums and the cross-products.
struct RowLayout {
    int nvars = 0;
    int shift_columns = 0;
    // 1-based column numbers.
    int first_sum() const { return kCountColumns + shift_columns + 1; }
    int width() const {
        return kCountColumns + shift_columns + nvars + static_cast<int>(pelox::packed_size(nvars));
    }
};

RowLayout row_layout(int nvars) {
    RowLayout row;
    row.nvars = nvars;
    row.shift_columns = get_debug_word("-sqlpasses") >= kShiftPassesWord ? nvars : 0;
    return row;
}

// Emits a message of the row's data set: its library and member name first.
template <class... A>
void emit(HOSTDS* ds, int number, const A&... args) {
    DataSetNames names{};
    get_data_set_names(ds, &names);
    const std::string library = library_name(names);
    host_emit_message(msg::kCatalogue, number, library, names.member_length, names.member, args...);
}

std::string_view column_name(HOSTDS* ds, int column) {
    VARINFO info{};
    host_get_variable_info(ds, column, &info);
    return {info.name, static_cast<size_t>(info.name_length)};
}

// Every column the row is read from exists and is numeric, and the sums
// stand under the analysis variables' names in the order of the analysis.
int check_layout(HOSTDS* ds, const int32_t* vars, const RowLayout& row) {
    OPTSLOT info{};
    host_get_data_set_info(ds, kInfoVariables, &info);
    if (info.value.count < row.width()) {
        emit(ds, msg::kRowTooNarrow, info.value.count, row.nvars, row.width(), row.shift_columns,
             pelox::packed_size(row.nvars));
        return RC_GROUP_DATA;
    }
    for (int k = 0; k < row.nvars; ++k) {
        if (vars[k] == row.first_sum() + k) continue;
        emit(ds, msg::kAnalysisVariableOutOfPlace, row.first_sum() + k, column_name(ds, vars[k]),
             vars[k], row.shift_columns);
        return RC_GROUP_DATA;
    }
    for (int column = 1; column <= row.width(); ++column) {
        VARINFO v{};
        host_get_variable_info(ds, column, &v);
        if (v.type == kVarNumeric) continue;
        emit(ds, msg::kCharacterColumn, column, column_name(ds, column));
        return RC_GROUP_DATA;
    }
    return 0;
}

// A row that counts observations (W positive) needs every value: a missing
// sum would make every moment of its variable missing.
int check_values(HOSTDS* ds, const double* values, const RowLayout& row) {
    const double w = values[kCountColumns - 1];
    for (int column = 1; column <= row.width(); ++column) {
        if (!is_missing(values[column - 1])) continue;
        emit(ds, msg::kSumsRowMissingValue, column, column_name(ds, column), w);
        return RC_GROUP_DATA;
    }
    return 0;
}

}  // namespace

int read_precomputed_row(HOSTDS* ds, const int32_t* vars, int n, SSCPTHREAD* rec) {
    const RowLayout row = row_layout(n);
    rec->nobs_used = rec->n_freq = rec->sum_weights = 0.0;
    rec->nobs_read = kReadCount;
    for (int k = 0; k < n; ++k) rec->shift[k] = 0.0;
    const int layout = check_layout(ds, vars, row);
    if (layout != 0) return layout;

    // The whole row in column order, then into its places.
    std::vector<double> values(static_cast<size_t>(row.width()), missing_value());
    ReadingPass pass;
    if (pass.open(ds, row.width()) != 0) return 0;
    for (int column = 1; column <= row.width(); ++column)
        pass.bind(column, &values[static_cast<size_t>(column - 1)], 8);
    pass.end_binding();
    pass.rewind();
    const bool found = pass.next() && pass.fetch() == 0;
    pass.close();
    const double w = values[kCountColumns - 1];
    // No observation, or an aggregate over none (a count of 0, or a missing
    // count from a sum over no rows): zacorr reports that nothing was used.
    if (!found || is_missing(w) || w <= 0.0) return 0;
    const int checked = check_values(ds, values.data(), row);
    if (checked != 0) return checked;

    rec->nobs_used = values[0];
    rec->n_freq = values[1];
    rec->sum_weights = w;
    const double* at = values.data() + kCountColumns;
    for (int k = 0; k < row.shift_columns; ++k) rec->shift[k] = *at++;
    for (int k = 0; k < n; ++k) rec->sums[k] = *at++;
    const int64_t p2 = pelox::packed_size(n);
    for (int64_t k = 0; k < p2; ++k) rec->sscp[k] = *at++;
    return 0;
}

}  // namespace pelox::data
