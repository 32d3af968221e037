// The reader of covariance-type data sets: matrix rows by _TYPE_ and _NAME_,
// MEAN, STD, N and SUMWGT rows, symmetry and range checks, alternative
// kinds, and the conversion to the requested form.
#include "data/covariance_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/data/data_set_names.h"
#include "core/data/missing.h"
#include "core/data/reading_pass.h"
#include "core/data/text_cause.h"
#include "core/data/vardef_divisor.h"
#include "core/host/host_bindings.h"
#include "core/text/text_utils.h"
#include "data/input_magnitude.h"
#include "data/row_type_alias.h"
#include "data/typed_values.h"
#include "host/message_numbers.h"
#include "numeric/cholesky_packed.h"
#include "packed_index.h"
#include "pelox_codes.h"
#include "procstate.h"

using namespace pelox::core;
using pelox::numeric::convert_cov_to_corr_packed;

namespace pelox::data {

using namespace pelox;

namespace {

constexpr double kFewestN = 2.0;
constexpr CorrReadResult kWarn = CORR_READ_WITH_WARNINGS;
constexpr double kNoise = 1.110223024625157e-13;
constexpr double kCorrectionNoise = 1.110223024625157e-12;
constexpr double kUnitLow = 0.999999999999889;
constexpr double kUnitHigh = 1.000000000000111;
constexpr double kSymmetryTolerance = 0.0001;
constexpr double kDefaultN = 10000.0;
constexpr int kNameWidth = 32;
// _TYPE_ is read wider than its 8-character key words so that a longer value
// (CORRELATION, N_EXTRA) is seen whole and taken for none of them.
constexpr int kTypeRead = 64;

struct Names {
    std::string library;
    int16_t member_length = 0;
    char member[hostdata::kMaxNameLength + 1] = {};
};

struct Kind {
    char text[8];
    int compare = 8;
    char letter = MATRIX_COVARIANCE;
    bool uncorrected = false;
    bool est = false;
    // CORR, COV, UCORR, UCOV and SSCP: the kinds a user types from a
    // paper's table, whose rows are checked for the labels of other
    // programs (EST and FACTOR data sets hold rows of their own).
    bool typed = false;
};

constexpr const char* kAlternatives[] = {"CORR    ", "COV     ", "UCORR   ", "UCOV    "};

Kind kind_of(const char* type) {
    Kind k{};
    char up[8];
    std::memcpy(up, type, 8);
    host_upcase(up, 8);
    if (std::memcmp(up, "EST     ", 8) == 0) {
        std::memcpy(k.text, "COV     ", 8);
        k.compare = 3;
        k.est = true;
        return k;
    }
    if (std::memcmp(up, "FACTOR  ", 8) == 0) {
        std::memcpy(k.text, "CORR    ", 8);
        k.letter = MATRIX_CORRELATION;
        return k;
    }
    std::memcpy(k.text, type, 8);
    k.typed = true;
    if (std::memcmp(type, "CORR    ", 8) == 0) {
        k.letter = MATRIX_CORRELATION;
    } else if (std::memcmp(type, "UCORR   ", 8) == 0) {
        k.letter = MATRIX_CORRELATION;
        k.uncorrected = true;
    } else if (std::memcmp(type, "COV     ", 8) == 0) {
    } else if (std::memcmp(type, "UCOV    ", 8) == 0) {
        k.uncorrected = true;
    } else if (std::memcmp(type, "SSCP    ", 8) == 0) {
        k.letter = MATRIX_SSCP;
        k.uncorrected = true;
    } else {
        k.typed = false;
        k.uncorrected = type[0] == 'U';
    }
    return k;
}

std::string kind_name(const Kind& k) {
    return std::string(k.text, static_cast<size_t>(trimmed_length(k.text, 8)));
}

bool is_one_of_four(const char* t) {
    for (const char* a : kAlternatives) {
        if (std::memcmp(t, a, 8) == 0) return true;
    }
    return false;
}

// The state of one reading pass.
struct Reader {
    CorrRequest* req;
    Names names;
    int n = 0;
    const int32_t* vars = nullptr;
    std::vector<std::string> var_names;
    int32_t type_var = 0, name_var = 0, intercept_var = 0;
    std::string intercept_name;  // as the data set spells it
    bool sums_from_intercept = false;
    CorrReadResult result = CORR_READ;
    std::vector<std::string> alternatives;
    // What the last pass found besides the matrix: whether it had a MEAN
    // and an STD (USTD) row, the first STD row of COV rows (empty when
    // none), and the variables of its matrix rows in the order of the rows.
    bool mean_row = false;
    bool std_row = false;
    std::vector<double> std_beside_cov;
    std::vector<int> row_order;
    // The unread _TYPE_ values already warned of.
    std::vector<std::string> unread_types;

