// Reading a PATHDIAGRAM statement into its diagram options.
#include "output/pathdiagram/diagram_options.h"

#include <cmath>

#include "core/data/missing.h"
#include "core/text/text_utils.h"
#include "proc_options.h"

using pelox::core::host_make_text;
using pelox::core::min_int;

namespace pelox::output {

namespace {

namespace pdflag = pelox::grammar::diagramblock;

// A size option: raised to the minimum when below it (a value that is not
// a number stays).
double read_size(const STMTNODE* s, int slot, double fallback, int bit, int* raised) {
    double v = pd_slot_number(s, slot, fallback);
    // A missing value skips the comparison and is returned as it is, so a size written as missing
    // replaces the fallback. Only a value strictly below the minimum changes: 0.05 becomes 0.2 and
    // sets the bit, while 0.2 itself sets none.
    if (!is_missing(v) && std::isless(v, kPdMinimumSize)) {
        v = kPdMinimumSize;
        *raised |= bit;
    }
    return v;
}

// Drops the fraction toward zero, so 2.9 gives 2. A missing or infinite value gives the fallback,
// which also keeps it away from the cast to int, where it would be undefined.
int read_int(const STMTNODE* s, int slot, int fallback) {
    const double v = pd_slot_number(s, slot, fallback);
    return is_missing(v) || !std::isfinite(v) ? fallback : static_cast<int>(std::trunc(v));
}

}  // namespace

const char* pd_kind_name(int kind) {
    switch (kind) {
        case PDKIND_INITIAL:
            return "initial";
        case PDKIND_UNSTANDARDIZED:
            return "unstandardized";
        case PDKIND_STANDARDIZED:
            return "standardized";
        default:
            return "unknown";
    }
}

bool pd_slot_given(const STMTNODE* statement, int slot) {
    // The tests run left to right, so the array is indexed only after the statement, its values
    // and the upper bound have been checked. A null statement counts as having given nothing; slot
    // must not be negative.
    return statement != nullptr && statement->values != nullptr && slot < statement->nvalues &&
           statement->values[slot].given != 0;
}

double pd_slot_number(const STMTNODE* statement, int slot, double fallback) {
    return pd_slot_given(statement, slot) ? statement->values[slot].value.number : fallback;
}

PDOPTIONS default_pd_options(bool method_none) {
    PDOPTIONS o;
    o.initial = method_none;
    o.unstandardized = !method_none;
    return o;
}

// Resets *o first, so a label text already held there must be released beforehand. Each numeric
// read then passes the default now in *o as its fallback, and an option left out keeps it.
int read_pd_options(const STMTNODE* s, PDOPTIONS* o) {
    using namespace pdflag;
    *o = default_pd_options(false);
    if (pd_slot_given(s, pdslot::kDiagramLabel)) {
        const OPTSLOT& slot = s->values[pdslot::kDiagramLabel];
        const char* text = static_cast<const char*>(slot.extra);
        // Made only when the slot was given; otherwise label_text stays null, which pd_description
        // takes as no label.
        o->label_text = host_make_text(text, min_int(slot.value.count, kPdLabelMax));
    }
    if (pd_slot_given(s, pdslot::kTitle)) {
        const OPTSLOT& slot = s->values[pdslot::kTitle];
        // The title is not copied: the pointer refers to text held by the statement, so the
        // options must not outlive it.
        o->title = static_cast<const char*>(slot.extra);
        o->title_length = min_int(slot.value.count, kPdTitleMax);
    }
    o->arrangement = read_int(s, pdslot::kArrangement, o->arrangement);
    o->estimate_decimals = read_int(s, pdslot::kEstimateDecimals, o->estimate_decimals);
    o->fit_decimals = read_int(s, pdslot::kFitDecimals, o->fit_decimals);
    int raised = 0;
    o->emphasis_size =
        read_size(s, pdslot::kEmphasisSize, o->emphasis_size, PDSIZE_EMPHASIS, &raised);
    o->factor_size = read_size(s, pdslot::kFactorSize, o->factor_size, PDSIZE_FACTOR, &raised);
    o->error_size = read_size(s, pdslot::kErrorSize, o->error_size, PDSIZE_ERROR, &raised);

    // A statement draws the kinds it names; without one, the unstandardized
    // solution (even under METHOD=NONE, where the phase then notes that only
    // the initial specification can be drawn).
    const bool all = opt_on(s, kAll);
    o->initial = all || opt_on(s, kInitial);
    o->unstandardized = all || opt_on(s, kUnstandardized);
    o->standardized = all || opt_on(s, kStandardized);
    if (!o->initial && !o->standardized) o->unstandardized = true;
    if (opt_on(s, kStructural)) o->structural = true;
    // The structural flag alone leaves full at true, and both diagrams are drawn. This one turns
    // full off, also when both flags are given.
    if (opt_on(s, kStructuralOnly)) o->structural = true, o->full = false;
    if (opt_on(s, kErrorNodes)) o->error_nodes = true;
    if (opt_on(s, kParameterNames)) o->parameter_names = true;
    // This kind is off by default, and the no-covariances flag beats the request for it whatever
    // their order in the statement.
    if (opt_on(s, kExogenousCovariances) && !opt_on(s, kNoCovariances))
        o->exogenous_covariances = true;
    if (opt_on(s, kEmphasis)) o->emphasize_structural = true;
    if (opt_on(s, kMeansAsPaths)) o->edges_with_means = true;
    if (opt_on(s, kVariancesAsLabels)) o->edges_without_means = false;
    // factor_covariances_off is a negative switch, so it is set to true where the other three are
    // cleared.
    if (opt_on(s, kNoCovariances)) {
        o->error_covariances = o->exogenous_covariances = o->exo_endo_covariances = false;
        o->factor_covariances_off = true;
    }
    if (opt_on(s, kNoFactorCovariances)) o->factor_covariances_off = true;
    if (opt_on(s, kNoErrorCovariances)) o->error_covariances = false;
    if (opt_on(s, kNoErrorVariances)) o->error_variances = false;
    if (opt_on(s, kNoExogenousVariances)) o->variances = false;
    if (opt_on(s, kNoVariances)) o->variances = o->error_variances = false;
    if (opt_on(s, kNoMarks)) o->significance_marks = false;
    if (opt_on(s, kNoEstimates)) o->estimates = false;
    if (opt_on(s, kNoInitialLabels)) o->initial_labels = false;
    if (opt_on(s, kNoMeans)) o->means = false;
    if (opt_on(s, kNoFitTable)) o->fit_table = false;
    if (opt_on(s, kNoTitle)) o->no_title = true;
    // The bits add up over the three sizes: raised factor and emphasis sizes return 1 + 4 = 5.
    return raised;
}

}  // namespace pelox::output
