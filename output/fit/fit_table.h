// The fit table ("Fit", "GroupFit") and the OUTFIT= fit-index data set: the
// row cells both are bound to, the data set's record, the walk over the
// slots that fills them, and the formatting of the printed values.
#pragma once

#include <cstdint>

#include "core/host/host_bindings.h"
#include "fit_vector.h"
#include "host/data_records.h"
#include "host/output.h"
#include "procstate.h"

namespace pelox::output {

inline constexpr int kFitTypeLength = 11;    // "Incremental"
inline constexpr int kFitIndexLength = 256;  // FitIndex text
inline constexpr int kFitPrintLength = 32;
inline constexpr double kFitZeroValue = 1e-8;  // smaller values are stored and printed as 0

}  // namespace pelox::output

extern "C" {
// The fit-index data set of the step: created with its first row and kept
// (pool 180) so that every BY group appends to it.  Its variables are bound
// to these buffers; a row copies column 0 of the row cells into them.
struct FITDATASET {
    HOSTDS* data_set;
    VARLIST* variables;
    char type[pelox::output::kFitTypeLength];
    char filler[5];
    double index_code;
    char fit_index[pelox::output::kFitIndexLength];
    double fit_value;
    char print_char[pelox::output::kFitPrintLength];
    int32_t write_failed;  // a write failed: reported once
    int32_t filler2;
};
}

namespace pelox::output {

// The cells of one row (the table's columns are bound to them).
struct FitRowCells {
    int32_t index_type = 0;
    double index_code = 0.0;
    HOSTTEXT* label = nullptr;
    double* values = nullptr;  // one per column
    char* print = nullptr;     // kFitPrintLength per column
};

// Pass 0 measures (the longest label is returned, *print_width raised to
// the widest printed value), pass 1 fills: rows go to table when it is not
// null and to data_set when it is not null.  Slots hidden by the report's
// default mask are skipped; slots hidden by its selection mask are skipped
// unless rows are written to the data set (they then reach only the data
// set).  Each row has `columns` values, the vectors' slot a `stride` apart.
int fill_fit_rows(PROCSTATE* ps, FitRowCells& cells, const FitReport& report, int32_t columns,
                  int32_t stride, OUTOBJ* table, FITDATASET* data_set, int pass,
                  int32_t* print_width);

// The catalogue-352 label of a slot (the alternatives under FIML and the
// methods without a chi-square); its confidence level argument, when it has
// one, is given by level_of_slot.
int fit_label_message(int32_t slot, int32_t method, int32_t no_chisq);
bool fit_label_has_level(int32_t slot);
// Whether a slot holds a count (printed as an integer) or a p-value
// (printed "<.0001" when below it).
bool fit_slot_is_integer(int32_t slot);
// Whether a value of an integer slot prints as it stands rather than
// rounded: an N that is not whole (given as 93.2), so that the N shown is
// the N the fit used.
bool fit_count_prints_as_it_stands(int32_t slot, double v);
bool fit_slot_is_p_value(int32_t slot);

// The printed form of one value of a slot, right-aligned in width
// characters of cell (kFitPrintLength bytes, blank-filled first).
void format_fit_value(int32_t slot, double value, int32_t baseline_given, int32_t width, char* cell,
                      double zero = kFitZeroValue);
// The width format_fit_value needs for the value (at least the width of a
// status word).
int32_t measure_fit_value(int32_t slot, double value, double zero = kFitZeroValue);
// The value as stored in the fit data set: missing stays missing, below
// `zero` in size becomes 0.
double stored_fit_value(double value, double zero = kFitZeroValue);
// The value a fit table's cell carries: the stored value, but a p-value as
// computed (its printed form says "<.0001" for any small one).
double shown_fit_value(int32_t slot, double value, double zero = kFitZeroValue);
// The size below which a slot's value is taken as 0: kFitZeroValue, in the
// data's units for the RMR (in the units of a covariance), and for the fit
// functions of ULS, which grow with the moments, their rounding at a
// perfect fit: data in small units do not show a perfect fit, nor do data
// in large or mixed units hide a poor one.
double fit_zero_limit(const FitReport& report, int32_t slot);

// The IndexType of a slot: its block, 11-13 for blocks 1-3 without a
// chi-square; and the block name that _TYPE_ holds.
int32_t fit_index_type(int32_t slot, int32_t no_chisq);
const char* fit_type_name(int32_t index_type);

// Makes the step's fit-index data set (BY variables first, then _TYPE_,
// IndexCode, FitIndex, FitValue, PrintChar) at its first use and returns
// it; null when the step has no OUTFIT= data set.
FITDATASET* open_fit_dataset(PROCSTATE* ps);
// Appends the data set's buffers as one observation.
void write_fit_observation(FITDATASET* fd);

}  // namespace pelox::output