    void emit_kind(int msg, const Kind& k) {
        host_emit_message(msg::data::kCatalogue, msg, kind_name(k), names.library,
                          names.member_length, names.member);
    }
    void emit_names(int msg) {
        host_emit_message(msg::data::kCatalogue, msg, names.library, names.member_length,
                          names.member);
    }
    void raise(CorrReadResult r) { result = result > r ? result : r; }
};

Names data_set_names(HOSTDS* ds) {
    DataSetNames raw{};
    get_data_set_names(ds, &raw);
    Names n;
    n.library = library_name(raw);
    n.member_length = raw.member_length;
    std::memcpy(n.member, raw.member, static_cast<size_t>(raw.member_length));
    return n;
}

// The value of an N or SUMWGT row: all present values should agree; the
// smallest is kept as written, missing when the row gives none.  Where
// they differ, the warning names the smallest and the largest with their
// variables.
double count_row_value(Reader& rd, const double* x, int msg) {
    int low = -1, high = -1;
    for (int k = 0; k < rd.n; ++k) {
        if (is_missing(x[k])) continue;
        if (low < 0 || x[k] < x[low]) low = k;
        if (high < 0 || x[k] > x[high]) high = k;
    }
    if (low < 0) return missing_value();
    if (x[low] != x[high])
        host_emit_message(msg::data::kCatalogue, msg, rd.names.library, rd.names.member_length,
                          rd.names.member, x[low], rd.var_names[low], x[high], rd.var_names[high]);
    return x[low];
}

// Whether a _NAME_ value names a variable of the data set (analysed or not).
bool is_data_set_variable(Reader& rd, const char* name, int len) {
    int32_t number = 0;
    return host_find_variable(rd.req->data_set, name, len, &number, 0) != 0 && number > 0;
}

// Index of the requested variable named by a _NAME_ value, -1 when none.
int find_requested(Reader& rd, const char* name, int len) {
    for (int pass = 0; pass < 2; ++pass) {
        std::string probe(name, static_cast<size_t>(len));
        if (pass == 1) host_upcase(probe.data(), len);
        for (int k = 0; k < rd.n; ++k) {
            const std::string& v = rd.var_names[k];
            if (compare_names(probe.data(), len, v.data(), static_cast<int>(v.size())) == 0)
                return k;
        }
    }
    return -1;
}

// The cells a pass is bound to besides the values: _TYPE_ (read wide),
// _NAME_ and the intercept variable.
struct RowCells {
    char type[kTypeRead];
    char name[kNameWidth];
    double intercept = missing_value();
};

// What one reading pass found.
struct PassOutcome {
    bool any_observation = false;
    bool any_matrix_row = false;
    bool fatal = false;
};

// Where a matrix row goes: the row of a requested variable (-1: the
// intercept row), nowhere, or nowhere because the data set cannot be used.
struct RowPlace {
    enum Kind { kTake, kSkip, kFatal } kind;
    int row;
};

// The rows of which a data set holds one: a second one would silently
// replace the first, so that the result would depend on the order of the
// rows.
enum SingleRow : int { kMeanRow, kStdRow, kNRow, kSumwgtRow, kSingleRowKinds };

// The matrix rows of one pass so far, and the first of each single row.
struct PassRows {
    int position = 0;  // the next row without _NAME_ (-1: the intercept row)
    bool bad_name_noted = false;
    std::vector<char> seen;                             // rows named so far
    std::vector<double> first_single[kSingleRowKinds];  // empty until the row is seen
    // SSCP: the sums as the intercept row gives them (empty until it is
    // seen) with its own cell, and as each variable's row gives its sum in
    // the intercept column (missing until then).
    std::vector<double> intercept_row;
    double intercept_own = missing_value();
    std::vector<double> intercept_column;
    std::vector<int> order;  // the variables of the matrix rows taken, in their order
};

// Whether the matrix rows so far name their variables in an order other
// than that of the variables' columns: then a triangle typed row by row
// puts its cells under the wrong columns.  Rows without _NAME_ follow the
// columns by their position.
bool rows_out_of_column_order(const Reader& rd, const std::vector<int>& order) {
    if (rd.name_var <= 0) return false;
    for (size_t i = 1; i < order.size(); ++i) {
        if (rd.vars[order[i]] < rd.vars[order[i - 1]]) return true;
    }
    return false;
}

// The names of `order`'s variables, in that order or in their columns'.
std::string names_in_order(const Reader& rd, std::vector<int> order, bool by_column) {
    if (by_column)
        std::sort(order.begin(), order.end(),
                  [&rd](int a, int b) { return rd.vars[a] < rd.vars[b]; });
    std::string text;
    for (int k : order) text += (text.empty() ? "" : " ") + rd.var_names[k];
    return text;
}

// A diagonal element that no row gives, that of variable k, when the rows
// came in an order other than their columns': the error that says so and
// names both orders.  False when the orders agree.
bool report_order_differs(Reader& rd, const Kind& kind, const std::vector<int>& order, int k) {
    if (!rows_out_of_column_order(rd, order)) return false;
    host_emit_message(msg::kCatalogue, msg::kOrderDiffers, kind_name(kind), rd.names.library,
                      rd.names.member_length, rd.names.member, rd.var_names[k],
                      names_in_order(rd, order, false), names_in_order(rd, order, true));
    return true;
}

// The place of a row with a _NAME_: the intercept row, a requested
// variable's row once, or passed over (a variable not analysed, a value that
// is no name).
RowPlace place_named_row(Reader& rd, const Kind& kind, bool collect, const char* typebuf,
                         const char* name, PassRows* rows) {
    const int len = trimmed_length(name, kNameWidth);
    char up[kNameWidth];
    std::memcpy(up, name, kNameWidth);
    host_upcase(up, kNameWidth);
    if (rd.intercept_var > 0 && ((len == 8 && std::memcmp(up, "INTERCEP", 8) == 0) ||
                                 (len == 9 && std::memcmp(up, "INTERCEPT", 9) == 0)))
        return {RowPlace::kTake, -1};
    const int valid = host_validate_name(name, len);
    if (valid == 1) {
        if (!rows->bad_name_noted) {
            host_emit_message(msg::data::kCatalogue, msg::data::kBadName, std::string(typebuf, 8),
                              rd.names.library, rd.names.member_length, rd.names.member);
            rows->bad_name_noted = true;
        }
        rd.raise(kWarn);
        return {RowPlace::kSkip, 0};
    }
    if (valid > 1) {
        host_emit_message(msg::data::kCatalogue, msg::data::kNameRejected,
                          std::string(name, static_cast<size_t>(len)), rd.names.library,
                          rd.names.member_length, rd.names.member);
        rd.raise(CORR_UNUSABLE);
        return {RowPlace::kFatal, 0};
    }
    const int row = find_requested(rd, name, len);
    if (row < 0) {
        // A variable that is not analysed is passed over; a name of no
        // variable is most likely a misspelling.
        if (collect && !is_data_set_variable(rd, name, len)) {
            host_emit_message(msg::kCatalogue, msg::kUnknownRowName, kind_name(kind),
                              std::string(name, static_cast<size_t>(len)), rd.names.library,
                              rd.names.member_length, rd.names.member);
            rd.raise(kWarn);
        }
        return {RowPlace::kSkip, 0};
    }
    // A second row of the variable would silently replace the first.
    if (rows->seen[row]) {
        host_emit_message(msg::kCatalogue, msg::kRepeatedRow, kind_name(kind), rd.names.library,
                          rd.names.member_length, rd.names.member, rd.var_names[row]);
        rd.raise(CORR_UNUSABLE);
        return {RowPlace::kFatal, 0};
    }
    rows->seen[row] = 1;
    return {RowPlace::kTake, row};
}

// The place of a matrix row: by its _NAME_, else by its position.
RowPlace place_row(Reader& rd, const Kind& kind, bool collect, const char* typebuf,
                   const char* name, PassRows* rows) {
    RowPlace place{RowPlace::kTake, rows->position};
    if (rd.name_var > 0) {
        place = place_named_row(rd, kind, collect, typebuf, name, rows);
    } else if (rows->position >= rd.n) {
        host_emit_message(msg::data::kCatalogue, msg::data::kTooManyRows, kind_name(kind),
                          rd.names.library, rd.names.member_length, rd.names.member);
        rd.raise(CORR_UNUSABLE);
        place = {RowPlace::kFatal, 0};
    }
    if (place.kind == RowPlace::kTake) ++rows->position;
    return place;
}

// The intercept row: its intercept value is W, the others the sums.
void take_intercept_row(Reader& rd, double intercept, double* w, double* nobs) {
    if (!is_missing(intercept)) {
        *w = intercept;
        if (is_missing(*nobs)) *nobs = intercept;
    }
    const double* x = rd.req->work;
    for (int k = 0; k < rd.n; ++k) {
        if (!is_missing(x[k])) rd.req->means[k] = x[k];
    }
}

// The elements of a matrix row; an element given before (from the other
// triangle) must agree with it.  False after the message of an element
// without its diagonal or of an asymmetric pair.
bool take_matrix_row(Reader& rd, const Kind& kind, int row, double intercept,
                     const PassRows& rows) {
    CorrRequest* req = rd.req;
    const double* x = req->work;
    const double own = x[row];
    const double big_x = !is_missing(own) && own > kNoise ? std::sqrt(own) : own;
    for (int m = 0; m < rd.n; ++m) {
        const double v = x[m];
        if (is_missing(v)) continue;
        double& e = req->moments[packed_index(row, m)];
        if (is_missing(e) || m == row) {
            e = v;
            continue;
        }
        const double dm = req->moments[packed_index(m, m)];
        if (is_missing(big_x) || is_missing(dm)) {
            // The variable whose own cell is empty: this row's, else that of
            // the row that gave the element first.
            const int empty = is_missing(big_x) ? row : m;
            if (!report_order_differs(rd, kind, rows.order, empty))
                host_emit_message(msg::data::kCatalogue, msg::data::kNoDiagonal, kind_name(kind),
                                  rd.names.library, rd.names.member_length, rd.names.member,
                                  rd.var_names[empty]);
            rd.raise(CORR_UNUSABLE);
            return false;
        }
        if (big_x > kNoise && dm > kNoise) {
            if (std::fabs(e - v) >= kSymmetryTolerance * big_x * std::sqrt(dm)) {
                host_emit_message(msg::data::kCatalogue, msg::data::kNotSymmetric, kind_name(kind),
                                  rd.names.library, rd.names.member_length, rd.names.member,
                                  rd.var_names[row], rd.var_names[m], v, e);
                rd.raise(CORR_UNUSABLE);
                return false;
            }
            e = v;
        }
    }
    if (rd.intercept_var > 0 && !is_missing(intercept)) req->means[row] = intercept;
    return true;
}

bool same_value(double a, double b) {
    if (is_missing(a) || is_missing(b)) return is_missing(a) && is_missing(b);
    return a == b;
}

// The first row of its kind is kept; a repeat must give the same values
// (a copy is harmless), else the data set cannot be used: false after the
// message naming the row and the first variable where the two differ.
bool single_row_agrees(Reader& rd, const Kind& kind, const char* typebuf, SingleRow which,
                       PassRows* rows) {
    const double* x = rd.req->work;
    std::vector<double>& first = rows->first_single[which];
    if (first.empty()) {
        first.assign(x, x + rd.n);
        return true;
    }
    for (int k = 0; k < rd.n; ++k) {
        if (same_value(first[k], x[k])) continue;
        host_emit_message(msg::kCatalogue, msg::kSingleRowsDiffer, kind_name(kind),
                          rd.names.library, rd.names.member_length, rd.names.member,
                          std::string(typebuf, static_cast<size_t>(trimmed_length(typebuf, 8))),
                          rd.var_names[k], first[k], x[k]);
        rd.raise(CORR_UNUSABLE);
        return false;
    }
    return true;
}

// An N or SUMWGT row beyond the largest count: N multiplies every moment
// (and the squared means of the corrections), so it is checked before it
// is used; false after the message naming the row and the variable.
bool count_row_in_bounds(Reader& rd, const Kind& kind, const char* typebuf) {
    const double* x = rd.req->work;
    const int k = first_beyond(x, rd.n, kLargestCount);
    if (k < 0) return true;
    host_emit_message(msg::kCatalogue, msg::kCountRowOutOfBounds, kind_name(kind), rd.names.library,
                      rd.names.member_length, rd.names.member,
                      std::string(typebuf, static_cast<size_t>(trimmed_length(typebuf, 8))),
                      rd.var_names[k], x[k], kLargestCount);
    rd.raise(CORR_UNUSABLE);
    return false;
}

// A value of a row that gives moments (a matrix row, MEAN, STD, PARM)
// beyond the square of the largest data value: the conversions multiply it
// by N, by squared means or by standard deviations, and the fit by more,
// so it is checked before it is used.  `row` is the matrix row's variable,
// -1 for a row of no variable; false after the message.
bool moment_row_in_bounds(Reader& rd, const Kind& kind, const char* typebuf, int row) {
    const double* x = rd.req->work;
    const int k = first_beyond(x, rd.n, kLargestMomentMagnitude);
    if (k < 0) return true;
    std::string what(typebuf, static_cast<size_t>(trimmed_length(typebuf, 8)));
    what += row >= 0 ? " row of " + rd.var_names[row] : " row";
    host_emit_message(msg::kCatalogue, msg::kMomentOutOfBounds, kind_name(kind), rd.names.library,
                      rd.names.member_length, rd.names.member, what, rd.var_names[k], x[k],
                      kLargestMomentMagnitude);
    rd.raise(CORR_UNUSABLE);
    return false;
}

// The single row that a _TYPE_ value names for this kind of data set, or
// kSingleRowKinds when the row is none of them or not taken.
SingleRow single_row_of(const Reader& rd, const Kind& kind, const char* typebuf) {
    if (std::memcmp(typebuf, "MEAN    ", 8) == 0 && rd.intercept_var <= 0 && !kind.est)
        return kMeanRow;
    if (kind.letter == MATRIX_CORRELATION &&
        std::memcmp(typebuf, kind.uncorrected ? "USTD    " : "STD     ", 8) == 0)
        return kStdRow;
    if (std::memcmp(typebuf, "N       ", 8) == 0) return kNRow;
    if (std::memcmp(typebuf, "SUMWGT  ", 8) == 0) return kSumwgtRow;
    return kSingleRowKinds;
}

// The intercept cell of an SSCP row: on the intercept row W (and N), a
// count; on a variable's row that variable's sum, a moment.  Both are
// multiplied into every correction for the means, so they are checked
// before they are used; false after the message naming the row and cell.
bool intercept_cell_in_bounds(Reader& rd, const Kind& kind, const char* typebuf, int row,
                              double intercept) {
    const bool count = row < 0;
    const double bound = count ? kLargestCount : kLargestMomentMagnitude;
    if (!beyond(intercept, bound)) return true;
    const std::string type(typebuf, static_cast<size_t>(trimmed_length(typebuf, 8)));
    if (count) {
        host_emit_message(msg::kCatalogue, msg::kCountRowOutOfBounds, kind_name(kind),
                          rd.names.library, rd.names.member_length, rd.names.member,
                          type + " " + rd.intercept_name, rd.intercept_name, intercept, bound);
    } else {
        host_emit_message(msg::kCatalogue, msg::kMomentOutOfBounds, kind_name(kind),
                          rd.names.library, rd.names.member_length, rd.names.member,
                          type + " row of " + rd.var_names[row], rd.intercept_name, intercept,
                          bound);
    }
    rd.raise(CORR_UNUSABLE);
    return false;
}

// Each sum of an SSCP matrix is given twice, in the intercept row and in the
// intercept column (the variable's row): the two must agree as the other
// pairs of the matrix do, to within kSymmetryTolerance of sqrt(W · SSCP_kk),
// which bounds the sum (Cauchy-Schwarz), or of the larger of the two where
// W or the diagonal is not given.  False after the message naming both.
bool intercept_cells_agree(Reader& rd, const Kind& kind, const PassRows& rows, double nobs) {
    if (rows.intercept_row.empty()) return true;
    const double w = !is_missing(rows.intercept_own) ? rows.intercept_own : nobs;
    for (int k = 0; k < rd.n; ++k) {
        const double a = rows.intercept_row[k];
        const double b = rows.intercept_column[k];
        if (is_missing(a) || is_missing(b)) continue;
        const double dkk = rd.req->moments[packed_index(k, k)];
        double scale = is_missing(w) || is_missing(dkk) ? 0.0 : std::sqrt(std::fabs(w * dkk));
        if (!(scale > 0.0)) scale = std::fmax(std::fabs(a), std::fabs(b));
        if (!(std::fabs(a - b) > kSymmetryTolerance * scale)) continue;
        host_emit_message(msg::kCatalogue, msg::kInterceptCellsDiffer, rd.names.library,
                          rd.names.member_length, rd.names.member, kind_name(kind),
                          rd.intercept_name, rd.var_names[k], a, b);
        rd.raise(CORR_UNUSABLE);
        return false;
    }
    return true;
}

// A row of another kind: means (the PARM rows of EST), standard deviations
// of correlations, N, SUMWGT, and the kinds of matrix row that could stand
// in for this one.  False after the message of a repeated row that differs
// from the first.
bool take_other_row(Reader& rd, const Kind& kind, bool collect, const char* typebuf, bool whole,
                    double* w, double* nobs, PassRows* rows) {
    CorrRequest* req = rd.req;
    const double* x = req->work;
    const int n = rd.n;
    if (kind.est && std::memcmp(typebuf, "PARM", 4) == 0) {
        if (!moment_row_in_bounds(rd, kind, typebuf, -1)) return false;
        for (int k = 0; k < n; ++k) req->means[k] = x[k];
        return true;
    }
    if (!whole) return true;
    const SingleRow single = single_row_of(rd, kind, typebuf);
    if (single != kSingleRowKinds && !single_row_agrees(rd, kind, typebuf, single, rows))
        return false;
    if ((single == kMeanRow || single == kStdRow) && !moment_row_in_bounds(rd, kind, typebuf, -1))
        return false;
    switch (single) {
        case kMeanRow:
            for (int k = 0; k < n; ++k) req->means[k] = x[k];
            rd.mean_row = true;
            return true;
        case kStdRow:
            for (int k = 0; k < n; ++k) req->std_devs[k] = x[k];
            rd.std_row = true;
            return true;
        case kNRow: {
            if (!count_row_in_bounds(rd, kind, typebuf)) return false;
            // An N below 2 is refused with the value as written (settle_n).
            const double v = count_row_value(rd, x, msg::data::kNRowsDiffer);
            if (!is_missing(v)) *nobs = v;
            return true;
        }
        case kSumwgtRow: {
            if (!count_row_in_bounds(rd, kind, typebuf)) return false;
            const double v = count_row_value(rd, x, msg::data::kSumwgtRowsDiffer);
            if (!is_missing(v)) *w = v < 0.0 ? 0.0 : v;
            return true;
        }
        case kSingleRowKinds:
            break;
    }
    // COV rows take no standard deviations, but an STD row beside them is
    // kept to be held against their diagonal.
    if (kind.letter == MATRIX_COVARIANCE && !kind.uncorrected && !kind.est &&
        std::memcmp(typebuf, "STD     ", 8) == 0 && rd.std_beside_cov.empty())
        rd.std_beside_cov.assign(x, x + n);
    if (collect && is_one_of_four(kind.text) && is_one_of_four(typebuf)) {
        const std::string t(typebuf, 8);
        bool known = false;
        for (const std::string& a : rd.alternatives) known |= a == t;
        if (!known) rd.alternatives.push_back(t);
    }
    return true;
}

// A row whose _TYPE_ the reader does not take but which most likely stands
// for one it does (SD for STD, NOBS for N): warned of once per label, with
// the label to write, where this kind of data set reads such a row.  A
// label that is the key word itself is read, or left out on purpose (STD
// beside COV rows).
void warn_unread_type(Reader& rd, const Kind& kind, const char* wide) {
    if (!kind.typed) return;
    int start = 0;
    while (start < kTypeRead && wide[start] == ' ') ++start;
    const std::string label(wide + start,
                            static_cast<size_t>(trimmed_length(wide + start, kTypeRead - start)));
    const RowTypeAlias alias = row_type_alias(label);
    if (alias == RowTypeAlias::kNone) return;
    std::string upper = label;
    host_upcase(upper.data(), static_cast<int>(upper.size()));
    const std::string key(row_type_for_alias(alias));
    if (upper == key) return;
    const std::string kind_text = kind_name(kind);
    const bool corrected = !kind.uncorrected;
    int message = 0;
    switch (alias) {
        case RowTypeAlias::kStd:
            if (kind.letter == MATRIX_CORRELATION && corrected) message = msg::kUnreadStdRow;
            break;
        case RowTypeAlias::kN:
            message = msg::kUnreadNRow;
            break;
        case RowTypeAlias::kMean:
            if (rd.intercept_var <= 0) message = msg::kUnreadMeanRow;
            break;
        case RowTypeAlias::kCorr:
        case RowTypeAlias::kCov:
            if (kind_text == key) message = msg::kUnreadMatrixRow;
            break;
        case RowTypeAlias::kVariances:
            if (corrected && kind.letter != MATRIX_SSCP) message = msg::kUnreadVarianceRow;
            break;
        case RowTypeAlias::kNone:
            break;
    }
    if (message == 0) return;
    for (const std::string& t : rd.unread_types) {
        if (t == upper) return;
    }
    rd.unread_types.push_back(upper);
    if (message == msg::kUnreadMatrixRow)
        host_emit_message(msg::kCatalogue, message, kind_text, rd.names.library,
                          rd.names.member_length, rd.names.member, label, key);
    else
        host_emit_message(msg::kCatalogue, message, kind_text, rd.names.library,
                          rd.names.member_length, rd.names.member, label);
    rd.raise(kWarn);
}

// One reading pass over the current BY group for one kind of matrix row.
PassOutcome read_pass(Reader& rd, ReadingPass& pass, const Kind& kind, bool collect, double* w,
                      double* nobs, RowCells& cells) {
    CorrRequest* req = rd.req;
    const int n = rd.n;
    PassOutcome out;
    *w = missing_value();
    fill_doubles(missing_value(), req->moments, packed_size(n));
    fill_doubles(missing_value(), req->means, n);
    fill_doubles(missing_value(), req->std_devs, n);
    rd.mean_row = rd.std_row = false;
    rd.std_beside_cov.clear();
    PassRows rows;
    rows.position = rd.intercept_var > 0 ? -1 : 0;
    rows.seen.assign(static_cast<size_t>(n), 0);
    rows.intercept_column.assign(static_cast<size_t>(n), missing_value());
    pass.rewind();
    while (pass.next()) {
        out.any_observation = true;
        std::memset(cells.name, ' ', kNameWidth);
        cells.intercept = missing_value();
        pass.fetch();
        char typebuf[8];
        bool whole = true;
        if (rd.type_var > 0)
            whole = type_key(cells.type, kTypeRead, typebuf);
        else
            std::memcpy(typebuf, kind.text, 8);
        // Only EST compares a prefix ("COV..."); every other kind the whole value.
        if (!(whole || kind.compare < 8) ||
            std::memcmp(typebuf, kind.text, static_cast<size_t>(kind.compare)) != 0) {
            if (!take_other_row(rd, kind, collect, typebuf, whole, w, nobs, &rows)) {
                out.fatal = true;
                return out;
            }
            if (collect && rd.type_var > 0) warn_unread_type(rd, kind, cells.type);
            continue;
        }
        out.any_matrix_row = true;
        const RowPlace place = place_row(rd, kind, collect, typebuf, cells.name, &rows);
        if (place.kind == RowPlace::kSkip) continue;
        if (place.kind == RowPlace::kTake && place.row >= 0) rows.order.push_back(place.row);
        if (place.kind == RowPlace::kFatal || !moment_row_in_bounds(rd, kind, typebuf, place.row) ||
            (rd.intercept_var > 0 &&
             !intercept_cell_in_bounds(rd, kind, typebuf, place.row, cells.intercept)) ||
            (place.row >= 0 && !take_matrix_row(rd, kind, place.row, cells.intercept, rows))) {
            out.fatal = true;
            return out;
        }
        if (place.row == -1) {
            take_intercept_row(rd, cells.intercept, w, nobs);
            rows.intercept_row.assign(req->work, req->work + n);
            rows.intercept_own = cells.intercept;
        } else if (rd.intercept_var > 0) {
            rows.intercept_column[static_cast<size_t>(place.row)] = cells.intercept;
        }
    }
    out.fatal = !intercept_cells_agree(rd, kind, rows, *nobs);
    rd.row_order = std::move(rows.order);
    return out;
}

// Moments about the means from moments about zero, or the reverse.
void correct_for_means(Reader& rd, bool to_zero, double w, const Kind& kind) {
    CorrRequest* req = rd.req;
    const int n = rd.n;
    double* d = req->moments;
    const double* mu = req->means;
    auto term = [&](int i, int j) {
        return rd.sums_from_intercept ? mu[i] * mu[j] / w : mu[i] * mu[j] * w;
    };
    if (to_zero) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) d[packed_index(i, j)] += term(i, j);
        return;
    }
    std::vector<char> dead(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        const double t = term(i, i);
        double r = d[packed_index(i, i)] - t;
        if (std::fabs(r) < std::fabs(t) * kCorrectionNoise) r = 0.0;
        if (r < 0.0) {
            host_emit_message(msg::data::kCatalogue, msg::data::kNegativeCorrected, kind_name(kind),
                              rd.names.library, rd.names.member_length, rd.names.member,
                              rd.var_names[i]);
            rd.raise(kWarn);
        }
        d[packed_index(i, i)] = r;
        if (r <= 0.0) dead[i] = 1;
    }
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < i; ++j) {
            const double t = term(i, j);
            double r = d[packed_index(i, j)] - t;
            if (std::fabs(r) < std::fabs(t) * kCorrectionNoise) r = 0.0;
            const double lim =
                std::sqrt(std::fabs(d[packed_index(i, i)] * d[packed_index(j, j)])) * kNoise;
            if (std::fabs(r) < lim) r = 0.0;
            d[packed_index(i, j)] = r;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (!dead[i]) continue;
        for (int j = 0; j < n; ++j) d[packed_index(i, j)] = 0.0;
    }
}

