// Fit statistics of a path diagram.
#include "output/pathdiagram/diagram_fit_table.h"

#include <cmath>
#include <string>

#include "core/data/missing.h"
#include "core/text/text_utils.h"
#include "fit_vector.h"
#include "grammar/value_blocks.h"
#include "output/fit/fit_table.h"
#include "pelox_codes.h"

using pelox::core::real_text;

namespace pelox::output {

namespace {

// Turns a fit vector into the label and value pairs shown beside a path diagram. The position
// table ties each label to its slot in the fit vector and to the option code that requests it, and
// an index into that table is the position the rest of the code works with. A statement is first
// read into a set of requests. Those requests and the method then decide which positions show and
// in what order. Each value becomes text last, when a missing one can still drop its entry.
struct FitPosition {
    const char* label;
    int32_t slot;
    int32_t code;  // the FITINDEX= code that names it
};

using namespace pelox::grammar;

// Row order matters: the default set and the two gate tests below refer to rows by number, so
// inserting or moving a row changes what they select. It is also the display order of positions
// that no requested order places.
constexpr FitPosition kPositions[kPdFitPositions] = {
    {"N Obs", FIT_NOBS, DIAGFIT_NOBS},
    {"N Incomp Obs", FIT_NIOBS, DIAGFIT_NIOBS},
    {"N Parm", FIT_NPARM, DIAGFIT_NPARM},
    {"-2 Log-Like", FIT_LOGLIKE, DIAGFIT_LOGLIKE},
    {"Chi-sq", FIT_CHISQ, DIAGFIT_CHISQ},
    {"DF", FIT_DF, DIAGFIT_DF},
    {"Pr > Chi-sq", FIT_PROBCHI, DIAGFIT_PROBCHI},
    {"GFI", FIT_GFI, DIAGFIT_GFI},
    {"AGFI", FIT_AGFI, DIAGFIT_AGFI},
    {"PGFI", FIT_PGFI, DIAGFIT_PGFI},
    {"Crit N", FIT_CN, DIAGFIT_CN},
    {"CFI", FIT_BENTLERCFI, DIAGFIT_BENTLERCFI},
    {"RMR", FIT_RMSR, DIAGFIT_RMSR},
    {"SRMR", FIT_SRMR, DIAGFIT_SRMR},
    {"RMSEA", FIT_RMSEA, DIAGFIT_RMSEA},
    {"RMSEA LL", FIT_RMSEA_LL, DIAGFIT_RMSEA_LL},
    {"RMSEA UL", FIT_RMSEA_UL, DIAGFIT_RMSEA_UL},
    {"Pr Close Fit", FIT_PROBCLFIT, DIAGFIT_PROBCLFIT},
    {"ECVI", FIT_ECVI, DIAGFIT_ECVI},
    {"ECVI LL", FIT_ECVI_LL, DIAGFIT_ECVI_LL},
    {"ECVI UL", FIT_ECVI_UL, DIAGFIT_ECVI_UL},
    {"AIC", FIT_AIC, DIAGFIT_AIC},
    {"CAIC", FIT_CAIC, DIAGFIT_CAIC},
    {"SBC", FIT_SBC, DIAGFIT_SBC},
};
// Rows for -2 Log-Like, Chi-sq, DF, Pr > Chi-sq, AGFI, CFI, SRMR, RMSEA with its two limits, and
// Pr Close Fit.
constexpr int kDefaultSet[] = {3, 4, 5, 6, 8, 11, 13, 14, 15, 16, 17};
constexpr int kFitOrderSlot = diagramblock::kFitNumbers;
// Fit values below this in magnitude show as 0.
constexpr double kFitZero = 1e-8;
constexpr double kPValueFloor = 0.0001;
constexpr double kLargestInt = 2147483647.0;
// Places of a value: fewer decimals, then E notation, when it needs them.
constexpr int kValueWidth = 10;
constexpr int kAllDigits = 99;  // the host's real format with the digits the value needs

bool fiml_position(int p) { return p == 1 || p == 3; }
// Chi-sq, its p-value, Crit N, CFI and the rows from RMSEA to SBC. DF, row 5, is not among them,
// so it still shows under the least-squares methods.
bool chisq_position(int p) {
    return p == 4 || p == 6 || p == 10 || p == 11 || (p >= 14 && p <= 23);
}
bool least_squares(int method) {
    return method == METHOD_ULS || method == METHOD_DWLS || method == METHOD_LSDWLS;
}

bool shown_by_gate(int p, int method) {
    if (fiml_position(p)) return method == METHOD_FIML || method == METHOD_LSFIML;
    if (chisq_position(p)) return !least_squares(method);
    return true;
}

// The value text of a slot; false when the entry is dropped.
bool value_text(int slot, double v, int decimals, std::string* out) {
    // Tested first so that a missing value reaches neither the rounding nor the p-value
    // comparison.
    if (is_missing(v)) {
        if (slot == FIT_LOGLIKE || slot == FIT_NIOBS) return false;
        *out = ".";
        return true;
    }
    if (fit_slot_is_integer(slot)) {
        const double a = std::fabs(v);
        if (a < kFitZero) {
            *out = "0";
        } else if (fit_count_prints_as_it_stands(slot, v)) {
            *out = real_text(v, kValueWidth, kAllDigits);
        } else if (a <= kLargestInt) {
            // Rounds half down: 2.5 shows 2, 2.6 shows 3.
            double whole = std::trunc(v);
            // The remainder keeps the sign of v, so negatives mirror positives: -2.6 truncates to
            // -2, leaves -0.6 and becomes -3, while -2.5 stays -2.
            const double rest = v - whole;
            if (rest > 0.5) whole += 1.0;
            if (rest < -0.5) whole -= 1.0;
            *out = std::to_string(static_cast<long long>(whole));
        } else {
            *out = real_text(v, kValueWidth, 0);
        }
        return true;
    }
    // A p-value of exactly 0 also lands here, before the snap to 0 below; 0.0001 itself is printed
    // as a number.
    if (fit_slot_is_p_value(slot) && std::fabs(v) < kPValueFloor) {
        *out = "<.0001";
        return true;
    }
    *out = real_text(std::fabs(v) < kFitZero ? 0.0 : v, kValueWidth, decimals);
    return true;
}

}  // namespace

int pd_fit_position_of_code(int32_t code) {
    for (int p = 0; p < kPdFitPositions; ++p) {
        if (kPositions[p].code == code) return p;
    }
    return -1;
}

const char* pd_fit_label(int position) {
    return position >= 0 && position < kPdFitPositions ? kPositions[position].label : "";
}

PdFitRequests read_pd_fit_requests(const STMTNODE* s) {
    PdFitRequests r;
    // With no statement every flag stays false, which pd_fit_entries takes as a request for the
    // default set.
    if (s == nullptr) return r;
    r.statement = true;
    r.selection = opt_on(s, diagramblock::kFitSelection);
    r.all = stmt_option_flag(s, DIAGFIT_ALL);
    r.default_set = stmt_option_flag(s, DIAGFIT_DEFAULT);
    for (int p = 0; p < kPdFitPositions; ++p)
        r.position[p] = stmt_option_flag(s, kPositions[p].code);
    if (s->values != nullptr && kFitOrderSlot < s->nvalues &&
        s->values[kFitOrderSlot].extra != nullptr) {
        const int n = stmt_list_count(s, kFitOrderSlot);
        const int32_t* codes = stmt_list<int32_t>(s, kFitOrderSlot);
        r.order.assign(codes, codes + n);
    }
    return r;
}

std::vector<PdFitEntry> pd_fit_entries(const double* fit, int method, const PdFitRequests& r,
                                       int decimals) {
    bool show[kPdFitPositions] = {};
    // The default set is added to explicit requests rather than replaced by them: DEFAULT together
    // with GFI turns on 12 positions before the method gate.
    const bool defaults = !r.statement || !r.selection || r.default_set || r.all;
    for (int p = 0; p < kPdFitPositions; ++p) show[p] = r.all || r.position[p];
    if (defaults) {
        for (int p : kDefaultSet) show[p] = true;
    }
    for (int p = 0; p < kPdFitPositions; ++p) show[p] = show[p] && shown_by_gate(p, method);

    std::vector<int> order;
    for (int32_t code : r.order) {
        const int p = pd_fit_position_of_code(code);
        if (p < 0 || !show[p]) continue;
        order.push_back(p);
        // Clearing the flag makes a repeated code count once and keeps the position out of the
        // table-order pass that follows.
        show[p] = false;
    }
    for (int p = 0; p < kPdFitPositions; ++p) {
        if (show[p]) order.push_back(p);
    }
    std::vector<PdFitEntry> entries;
    for (int p : order) {
        PdFitEntry e;
        if (!value_text(kPositions[p].slot, fit[kPositions[p].slot], decimals, &e.value)) continue;
        e.label = kPositions[p].label;
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace pelox::output
