// The small-sample correction (1 - c) of the likelihood-ratio chi-square
// when the model is a classical test of a covariance structure.
#include <cmath>
#include <cstring>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "estimate/fit_indices.h"
#include "host/message_numbers.h"
#include "pelox_codes.h"
#include "proc_options.h"

using pelox::core::host_emit_message;

namespace pelox::estimate {

namespace {

// Keyword flags of one statement, in the order COMPSYM, SPHERICITY, EQCOVMAT,
// UNCORR, FIXCOV, TYPEH.
struct CorrectionKeywords {
    bool compsym = false, sphericity = false, eqcovmat = false, uncorr = false, fixcov = false,
         typeh = false;
    // True for a keyword that keyword_correction later drops as well, so a FITINDEX keyword that
    // does not fit the model still keeps the PROC statement's correction options from being read.
    bool any() const { return compsym || sphericity || eqcovmat || uncorr || fixcov || typeh; }
};

CorrectionKeywords fitindex_keywords(const STMTNODE* n) {
    using namespace procopt;
    CorrectionKeywords k;
    k.compsym = opt_on(n, kFitChiCorrCompSym);
    k.sphericity = opt_on(n, kFitChiCorrSphericity);
    k.typeh = opt_on(n, kFitChiCorrTypeH);
    k.eqcovmat = opt_on(n, kFitChiCorrEqCovMat);
    k.uncorr = opt_on(n, kFitChiCorrUncorr);
    k.fixcov = opt_on(n, kFitChiCorrFixCov);
    return k;
}

// The same flags from the PROC statement's own option numbers; COMPSYM is held there under
// kChiCorrEqVarCov.
CorrectionKeywords proc_keywords(const STMTNODE* n) {
    using namespace procopt;
    CorrectionKeywords k;
    k.compsym = opt_on(n, kChiCorrEqVarCov);
    k.sphericity = opt_on(n, kChiCorrSphericity);
    k.typeh = opt_on(n, kChiCorrTypeH);
    k.eqcovmat = opt_on(n, kChiCorrEqCovMat);
    k.uncorr = opt_on(n, kChiCorrUncorr);
    k.fixcov = opt_on(n, kChiCorrFixCov);
    return k;
}

// False for a null statement, a slot past the statement's values, an option not given, or a
// missing value. In the last case *v has already been overwritten, so use it only after a true
// result.
bool given_number(const STMTNODE* n, int slot, double* v) {
    if (n == nullptr || n->values == nullptr || slot >= n->nvalues || !n->values[slot].given)
        return false;
    *v = n->values[slot].value.number;
    return !is_missing(*v);
}

void emit_named(int number, const char* name) {
    host_emit_message(msg::kCatalogue, number, static_cast<int>(std::strlen(name)), name);
}
// Each text is preceded by its length, 7 and 8 here; change the number together with the text.
void emit_compsym(int number) {
    host_emit_message(msg::kCatalogue, number, 7, "COMPSYM", 8, "EQVARCOV");
}

}  // namespace

// Returns c itself, not 1 - c, and 0 whenever the formula cannot be formed. x divides every
// formula; count and w matter to EQCOVMAT alone.
double compute_chisq_correction(int32_t type, double x, const std::vector<FitGroup>& groups,
                                int32_t count, double w) {
    // Every denominator is checked first: a zero divisor would trap.
    if (groups.empty() || groups[0].p < 1 || !std::isgreater(x, 0.0)) return 0.0;
    // Held as a double so that terms such as 2 / p below are not cut by integer division.
    const double p = groups[0].p;
    // Both formulas divide by p - 1, which is 0 for a single variable.
    if ((type == CHICORR_COMPSYM || type == CHICORR_TYPEH) && p < 2) return 0.0;
    if (type == CHICORR_EQCOVMAT && count < 2) return 0.0;
    double c = 0.0;
    switch (type) {
        case CHICORR_COMPSYM:
            // With p = 2 and x = 100 this is 2 * 9 * 1 / (6 * 1 * 2 * 100) = 18 / 1200 = 0.015.
            c = p * (p + 1) * (p + 1) * (2 * p - 3) / (6 * (p - 1) * (p * p + p - 4) * x);
            break;
        case CHICORR_SPHERICITY:
            c = (2 * p + 1 + 2 / p) / (6 * x);
            break;
        case CHICORR_EQCOVMAT: {
            double sum = 0.0;
            for (int g = 0; g < count && g < static_cast<int>(groups.size()); ++g) {
                // The formula uses one p for all groups, so groups of different size get no
                // correction.
                if (groups[g].p != groups[0].p) return 0.0;
                const double n = groups[g].weight_count, N = groups[g].nobs;
                // Equal to n + (w - 1) * N; with n = 49, N = 50 and w = 0.5 it is 24. The branch
                // for w = 1 returns n untouched by rounding. A small w can make d zero or
                // negative, hence the test that follows.
                const double d = w == 1.0 ? n : n + w * N - N;
                if (!std::isgreater(d, 0.0)) return 0.0;
                sum += 1.0 / d;
            }
            // With p = 2, two groups of d = 50 and x = 100: 13 / 18 * (0.04 - 0.01), about 0.0217.
            c = (2 * p * p + 3 * p - 1) / (6 * (p + 1) * (count - 1)) * (sum - 1.0 / x);
            break;
        }
        case CHICORR_UNCORR:
            c = (2 * p + 5) / (6 * x);
            break;
        case CHICORR_FIXCOV:
            c = (2 * p + 1 - 2 / (p + 1)) / (6 * x);
            break;
        case CHICORR_TYPEH: {
            // The SPHERICITY formula with p - 1 in place of p: p = 3 and x = 100 give q = 2 and c
            // = 6 / 600 = 0.01.
            const double q = p - 1;
            c = (2 * q + 1 + 2 / q) / (6 * x);
            break;
        }
        default:
            return 0.0;
    }
    // A very small x can pass the first test and still overflow the quotient; that too ends as no
    // correction.
    return std::isfinite(c) ? c : 0.0;
}

namespace {

// The correction a type asks for and the count of groups it is formed over.
struct CorrectionChoice {
    int type = CHICORR_NONE;
    int count = 1;
};

// The correction a keyword asks for; one that does not fit the model (more
// than one group or means, or fewer than two variables for COMPSYM and
// TYPEH; EQCOVMAT with means or one group) is noted and dropped.
CorrectionChoice keyword_correction(const CorrectionKeywords& kw, const FitFlags& flags, int k,
                                    int p1) {
    // When several keywords are given, the first of COMPSYM, SPHERICITY, TYPEH, UNCORR, FIXCOV,
    // EQCOVMAT decides, and the others are passed over without a message.
    CorrectionChoice choice;
    if (kw.compsym || kw.sphericity || kw.uncorr || kw.fixcov || kw.typeh) {
        if (k > 1 || flags.means) {
            if (kw.compsym) {
                if (flags.means) emit_compsym(msg::kChicorrCompsymMeans);
                if (k > 1) emit_compsym(msg::kChicorrCompsymGroups);
            } else {
                // Tested in the same order as the choice of type below, so the message names the
                // keyword that would have been used.
                const char* name = kw.sphericity ? "SPHERICITY"
                                   : kw.typeh    ? "TYPEH"
                                   : kw.uncorr   ? "UNCORR"
                                                 : "FIXCOV";
                if (flags.means) emit_named(msg::kChicorrMeans, name);
                if (k > 1) emit_named(msg::kChicorrGroups, name);
            }
        } else if ((kw.compsym || kw.typeh) && p1 < 2) {
            if (kw.compsym)
                emit_compsym(msg::kChicorrCompsymP);
            else
                emit_named(msg::kChicorrTypehP, "TYPEH");
        } else {
            choice.type = kw.compsym      ? CHICORR_COMPSYM
                          : kw.sphericity ? CHICORR_SPHERICITY
                          : kw.typeh      ? CHICORR_TYPEH
                          : kw.uncorr     ? CHICORR_UNCORR
                                          : CHICORR_FIXCOV;
        }
    } else if (kw.eqcovmat) {
        // Means and a single group are tested apart, so a model with both gets both messages.
        if (flags.means) emit_named(msg::kChicorrMeans, "EQCOVMAT");
        if (k == 1) emit_named(msg::kChicorrOneGroup, "EQCOVMAT");
        if (k >= 2 && !flags.means) {
            choice.type = CHICORR_EQCOVMAT;
            choice.count = k;
        }
    }
    return choice;
}

// The correction the COVPATTERN= of an ML fit without means implies, with
// a note.
CorrectionChoice pattern_correction(const STMTNODE* options, int k, int p1) {
    using namespace procopt;
    CorrectionChoice choice;
    choice.count = k;
    if (opt_on(options, kCovPatEqCovMat)) {
        choice.type = CHICORR_EQCOVMAT;
        host_emit_message(msg::kCatalogue, msg::kChicorrAutoEqcovmat);
    } else if (opt_on(options, kCovPatCompSym)) {
        // A single variable gets a message of its own; with several groups the pattern is passed
        // over silently.
        if (k == 1 && p1 >= 2) {
            choice.type = CHICORR_COMPSYM;
            host_emit_message(msg::kCatalogue, msg::kChicorrAutoCompsym);
        } else if (k == 1) {
            host_emit_message(msg::kCatalogue, msg::kChicorrAutoCompsymP);
        }
    } else if (opt_on(options, kCovPatSphericity)) {
        if (k == 1) {
            choice.type = CHICORR_SPHERICITY;
            host_emit_message(msg::kCatalogue, msg::kChicorrAutoSphericity);
        }
    } else if (opt_on(options, kCovPatUncorr)) {
        if (k == 1) {
            choice.type = CHICORR_UNCORR;
            host_emit_message(msg::kCatalogue, msg::kChicorrAutoUncorr);
        }
    }
    return choice;
}

}  // namespace

// Order of precedence: a number on FITINDEX, a keyword there, a number on PROC, a keyword there,
// then the covariance pattern. PROC is consulted only when FITINDEX gives neither number nor
// keyword.
void choose_chisq_correction(FitInputs& in, const FitFlags& flags, const uint8_t* default_mask,
                             const STMTNODE* options, const STMTNODE* fitindex, bool automatic) {
    in.chi_c = 0.0;
    in.chi_type = CHICORR_NONE;
    if (default_mask[FIT_CHISQ] == FITMASK_HIDDEN) return;
    // Missing means that no number has been given yet; 0 could not serve, since a user may give 0
    // to ask for no correction.
    double c = missing_value();
    CorrectionKeywords kw;
    double v = 0.0;
    if (fitindex != nullptr) {
        kw = fitindex_keywords(fitindex);
        if (given_number(fitindex, procopt::kFitindexSlotChiCorrect, &v)) {
            c = v;
            in.chi_type = CHICORR_GIVEN;
        }
    }
    if (is_missing(c) && !kw.any() && options != nullptr) {
        kw = proc_keywords(options);
        if (given_number(options, procopt::kSlotChiCorrect, &v)) {
            c = v;
            in.chi_type = CHICORR_GIVEN;
        }
    }
    const int k = static_cast<int>(in.groups.size());
    const int p1 = k > 0 ? in.groups[0].p : 0;
    if (is_missing(c)) {
        CorrectionChoice choice;
        // Any keyword, even one that is then dropped, rules out the automatic choice.
        if (kw.compsym || kw.sphericity || kw.uncorr || kw.fixcov || kw.typeh || kw.eqcovmat)
            choice = keyword_correction(kw, flags, k, p1);
        else if (automatic && flags.effective_method == METHOD_ML && !flags.means &&
                 options != nullptr)
            choice = pattern_correction(options, k, p1);
        if (choice.type != CHICORR_NONE) {
            // The weight of 1 makes each EQCOVMAT divisor the group's weight_count.
            c = compute_chisq_correction(choice.type, in.total, in.groups, choice.count, 1.0);
            // The type is recorded even when the computed c came back as 0.
            in.chi_type = choice.type;
        }
    }
    // chi_c is never left missing: without a correction it is 0, and the factor 1 - c is 1.
    in.chi_c = is_missing(c) ? 0.0 : c;
}

}  // namespace pelox::estimate