// The first element (row i >= column j) that no row gave; false when none.
bool find_missing_element(const Reader& rd, int* i, int* j) {
    for (int r = 0; r < rd.n; ++r)
        for (int c = 0; c <= r; ++c) {
            if (!is_missing(rd.req->moments[packed_index(r, c)])) continue;
            *i = r;
            *j = c;
            return true;
        }
    return false;
}

// The element (i, j) that no row gave, when no other kind of row is left to
// try: an error that names it.
void report_missing_element(Reader& rd, const Kind& kind, int i, int j) {
    // A diagonal cell left empty is what a triangle typed in two orders
    // leaves; an element off the diagonal is missing as it is in any order.
    if (i == j && report_order_differs(rd, kind, rd.row_order, i)) return;
    if (i == j) {
        host_emit_message(msg::kCatalogue, msg::kNoDiagonalElement, kind_name(kind),
                          rd.names.library, rd.names.member_length, rd.names.member,
                          rd.var_names[i]);
    } else {
        host_emit_message(msg::kCatalogue, msg::kNoElement, kind_name(kind), rd.names.library,
                          rd.names.member_length, rd.names.member, rd.var_names[i],
                          rd.var_names[j]);
    }
}

// Matrix checks of a complete matrix.  Whether its correlations can be
// those of any data (none beyond 1 in magnitude, no negative eigenvalue)
// is judged on the matrix in its final form, by the group data reading.
void check_matrix(Reader& rd, const Kind& kind, bool* fatal) {
    CorrRequest* req = rd.req;
    const int n = rd.n;
    const double* d = req->moments;
    *fatal = false;
    bool diag_off = false;
    for (int i = 0; i < n; ++i) {
        const double di = d[packed_index(i, i)];
        if (di < 0.0) {
            host_emit_message(msg::data::kCatalogue, msg::data::kNegativeVariance, kind_name(kind),
                              rd.names.library, rd.names.member_length, rd.names.member,
                              rd.var_names[i]);
            rd.raise(CORR_UNUSABLE);
            *fatal = true;
            return;
        }
        if (di == 0.0) {
            for (int j = 0; j < n; ++j) {
                if (j != i && d[packed_index(i, j)] != 0.0) {
                    rd.emit_kind(msg::data::kZeroVarianceCovariance, kind);
                    rd.raise(CORR_UNUSABLE);
                    *fatal = true;
                    return;
                }
            }
        }
        if (kind.letter == MATRIX_CORRELATION) {
            if (di < kUnitLow || di > kUnitHigh) {
                host_emit_message(msg::data::kCatalogue, msg::data::kDiagonalNotOne,
                                  kind_name(kind), rd.names.library, rd.names.member_length,
                                  rd.names.member, di, rd.var_names[i]);
                diag_off = true;
            }
        }
    }
    if (diag_off) {
        rd.raise(kWarn);
        if (req->form == MATRIX_CORRELATION) {
            rd.emit_kind(msg::data::kRescaled, kind);
            std::vector<double> sd(static_cast<size_t>(n));
            convert_cov_to_corr_packed(n, req->moments, sd.data());
        }
    }
}

