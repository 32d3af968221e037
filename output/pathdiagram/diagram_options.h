// The options of one path diagram request (PDOPTIONS): what a PATHDIAGRAM
// statement asks for, or the defaults of the procedure's plot request.
#pragma once

#include <cstdint>

#include "core/host/host_bindings.h"
#include "grammar/value_blocks.h"
#include "stmtnode.h"

namespace pelox::output {

// Kinds of diagram.
enum PdKind : int32_t {
    PDKIND_INITIAL = 0,
    PDKIND_UNSTANDARDIZED = 1,
    PDKIND_STANDARDIZED = 3,
};
const char* pd_kind_name(int kind);

// Sizes below this are raised to it.
inline constexpr double kPdMinimumSize = 0.2;
// The longest title and diagram label kept.
inline constexpr int kPdTitleMax = 200;
inline constexpr int kPdLabelMax = 40;

struct PDOPTIONS {
    HOSTTEXT* label_text = nullptr;  // DIAGRAMLABEL=, its first 40 characters
    const char* title = nullptr;     // TITLE=
    int32_t title_length = 0;        // at most kPdTitleMax
    int32_t arrangement = 9;         // PdArrangement
    int32_t estimate_decimals = 2;
    int32_t fit_decimals = 2;
    double emphasis_size = 4.0;
    double factor_size = 1.5;
    double error_size = 0.5;
    bool initial = false;
    bool unstandardized = true;
    bool standardized = false;
    bool full = true;
    bool structural = false;
    bool error_nodes = false;
    bool error_variances = true;
    bool variances = true;
    bool error_covariances = true;
    bool exogenous_covariances = false;
    bool exo_endo_covariances = true;
    bool factor_covariances_off = false;
    bool initial_labels = true;
    bool parameter_names = false;
    bool significance_marks = true;  // NOFLAGS turns every mark off
    // The marks that read standard errors ("*", "**", "?"): off for the
    // methods and runs without them.  "(fixed)" needs none and stays.
    bool stderr_marks = true;
    bool estimates = true;
    bool means = true;
    bool edges_with_means = false;
    bool edges_without_means = true;
    bool emphasize_structural = false;
    bool no_title = false;
    bool fit_table = true;
};

// Value slots and flags of a PATHDIAGRAM statement, where the grammar puts them.
namespace pdslot = pelox::grammar::diagramblock;

// Size options that were raised to kPdMinimumSize, as bits.
enum PdSizeRaised : int32_t {
    PDSIZE_FACTOR = 1,
    PDSIZE_ERROR = 2,
    PDSIZE_EMPHASIS = 4,
};

// The defaults: the initial kind instead of the unstandardized one for
// METHOD=NONE.
PDOPTIONS default_pd_options(bool method_none);
// The options of a PATHDIAGRAM statement over the defaults (the kinds are
// those it names, else the unstandardized one); returns the PdSizeRaised
// bits of the sizes that were raised.  label_text is made through the host
// and released by the caller.
int read_pd_options(const STMTNODE* statement, PDOPTIONS* o);

// A numeric slot the statement gave, or fallback.
double pd_slot_number(const STMTNODE* statement, int slot, double fallback);
// Whether a slot was written in the statement.
bool pd_slot_given(const STMTNODE* statement, int slot);

}  // namespace pelox::output
