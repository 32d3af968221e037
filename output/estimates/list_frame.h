// The frame every list-form estimate table follows: what it shows in a
// phase, its row cells, its columns, its template binding and the numbers of
// one entry (raw, with standard error, or standardized).
#pragma once

#include <cstdint>
#include <string>

#include "core/output/results_table.h"
#include "evaluate/standardized_solution.h"
#include "modelrec.h"
#include "output/results_phase.h"
#include "procstate.h"

struct PATHSPEC;

namespace pelox::output {

inline constexpr int kListNameStorage = 32;

// What one table shows, decided once per table.
struct ListSettings {
    PROCSTATE* ps = nullptr;
    MODELREC* model = nullptr;
    ResultsPhase phase = RESULTS_MODEL_SETUP;
    bool statistics = false;  // StdErr, tValue, Probt and the limit columns
    bool limits = false;      // the limits are displayed
    bool print_parm = false;
    bool ordered = false;  // the model's ordered-specification switch
    double level = 95.0;   // confidence level in percent
    double z = 0.0;        // normal quantile of the limits; `.` without statistics
};

// The settings of a table whose statistics phases are 2 and, when
// standardized_statistics, 3.
ListSettings list_settings(MODELREC* model, ResultsPhase phase, bool standardized_statistics);

// The table name of a phase: base + "Init" in the model set-up phase, base +
// "Std" in the standardized phase.
std::string list_table_name(const char* base, ResultsPhase phase);

// One row buffer that the columns point at.
struct ListRow {
    int32_t model = 0;
    int32_t spec_type = 0;
    int32_t arrow = 0;
    char var1[kListNameStorage];
    char var2[kListNameStorage];
    char parameter[kListNameStorage];
    double estimate = 0, stderr_ = 0, t = 0, p = 0, lower = 0, upper = 0;
};

// One entry to put in a row: its raw value and parameter (-1 when fixed),
// and what the standardized phase does with it.
struct ListEntry {
    double raw = 0.0;
    int32_t parameter = -1;
    bool unit_when_standardized = false;  // 1 with StdErr ._, no evaluator
    int32_t std_kind = pelox::evaluate::STD_COVARIANCE;
    int32_t std_row = 0;
    int32_t std_column = 0;
};

// A list table: created with the Model and SpecType columns, then the
// caller's variable columns, then close_columns (estimate columns, binding),
// rows and finish.  Restores the evaluator's statistics flag it set.
class ListTable {
  public:
    ListTable(const ListSettings& s, const char* base_name, int label,
              pelox::evaluate::STDSOLEVAL* ev);
    ~ListTable();
    ListTable(const ListTable&) = delete;
    ListTable& operator=(const ListTable&) = delete;

    // A variable column (Namewidth = max(longest, min_namewidth)).
    void name_column(const char* name, char* cell, int longest, int min_namewidth);
    void int_column(const char* name, int32_t* cell);
    // A number column with its format as the column template variable
    // `format_var` (text such as "2.0").
    void int_column(const char* name, int32_t* cell, const char* format_var,
                    const std::string& format);
    // The estimate columns, OUT_END_COLUMNS and the binding.
    void close_columns(int longest_parameter, bool add_foot, bool print_add);

    ListRow& row() { return row_; }
    // Blanks the name cells of the row.
    void clear_names();
    // Fills the parameter name and the numbers of the row, then emits it.
    void emit(const ListEntry& e, const NAMEREF& parameter_name);
    void finish();

  private:
    void fill_numbers(const ListEntry& e);

    ListSettings s_;
    pelox::core::ResultsTable table_;
    pelox::evaluate::STDSOLEVAL* ev_;
    bool saved_want_se_ = false;
    ListRow row_;
};

// Blank-fills a 32-character cell and copies the name into it.
void put_name(char* cell, const NAMEREF& name);
void put_text(char* cell, const char* text);
// The trimmed length of a name (0 without a name).
int name_width(const NAMEREF& name);
// The displayed parameter name of an entry: none for a fixed entry.
int parameter_width(const PROCSTATE* ps, const NAMEREF& parameter);

// Whether the model uses an entry: a parameter, or a fixed value.  Entries
// that a reference merge deleted carry neither and are not shown.
bool entry_in_model(const NAMEREF& parameter);
// The entry's value as the table shows it outside the standardized phase:
// the parameter's current value, or the fixed value (1 for a unit entry).
ListEntry raw_entry(const PROCSTATE* ps, const NAMEREF& parameter, double value);

// Variable classes of a PATH model's numbering (endogenous manifest,
// endogenous latent, exogenous manifest, exogenous latent).
int32_t path_variable_class(const PATHSPEC* spec, int32_t variable);
bool path_exogenous(const PATHSPEC* spec, int32_t variable);
bool path_variable_known(const PATHSPEC* spec, int32_t variable);

}  // namespace pelox::output