// The reader of a request: the data set's names and the requested
// variables' names.
void start_reader(Reader& rd, CorrRequest* req) {
    rd.req = req;
    rd.names = data_set_names(req->data_set);
    const OPTSLOT* slot = stmt_slot(req->options, req->var_slot);
    rd.n = slot->value.count;
    rd.vars = static_cast<const int32_t*>(slot->extra);
    for (int k = 0; k < rd.n; ++k) {
        VARINFO info{};
        host_get_variable_info(req->data_set, rd.vars[k], &info);
        rd.var_names.emplace_back(info.name, static_cast<size_t>(info.name_length));
    }
}

// The number of _TYPE_ or _NAME_, 0 after message `absent` when the data set
// has none; a variable that is not character raises the step's code to
// RC_MODEL_DATA.
int32_t key_variable(Reader& rd, const char* name, int absent, const std::string& type_text) {
    int32_t number = 0;
    if (host_find_variable(rd.req->data_set, name, 6, &number, 0) == 0 || number <= 0) {
        host_emit_message(msg::data::kCatalogue, absent, type_text, rd.names.library,
                          rd.names.member_length, rd.names.member);
        return 0;
    }
    if (!variable_is_character(rd.req->data_set, number)) {
        host_emit_message(msg::data::kCatalogue, msg::data::kNotCharacter, name, rd.names.library,
                          rd.names.member_length, rd.names.member);
        raise_rc(current_procstate(), RC_MODEL_DATA);
    }
    return number;
}

