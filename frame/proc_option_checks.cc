// PROC options: defaults, conflicts, method, robust estimation, print levels
// and plot requests.
#include "frame/proc_option_checks.h"

#include <cmath>
#include <cstring>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "core/statements/statement_scope.h"
#include "grouprec.h"
#include "host/message_numbers.h"
#include "proc_options.h"

using pelox::core::find_statement_in_scope;
using pelox::core::host_emit_message;
using pelox::core::host_stop_step;
using pelox::core::kModelGroupBoundaries;

namespace pelox::frame {

using namespace procopt;

namespace {

// Works the parsed PROC options into a consistent set, in place: the steps read and write the
// options record at ps->options, and ps itself receives the estimation method and the BY
// information. Later steps build on flags that earlier ones changed; a mean pattern, for example,
// clears the correlation request before the method step chooses between correlations and
// covariances. Conflicts are settled by a message and a changed flag, except that two kinds of
// robust estimation, or robust estimation of correlations, stop the step. Defaults write only the
// number of a slot, not its given mark, so a typed value can still be told from a default.
constexpr double kTiny = 2.2250738585072014e-308;
constexpr double kDefaultSingular = 1.053671212772351e-08;
constexpr double kDefaultStart = 0.5;

OPTSLOT& slot(STMTNODE* n, int k) { return n->values[k]; }
bool given(STMTNODE* n, int k) { return n->values != nullptr && n->values[k].given != 0; }
double& num(STMTNODE* n, int k) { return n->values[k].value.number; }
void set_default(STMTNODE* n, int k, double v) {
    if (!given(n, k)) num(n, k) = v;
}
// A slot whose value must be above `floor` to count; otherwise it takes v.
void default_unless_above(STMTNODE* n, int k, double floor, double v) {
    // isgreater is false for a NaN, so a NaN takes the default just as a value at or below the
    // floor does. With a floor of 0, a given 0 or -1 is replaced and 0.001 stays.
    if (!given(n, k) || !std::isgreater(num(n, k), floor)) num(n, k) = v;
}
// The default v is already the halved value and is stored as it is; only a given number is
// divided. The given mark stays set, so a second pass would halve the number again.
void halve_or_default(STMTNODE* n, int k, double v) { num(n, k) = given(n, k) ? num(n, k) / 2 : v; }

bool is_fiml(int m) { return m == METHOD_FIML || m == METHOD_LSFIML; }

// kPlotsAll is itself in the list, so asking for all plots counts as a request in the test for
// any, and it is cleared together with the others.
constexpr OptFlag kPlotRequests[] = {kPlotsAll,     kPlotResidual,  kPlotCaseResidual,
                                     kPlotResByLev, kPlotQq,        kPlotPp,
                                     kPlotCresHist, kPlotResByPred, kPlotPathDiagram};

}  // namespace

void check_point(PROCSTATE* ps) {
    // A return code of 999 or less lets the step go on; 1000 is the first that stops it.
    if (ps->rc > 999) host_stop_step(ps->rc, 0);
}

bool has_mean_pattern(const STMTNODE* p) {
    return opt_on(p, kMeanPatEqMeanVec) || opt_on(p, kMeanPatZero) || opt_on(p, kMeanPatUniform) ||
           opt_on(p, kMeanPatSaturated);
}

bool has_cov_pattern(const STMTNODE* p) {
    return opt_on(p, kCovPatCompSym) || opt_on(p, kCovPatUncorr) || opt_on(p, kCovPatSphericity) ||
           opt_on(p, kCovPatEqCovMat) || opt_on(p, kCovPatSaturated);
}

void apply_pattern_and_fitindex_options(PROCSTATE* ps) {
    STMTNODE* p = ps->options;
    const bool h = has_mean_pattern(p);
    if (h && opt_on(p, kCorrelation)) {
        host_emit_message(msg::kCatalogue, msg::kMeanPatternCorrelation);
        opt_set(p, kCorrelation, false);
    }
    opt_set(p, kMeanStructure, h || opt_on(p, kMeanStr));
    stmt_byte(p, kGroupByteInherited) = 0;  // the PROC node is the default group's

    // The last FITINDEX statement counts; its NOADJDF sets the PROC's.
    STMTNODE* fit = nullptr;
    // The walk does not stop at the first match, so each later FITINDEX replaces the one before.
    // It can only turn kNoAdjDf on: a last statement without NOADJDF leaves the PROC's own setting
    // alone.
    for (STMTNODE* n = p->next; n != nullptr; n = n->next) {
        if (std::memcmp(n->keyword, "FITINDEX", 8) == 0) fit = n;
    }
    if (fit != nullptr && opt_on(fit, kFitNoAdjDf)) opt_set(p, kNoAdjDf, true);
}

void apply_option_defaults(PROCSTATE* ps) {
    STMTNODE* p = ps->options;
    const double missing = missing_value();
    set_default(p, kSlotNobs, missing);
    set_default(p, kSlotEdf, missing);
    set_default(p, kSlotRdf, 0);
    set_default(p, kSlotResidualKind, 0);
    // A ridge request without a number is stored as missing and no request as 0, which keeps the
    // two cases apart.
    set_default(p, kSlotRidge, opt_on(p, kRidge) ? missing : 0.0);
    set_default(p, kSlotWridge, 0);
    set_default(p, kSlotDemphas, missing);
    for (int k : {kSlotMaxMissPat, kSlotPropMissPat, kSlotTMissPat, kSlotAlphaOut, kSlotAlphaLev,
                  kSlotMaxOutlier, kSlotMaxLeverage}) {
        set_default(p, k, missing);
    }
    set_default(p, kSlotAsycov, 0);
    set_default(p, kSlotAnalytic, 0);
    default_unless_above(p, kSlotSlmw, kTiny, 0.05);
    default_unless_above(p, kSlotSingular, 0.0, kDefaultSingular);
    // Three outcomes: not given is missing, given but not above kTiny (a NaN included) is 0, and a
    // larger number is kept.
    if (!given(p, kSlotWpenalty))
        num(p, kSlotWpenalty) = missing;
    else if (!std::isgreater(num(p, kSlotWpenalty), kTiny))
        num(p, kSlotWpenalty) = 0;
    // A given 0.1 becomes 0.05 for one tail; without one, 0.025 is half of 0.05. Because of the
    // halving, this function must run just once for an options record.
    halve_or_default(p, kSlotAlpha, 0.025);
    halve_or_default(p, kSlotAlphaRms, 0.05);
    set_default(p, kSlotCloseFit, 0.05);
    set_default(p, kSlotChiCorrect, 0);
    halve_or_default(p, kSlotAlphaEcv, 0.05);
    set_default(p, kSlotDfReduce, 0);
    // A typed zero is replaced with a message, an absent value silently, so the slot does not
    // leave here as 0.
    if (!given(p, kSlotStart)) {
        num(p, kSlotStart) = kDefaultStart;
    } else if (num(p, kSlotStart) == 0.0) {
        host_emit_message(msg::kCatalogue, msg::kStartZero, kDefaultStart);
        num(p, kSlotStart) = kDefaultStart;
    }
    ps->by_count = slot(p, kSlotBy).value.count;
    ps->by_info = slot(p, kSlotBy).extra;
}

void settle_method_and_analysis(PROCSTATE* ps) {
    STMTNODE* p = ps->options;
    // -1 stands for no METHOD given. It must survive until the robust options are looked at,
    // because they accept a missing method but reject some given ones.
    int method = given(p, kSlotMethod) ? static_cast<int>(num(p, kSlotMethod)) : -1;
    opt_set(p, kTwoStageMethod, is_two_stage_method(method));

    // These methods force covariances and a mean structure, so contrary options are switched off
    // with a message and the step continues.
    if (is_fiml(method)) {
        if (opt_on(p, kCorrelation)) {
            host_emit_message(msg::kCatalogue, msg::kFimlCorrelation);
            opt_set(p, kCorrelation, false);
        }
        opt_set(p, kCovariance, true);
        opt_set(p, kMeanStr, true);
        if (opt_on(p, kNoMeanStr)) {
            host_emit_message(msg::kCatalogue, msg::kFimlNoMeanStr);
            opt_set(p, kNoMeanStr, false);
        }
    } else if (opt_on(p, kCorrelation)) {
        if (opt_on(p, kCovariance)) {
            host_emit_message(msg::kCatalogue, msg::kCorrAndCov);
            opt_set(p, kCovariance, false);
        }
    } else {
        // Neither matrix was asked for, or only covariances were; either way the covariance flag
        // ends up on.
        opt_set(p, kCovariance, true);
    }

    opt_set(p, kRobustMl, false);
    const uint8_t robust = robust_bits(p);
    if (robust != 0) {
        // Clearing the lowest set bit leaves something only if two or more were set: 6 & 5 is 4,
        // while 4 & 3 is 0.
        if ((robust & (robust - 1)) != 0) {  // more than one kind
            host_emit_message(msg::kCatalogue, msg::kTwoRobustKinds);
            raise_rc(ps, RC_SPECIFICATION);
            host_stop_step(ps->rc, 0);
        }
        if (opt_on(p, kCorrelation)) {
            host_emit_message(msg::kCatalogue, msg::kRobustCorrelation);
            raise_rc(ps, RC_SPECIFICATION);
            host_stop_step(ps->rc, 0);
        }
        // kRobustMl is set only for ML, given or assumed. METHOD_MXLIRLS keeps its robust bits and
        // also becomes METHOD_ML, but without that flag.
        if (method == -1 || method == METHOD_ML) {
            opt_set(p, kRobustMl, true);
            method = METHOD_ML;
        } else if (method == METHOD_MXLIRLS) {
            method = METHOD_ML;
        } else {
            // Another method wins over the robust request: the robust bits are dropped, and the
            // early return leaves the mean-structure options as they were.
            set_robust_bits(p, 0);
            host_emit_message(msg::kCatalogue, msg::kRobustMethod);
            ps->method = method;
            return;
        }
        opt_set(p, kMeanStr, true);
        if (opt_on(p, kNoMeanStr)) {
            host_emit_message(msg::kCatalogue, msg::kRobustNoMeanStr);
            opt_set(p, kNoMeanStr, false);
        }
    } else if (method == -1 || method == METHOD_MXLIRLS) {
        method = METHOD_ML;
    }
    ps->method = method;
}

void settle_print_levels(PROCSTATE* ps) {
    STMTNODE* p = ps->options;
    opt_set(p, kDefaultPrinting, false);
    if (opt_on(p, kPall)) {
        // The strongest request wins and clears the weaker ones, in the order PALL, PRINT, PSHORT,
        // PSUMMARY, NOPRINT. Afterwards exactly one of these five or kDefaultPrinting is on, which
        // the branches below rely on.
        for (OptFlag f : {kPrint, kPshort, kPsummary, kNoPrint}) opt_set(p, f, false);
    } else if (opt_on(p, kPrint)) {
        for (OptFlag f : {kPshort, kPsummary, kNoPrint}) opt_set(p, f, false);
    } else if (opt_on(p, kPshort)) {
        for (OptFlag f : {kPsummary, kNoPrint}) opt_set(p, f, false);
    } else if (opt_on(p, kPsummary)) {
        opt_set(p, kNoPrint, false);
    } else if (!opt_on(p, kNoPrint)) {
        opt_set(p, kDefaultPrinting, true);
    }
    // Must come before the kNoPrint branch, which clears kStdErr again.
    opt_set(p, kStdErr, !opt_on(p, kNoStdErr));

    const OptFlag base[] = {kPrintLevel65x20, kPrintLevel43x80, kPrintLevel43x10, kPestim,
                            kPrintLevel42,    kPrintLevel65x01, kPinitial,        kSimple};
    auto set_all = [&](std::initializer_list<OptFlag> fs, bool on) {
        for (OptFlag f : fs) opt_set(p, f, on);
    };
    auto set_base = [&](bool on) {
        for (OptFlag f : base) opt_set(p, f, on);
    };
    if (opt_on(p, kNoPrint)) {
        set_base(false);
        set_all({kStdErr, kResidual, kKurtosis, kPlatCov, kPcorr, kModification, kPweight, kPcoves,
                 kPdeterm, kPrint43x08, kPrint52x04, kPrimat},
                false);
    } else if (opt_on(p, kPall)) {
        set_base(true);
        set_all({kResidual, kKurtosis, kPlatCov, kEffPart, kPcorr, kPweight}, true);
        opt_set(p, kModification, !opt_on(p, kNoMod));
    } else {
        // These levels only add flags, so output asked for by its own option stays on beside them.
        if (opt_on(p, kPrint)) {
            set_base(true);
            set_all({kResidual, kKurtosis, kPlatCov, kEffPart}, true);
        } else if (opt_on(p, kPshort)) {
            set_all({kPrintLevel65x20, kPrintLevel43x80, kPrintLevel43x10, kPestim, kPrintLevel42},
                    true);
        } else if (opt_on(p, kPsummary)) {
            set_all({kPrintLevel65x20, kPrintLevel43x80}, true);
        } else if (opt_on(p, kDefaultPrinting)) {
            set_base(true);
        }
        if (opt_on(p, kNoMod)) opt_set(p, kModification, false);
    }
    // Placed after the levels so that it sees kKurtosis as they left it; under kNoPrint it has
    // been cleared and kSimple stays off.
    if (opt_on(p, kKurtosis)) opt_set(p, kSimple, true);

    // An LMTESTS statement in the PROC scope asks for the LM tests.
    STMTNODE* found = nullptr;
    if (find_statement_in_scope("LMTESTS ", "LMTEST  ", p->next, &found, 3, kModelGroupBoundaries,
                                0)) {
        // Runs last on this flag, so the statement turns it on even after kNoMod or kNoPrint has
        // cleared it.
        opt_set(p, kModification, true);
    }
    if (opt_on(p, kOrderAll)) {
        for (OptFlag f : {kOrderSpec, kOrderModels, kOrderGroups}) opt_set(p, f, true);
    }
}

void settle_plot_requests(PROCSTATE* ps) {
    STMTNODE* p = ps->options;
    STMTNODE* diagram = nullptr;
    if (find_statement_in_scope("PATHDIAG", nullptr, p->next, &diagram, 0, nullptr, 1)) {
        if (opt_on(p, kNoPrint)) {
            host_emit_message(msg::kCatalogue, msg::kPathDiagramNoPrint);
        } else if (!ps->graphics_enabled) {
            host_emit_message(msg::kCatalogue, msg::kPathDiagramNoGraphics);
        }
    }

    bool any = false;
    for (OptFlag f : kPlotRequests) any |= opt_on(p, f);
    bool plots = any;
    // The tests form one chain, and a cancelled request also skips the graphics test below, so at
    // most one of these plot messages appears.
    if (opt_on(p, kPlots) && !opt_on(p, kPlotsNone) && !any) {
        host_emit_message(msg::host::kCatalogue, msg::host::kPlotsNoRequest);
    } else if (opt_on(p, kNoPrint) && any) {
        host_emit_message(msg::host::kCatalogue, msg::host::kPlotsNoPrint);
        plots = false;
    } else if (opt_on(p, kPlotsNone) && any) {
        host_emit_message(msg::host::kCatalogue, msg::host::kPlotsNone);
        plots = false;
    }
    if (plots && !ps->graphics_enabled) {
        host_emit_message(msg::host::kCatalogue, msg::host::kPlotsNoGraphics);
        plots = false;
    }
    if (plots && opt_on(p, kPlotsAll)) {
        for (OptFlag f : kPlotRequests) {
            // kPlotsAll is skipped because it is already on here.
            if (f.byte != kPlotsAll.byte || f.bit != kPlotsAll.bit) opt_set(p, f, true);
        }
    }
    // Clears the single flags as well as kPlotsAll, so a cancelled request leaves no plot flag
    // behind.
    if (!plots) {
        for (OptFlag f : kPlotRequests) opt_set(p, f, false);
    }
}

}  // namespace pelox::frame
