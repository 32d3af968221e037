// The tables of the LM tests that release one place of a parameter,
// "LagrangeEquality" and "LagrangeDepParmEquality": the place's label in
// its model's language, the statistic and the expected changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/output/results_table.h"
#include "output/lmtest/lm_equality_places.h"
#include "procstate.h"

namespace pelox::output {

// A place as the tables name it.  Row and column are the RAM numbers of a
// place in a RAM model (a matrix place); places in the other languages are
// named by type and have no numbers (missing in a table that has the Row
// and Col columns).
struct ReleaseLabel {
    std::string type, var1, var2;
    bool matrix = false;
    int32_t row = 0, column = 0;
};
ReleaseLabel label_release_place(const PROCSTATE* ps, const EqPlace& place);

// One row's cells.
struct ReleaseRow {
    char name[32];
    char independent[32];
    double value = 0.0;
    int32_t model = 0;
    int32_t term = 1;
    char type[32];
    char var1[32];
    char var2[32];
    double row = 0.0, column = 0.0;
    double lm = 0.0, p = 0.0, change = 0.0, rel_change = 0.0, new_value = 0.0, rel_value = 0.0;
};

struct ReleaseTableShape {
    const char* name = "";
    int32_t label_text = 0;
    bool dependent = false;  // the DepParm and IndParm columns instead of Parameter
    int name_width = 0;
    int independent_width = 0;
    bool model_column = false;
    bool no_p = false;
};

class ReleaseTable {
  public:
    // Creates and binds the table; the labels of every place it will show
    // decide its widths and whether it has the Row and Col columns.
    ReleaseTable(PROCSTATE* ps, const ReleaseTableShape& shape,
                 const std::vector<ReleaseLabel>& labels);
    ReleaseRow& cells() { return row_; }
    // Fills the place's label cells.
    void set_place(const ReleaseLabel& label);
    // Blank label cells (the independent-parameter rows).
    void clear_place();
    void add_row() { table_.row(); }
    void finish() { table_.finish(); }

  private:
    ReleaseRow row_;
    bool matrix_ = false;
    pelox::core::ResultsTable table_;
};

// The p-value of an LM statistic: missing when the statistic is missing or
// negative.
double release_p_value(double lm);

}  // namespace pelox::output