// The intercept variable of SSCP rows (INTERCEP or INTERCEPT): its sums
// give the means unless it is requested itself, which asks for moments
// about zero.
void find_intercept(Reader& rd, const std::string& type_text, bool* want_unc) {
    HOSTDS* ds = rd.req->data_set;
    int32_t number = 0;
    const char* found = nullptr;
    if (host_find_variable(ds, "INTERCEP", 8, &number, 0) != 0 && number > 0)
        found = "INTERCEP";
    else if (host_find_variable(ds, "INTERCEPT", 9, &number, 0) != 0 && number > 0)
        found = "INTERCEPT";
    if (found == nullptr) {
        host_emit_message(msg::data::kCatalogue, msg::data::kNoIntercept, type_text,
                          rd.names.library, rd.names.member_length, rd.names.member);
    } else if (variable_is_character(ds, number)) {
        host_emit_message(msg::data::kCatalogue, msg::data::kInterceptNotNumeric, found,
                          rd.names.library, rd.names.member_length, rd.names.member);
        raise_rc(current_procstate(), RC_MODEL_DATA);
    } else {
        bool requested = false;
        for (int k = 0; k < rd.n; ++k) requested |= rd.vars[k] == number;
        if (requested) {
            *want_unc = true;
        } else {
            rd.intercept_var = number;
            VARINFO info{};
            host_get_variable_info(ds, number, &info);
            rd.intercept_name.assign(info.name, static_cast<size_t>(info.name_length));
        }
    }
}

// Reads pass after pass until a kind of matrix row gives the whole
// matrix: the request's kind first, then each kind of row that could stand
// in for it.  False when none does (the result says why).
bool read_matrix(Reader& rd, ReadingPass& pass, RowCells& cells, Kind* kind, double* w,
                 double* nobs) {
    CorrRequest* req = rd.req;
    const double given_w = *req->sum_weights;
    bool collect = true;
    size_t next_alternative = 0;
    for (;;) {
        double w_row = missing_value();
        *nobs = *req->nobs;
        const PassOutcome out = read_pass(rd, pass, *kind, collect, &w_row, nobs, cells);
        collect = false;
        if (out.fatal) return false;
        if (!out.any_observation) {
            rd.emit_names(msg::data::kNoObservations);
            rd.raise(CORR_UNUSABLE);
            return false;
        }
        int mi = 0, mj = 0;
        const bool incomplete = out.any_matrix_row && find_missing_element(rd, &mi, &mj);
        if (out.any_matrix_row && !incomplete) {
            bool fatal = false;
            check_matrix(rd, *kind, &fatal);
            if (fatal) return false;
            *w = is_missing(w_row) ? given_w : w_row;
            return true;
        }
        const bool alternative = next_alternative < rd.alternatives.size();
        // Incomplete rows are only a warning while another kind of row may
        // still give the matrix.
        if (incomplete && alternative) rd.emit_kind(msg::data::kMissingElement, *kind);
        if (incomplete && !alternative) report_missing_element(rd, *kind, mi, mj);
        if (!alternative) {
            if (!out.any_matrix_row) rd.emit_kind(msg::data::kNoMatrixRows, *kind);
            rd.raise(CORR_UNUSABLE);
            return false;
        }
        const Kind next = kind_of(rd.alternatives[next_alternative++].c_str());
        if (out.any_matrix_row)
            host_emit_message(msg::data::kCatalogue, msg::data::kAlternativeKind, rd.names.library,
                              rd.names.member_length, rd.names.member, kind_name(*kind),
                              kind_name(next));
        else
            host_emit_message(msg::kCatalogue, msg::kAlternativeKindNoRows, rd.names.library,
                              rd.names.member_length, rd.names.member, kind_name(*kind),
                              kind_name(next));
        *kind = next;
    }
}

// The names of the variables whose value in `values` is missing (or, with
// `present`, not missing), separated by blanks.
std::string names_where_missing(const Reader& rd, const double* values, bool present = false) {
    std::string text;
    for (int k = 0; k < rd.n; ++k) {
        if ((is_missing(values[k]) != 0) == present) continue;
        text += (text.empty() ? "" : " ") + rd.var_names[k];
    }
    return text;
}

// A MEAN or STD row with a value for some analysed variables and a blank
// cell for others: the blank is a slip, not a wish to have that one mean 0
// or standard deviation 1, and the rest of the row shows that the data have
// the values.  False after the error naming the row and the variables.
bool row_has_no_blank(Reader& rd, bool row_given, const double* values, const char* type) {
    if (!row_given) return true;
    const std::string blank = names_where_missing(rd, values);
    if (blank.empty() || names_where_missing(rd, values, true).empty()) return true;
    if (std::strcmp(type, "MEAN") == 0)
        host_emit_message(msg::kCatalogue, msg::kBlankMeanCell, rd.names.library,
                          rd.names.member_length, rd.names.member, blank);
    else
        host_emit_message(msg::kCatalogue, msg::kBlankStdCell, rd.names.library,
                          rd.names.member_length, rd.names.member, type, blank);
    rd.raise(CORR_UNUSABLE);
    return false;
}

// Means and standard deviations that the data set does not give: 0 means
// (where moments about zero need none) and unit standard deviations, each
// noted with the variables it sets.  A row that leaves a cell blank among
// values is refused.  False after the message when the data cannot do
// without them.
bool settle_means_and_scales(Reader& rd, const Kind& kind, bool want_unc) {
    CorrRequest* req = rd.req;
    const int n = rd.n;
    const char* std_type = kind.uncorrected ? "USTD" : "STD";
    if (!row_has_no_blank(rd, rd.mean_row, req->means, "MEAN") ||
        !row_has_no_blank(rd, rd.std_row, req->std_devs, std_type))
        return false;
    bool means_missing = false;
    for (int k = 0; k < n; ++k) means_missing |= is_missing(req->means[k]) != 0;
    *req->means_given = means_missing ? 0 : 1;
    if (means_missing) {
        if (kind.est) {
            rd.emit_names(msg::data::kEstNoMeans);
            return false;
        }
        if (kind.uncorrected && !want_unc) {
            rd.emit_names(rd.intercept_var > 0 ? msg::data::kInterceptNoMeans
                                               : msg::data::kNoMeansForCorrection);
            return false;
        }
        const std::string set = names_where_missing(rd, req->means);
        for (int k = 0; k < n; ++k) {
            if (is_missing(req->means[k])) req->means[k] = 0.0;
        }
        host_emit_message(msg::data::kCatalogue, msg::data::kMeansZero, rd.names.library,
                          rd.names.member_length, rd.names.member, set);
    }
    if (kind.letter != MATRIX_CORRELATION) return true;
    // A negative standard deviation would flip the sign of every covariance
    // of its variable, which no correlation matrix can mean.
    for (int k = 0; k < n; ++k) {
        if (is_missing(req->std_devs[k]) || !(req->std_devs[k] < 0.0)) continue;
        host_emit_message(msg::kCatalogue, msg::kNegativeStd, kind.uncorrected ? "USTD" : "STD",
                          rd.names.library, rd.names.member_length, rd.names.member,
                          req->std_devs[k], rd.var_names[k]);
        return false;
    }
    const std::string set = names_where_missing(rd, req->std_devs);
    if (set.empty()) return true;
    for (int k = 0; k < n; ++k) {
        if (is_missing(req->std_devs[k])) req->std_devs[k] = 1.0;
    }
    host_emit_message(msg::data::kCatalogue, msg::data::kStdOne, rd.names.library,
                      rd.names.member_length, rd.names.member, std_type, set);
    // Correlations about the means are then analysed as they stand.
    *req->stds_assumed = kind.uncorrected ? 0 : 1;
    return true;
}

// An STD row beside COV rows is not used, but one that contradicts their
// diagonal beyond the rounding of both (a correlation matrix typed under
// COV rows, its standard deviations beside it) is warned of, naming the
// first variable where the two disagree.  A diagonal of ones, typed as
// "1", is held to be a correlation matrix's: beside it every standard
// deviation but 1 disagrees.
void check_std_beside_cov(Reader& rd, double nobs) {
    const std::vector<double>& sd = rd.std_beside_cov;
    if (sd.empty()) return;
    bool unit_diagonal = true;
    for (int k = 0; k < rd.n; ++k) unit_diagonal &= rd.req->moments[packed_index(k, k)] == 1.0;
    for (int k = 0; k < rd.n; ++k) {
        const double var = rd.req->moments[packed_index(k, k)];
        if (is_missing(sd[k]) || is_missing(var)) continue;
        const bool fits = unit_diagonal ? std::fabs(sd[k] - 1.0) <= typed_rounding(sd[k])
                                        : std_fits_variance(sd[k], var, nobs);
        if (fits) continue;
        host_emit_message(msg::kCatalogue, msg::kStdBesideCovDiffers, rd.names.library,
                          rd.names.member_length, rd.names.member, rd.var_names[k], sd[k], var,
                          std::sqrt(std::fmax(var, 0.0)));
        rd.raise(kWarn);
        return;
    }
}

// N, 10000 when no row or option gives it; false after message 8101 when
// it is below two, where no variance can be estimated (the divisor N - 1
// would turn every moment into 0, or divide by 0).
bool settle_n(Reader& rd, const Kind& kind, double* nobs) {
    if (is_missing(*nobs)) {
        *nobs = kDefaultN;
        *rd.req->n_assumed = 1;
        if (!kind.est)
            host_emit_message(msg::data::kCatalogue, msg::data::kNoN, rd.names.library,
                              rd.names.member_length, rd.names.member, kind_name(kind), kDefaultN);
    }
    if (*nobs >= kFewestN) return true;
    host_emit_message(msg::kCatalogue, msg::kTooFewN, kind_name(kind), rd.names.library,
                      rd.names.member_length, rd.names.member, *nobs);
    return false;
}

// The matrix in the requested form: sums of squares and crossproducts, or
// moments about the means or about zero, then covariances or correlations,
// with the standard deviations and the divisor of the form.
void convert_to_requested(Reader& rd, const Kind& kind, bool want_unc, double w, double nobs) {
    CorrRequest* req = rd.req;
    const int n = rd.n;
    const bool data_unc = kind.uncorrected;
    const char want_letter = req->form;
    const bool convert = data_unc != want_unc || kind.letter != want_letter;
    double* d = req->moments;
    if (convert && kind.letter != MATRIX_SSCP) {
        const double d1 = compute_vardef_divisor(req->vardef, nobs, data_unc ? 0.0 : 1.0, w);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) {
                double v = d[packed_index(i, j)] * d1;
                if (kind.letter == MATRIX_CORRELATION) v *= req->std_devs[i] * req->std_devs[j];
                d[packed_index(i, j)] = v;
            }
    }
    if (data_unc != want_unc && w > 0.0) correct_for_means(rd, want_unc, w, kind);
    const double d2 = compute_vardef_divisor(req->vardef, nobs, want_unc ? 0.0 : 1.0, w);
    *req->divisor = d2;
    if (want_letter == MATRIX_SSCP) {
        const double div = d2 > 0.0 ? d2 : 1.0;
        for (int i = 0; i < n; ++i) {
            const double v = d[packed_index(i, i)] / div;
            req->std_devs[i] = v > 0.0 ? std::sqrt(v) : 0.0;
        }
    } else if (!convert && want_letter == MATRIX_COVARIANCE) {
        for (int i = 0; i < n; ++i) {
            const double v = d[packed_index(i, i)];
            req->std_devs[i] = v > 0.0 ? std::sqrt(v) : 0.0;
        }
    } else if (convert) {
        if (d2 > 0.0) {
            for (int k = 0; k < packed_size(n); ++k) d[k] /= d2;
        }
        for (int i = 0; i < n; ++i) {
            const double v = d[packed_index(i, i)];
            req->std_devs[i] = v > 0.0 ? std::sqrt(v) : 0.0;
        }
        if (want_letter == MATRIX_CORRELATION) {
            std::vector<double> sd(static_cast<size_t>(n));
            convert_cov_to_corr_packed(n, d, sd.data());
        }
    }
}

}  // namespace

const char* corr_read_result_name(int result) {
    switch (result) {
        case CORR_READ:
            return "read";
        case CORR_READ_WITH_WARNINGS:
            return "read with warnings";
        case CORR_UNUSABLE:
            return "unusable";
        default:
            return "unknown";
    }
}

const char* matrix_letter_name(char letter) {
    switch (letter) {
        case MATRIX_CORRELATION:
            return "correlations";
        case MATRIX_COVARIANCE:
            return "covariances";
        case MATRIX_SSCP:
            return "sums of squares and crossproducts";
        default:
            return "unknown";
    }
}

CorrReadResult read_type_corr_data(CorrRequest* req) {
    Reader rd;
    start_reader(rd, req);
    Kind kind = kind_of(req->type);
    bool want_unc = req->uncorrected != 0;
    const std::string type_text(req->type, static_cast<size_t>(trimmed_length(req->type, 8)));
    rd.type_var = key_variable(rd, "_TYPE_", msg::data::kNoType, type_text);
    rd.name_var = key_variable(rd, "_NAME_", msg::data::kNoName, type_text);
    if (kind.letter == MATRIX_SSCP) find_intercept(rd, type_text, &want_unc);
    PROCSTATE* ps = current_procstate();
    if (ps->rc > RC_OTHER) host_stop_step(ps->rc, 0);
    rd.sums_from_intercept = rd.intercept_var > 0;

    RowCells cells;
    ReadingPass pass;
    pass.open(req->data_set, rd.n + 3);
    for (int k = 0; k < rd.n; ++k) pass.bind(rd.vars[k], &req->work[k], 8);
    if (rd.type_var > 0) pass.bind(rd.type_var, cells.type, kTypeRead);
    if (rd.name_var > 0) pass.bind(rd.name_var, cells.name, kNameWidth);
    if (rd.intercept_var > 0) pass.bind(rd.intercept_var, &cells.intercept, 8);
    pass.end_binding();

    double w = missing_value();
    double nobs = *req->nobs;
    if (!read_matrix(rd, pass, cells, &kind, &w, &nobs)) return rd.result;
    if (!settle_means_and_scales(rd, kind, want_unc) || !settle_n(rd, kind, &nobs))
        return CORR_UNUSABLE;
    check_std_beside_cov(rd, nobs);
    if (is_missing(w)) w = nobs;
    convert_to_requested(rd, kind, want_unc, w, nobs);
    if (rd.intercept_var > 0 && w > 0.0) {
        for (int k = 0; k < rd.n; ++k) req->means[k] /= w;
    }
    *req->sum_weights = w;
    *req->nobs = nobs;
    return rd.result;
}

}  // namespace pelox::data
