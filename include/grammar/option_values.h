// The value keywords of the procedure's options: each keyword with its other
// spellings and the code or flag bit it stores.
#pragma once

#include <array>

#include "grammar/grammar_types.h"
#include "grammar/value_blocks.h"
#include "proc_options.h"

namespace pelox::grammar {

// A flag where proc_options.h or value_blocks.h names it: the tables write
// every place by name, so the readers and the grammar cannot drift apart.
constexpr FlagBit F(OptFlag f) { return F(f.byte, f.bit); }

// --- estimation and optimization ----------------------------------------------
inline constexpr KeywordValue kMethodValues[] = {
    {"NONE|NON$|NO$", 1},
    {"ULS|LS$|U$", 2},
    {"GLS|G$", 3},
    {"ML|MAX$|M", 4},
    {"LSGLS|LSG$", 5},
    {"LSML|LSMAX$|LSM$", 6},
    {"DWLS|D$", 8},
    {"LSDWLS|LSD$", 10},
    {"FIML", 11},
    {"LSFIML|LSF$", 12},
    {"WLS|W$|ADF", 13},
    {"LSWLS|LSW$|LSADF", 14},
    {"MXLIRLS$|IRLSMXL$", 15},
};

// Each method named both here and in kNlTechniqueValues has the same code in the two tables, for
// instance QUANEW 10, so a new row needs a code that agrees with the other table. The gaps at 6
// and 12 are methods that only the other table offers. NEWTON selects NRRIDG, code 4, and not
// NEWRAP, code 3.
inline constexpr KeywordValue kTechniqueValues[] = {
    {"NONE|NON$|NO$", 1},         {"TRUREG|TR$", 2},
    {"NEWRAP|NRA$", 3},           {"NRRIDG|NRR$|NR$|NEWTON$", 4},
    {"LEVMAR|LM$|MARQUARDT$", 8}, {"DBLDOG|DD$", 9},
    {"QUANEW|QN$", 10},           {"CONGRA|CG$", 13},
};

// The longer technique list. NRRIDG lacks the spellings NR and NEWTON here, though its code 4 is
// the same as in kTechniqueValues.
inline constexpr KeywordValue kNlTechniqueValues[] = {
    {"NONE|NON$|NO$", 1}, {"TRUREG|TR$", 2},   {"NEWRAP|NRA$", 3},
    {"NRRIDG|NRR$", 4},   {"OLDRAP$|ONR$", 6}, {"LEVMAR|LM$|MARQUARDT$", 8},
    {"DBLDOG|DD$", 9},    {"QUANEW|QN$", 10},  {"HYQUAN|HQN$", 12},
    {"CONGRA|CG$", 13},   {"NMSIMP|NMS$", 14}, {"NMSIM2$|NM2$", 15},
    {"QUADAS|QAS$", 16},  {"LICOMP|LCP$", 20}, {"VMCWD$", 21},
};

// The codes run 1 and 2, 6 and 7, then 11 to 14, so a code is not a row index and the rows cannot
// be renumbered by position.
inline constexpr KeywordValue kUpdateValues[] = {
    {"DBFGS", 1}, {"DDFP", 2}, {"BFGS", 6}, {"DFP", 7},
    {"PB", 11},   {"FR", 12},  {"PR", 13},  {"CD", 14},
};

// No row gives a code or a flag, so these rows differ only in their spelling. WGT is a row of its
// own and not another spelling of WEIGHT.
inline constexpr KeywordValue kVardefValues[] = {{"DF"}, {"N"}, {"WEIGHT"}, {"WGT"}, {"WDF"}};

// ROBUST=RESIDUAL(E) and ROBUST alone set the E kind, RESIDUAL(F) the F
// kind, the two-stage spellings the two-stage kind.
inline constexpr KeywordValue kRobustResidualKinds[] = {{"E", 0, F(procopt::kRobustResidualE)},
                                                        {"F", 0, F(procopt::kRobustResidualF)}};
// The E bit stands both in the RESIDUAL row and in its alternatives. claim_option claims both for
// the same option, so places_distinct does not take the repeat for a clash.
inline constexpr KeywordValue kRobustValues[] = {
    with_alternatives({"RESIDUAL|RESID|DIRECT|RES$", 0, F(procopt::kRobustResidualE)},
                      kRobustResidualKinds),
    {"UNSTRUCT|SAT|TWOSTAGE|UNS$", 0, F(procopt::kRobustTwoStage)},
};

// The kinds are codes, so a value slot holds one of them at a time.
inline constexpr KeywordValue kResidualKinds[] = {
    {"VARSTAND|VARSTD", 1}, {"ASYSTAND|ASYMSTD", 2}, {"NORM", 3}};
// TALLY sets a flag bit and has code 0, which no row of kResidualKinds uses, so it cannot be
// mistaken for a kind.
inline constexpr KeywordValue kResidualTally[] = {{"TALLY|TALLIES", 0, F(procopt::kResidualTally)}};
// INV in parentheses and the INWGTINV option share one bit. paren_owner looks for a flag option
// with the same byte and mask and names it the owner, which is why the shared bit passes the table
// check. Both places must keep the same bit to remain one switch.
inline constexpr KeywordValue kInwgtInverse[] = {
    {"INV|INWGTINV|INWEIGHTINV", 0, F(procopt::kInWgtInv)}};

// Each correction has its own named flag and code 0, so a reader has to test the flags; the code
// does not tell the rows apart.
inline constexpr KeywordValue kChiCorrectValues[] = {
    {"EQVARCOV|COMPSYM", 0, F(procopt::kChiCorrEqVarCov)},
    {"SPHERICITY", 0, F(procopt::kChiCorrSphericity)},
    {"TYPEH", 0, F(procopt::kChiCorrTypeH)},
    {"EQCOVMAT", 0, F(procopt::kChiCorrEqCovMat)},
    {"UNCORR", 0, F(procopt::kChiCorrUncorr)},
    {"FIXCOV", 0, F(procopt::kChiCorrFixCov)},
};
// The keywords match those of kChiCorrectValues but set a separate family of flags. A keyword
// added to one table does not appear in the other by itself.
inline constexpr KeywordValue kFitChiCorrectValues[] = {
    {"EQVARCOV|COMPSYM", 0, F(procopt::kFitChiCorrCompSym)},
    {"SPHERICITY", 0, F(procopt::kFitChiCorrSphericity)},
    {"TYPEH", 0, F(procopt::kFitChiCorrTypeH)},
    {"EQCOVMAT", 0, F(procopt::kFitChiCorrEqCovMat)},
    {"UNCORR", 0, F(procopt::kFitChiCorrUncorr)},
    {"FIXCOV", 0, F(procopt::kFitChiCorrFixCov)},
};

inline constexpr KeywordValue kInformationValues[] = {
    {"OBS|OBSERVED", 0, F(procopt::kInformationObserved)},
    {"EXP|EXPECTED", 0, F(procopt::kInformationExpected)}};
inline constexpr KeywordValue kAsycovValues[] = {{"BIASED", 1}, {"UNBIASED", 2}, {"CORR", 3}};
// SATURATED occurs here and in kCovPatternValues with different flags, so the mean pattern and the
// covariance pattern are recorded separately.
inline constexpr KeywordValue kMeanPatternValues[] = {
    {"EQMEANVEC", 0, F(procopt::kMeanPatEqMeanVec)},
    {"ZERO", 0, F(procopt::kMeanPatZero)},
    {"UNIFORM", 0, F(procopt::kMeanPatUniform)},
    {"SATURATED", 0, F(procopt::kMeanPatSaturated)},
};
// DIAG and SIGSQI are accepted here but not in the two chi-square correction tables, which know
// only UNCORR and SPHERICITY.
inline constexpr KeywordValue kCovPatternValues[] = {
    {"COMPSYM|EQVARCOV", 0, F(procopt::kCovPatCompSym)},
    {"UNCORR|DIAG", 0, F(procopt::kCovPatUncorr)},
    {"SPHERICITY|SIGSQI", 0, F(procopt::kCovPatSphericity)},
    {"EQCOVMAT", 0, F(procopt::kCovPatEqCovMat)},
    {"SATURATED", 0, F(procopt::kCovPatSaturated)},
};

// ALL and NONE have flags of their own and do not set those of the single plots, so a reader must
// look at them besides the plot's own flag. RESBYPRED also fills a list slot, which claim_option
// checks like any other slot: it must lie inside the statement's block and belong to no other
// option.
inline constexpr KeywordValue kPlotValues[] = {
    {"RESIDUAL|RESIDUALS", 0, F(procopt::kPlotResidual)},
    {"PATHDIAGRAM", 0, F(procopt::kPlotPathDiagram)},
    {"CASERESIDUAL|CASERESIDUALS$|CASERESID", 0, F(procopt::kPlotCaseResidual)},
    {"RESBYLEV|RESIDUALBYLEVERAGE$", 0, F(procopt::kPlotResByLev)},
    {"QQ|QQPLOT$", 0, F(procopt::kPlotQq)},
    {"PP|PPPLOT$", 0, F(procopt::kPlotPp)},
    with_var_list(
        {"RESBYPRED|RESONFIT|RESIDUALONFIT$|RESIDUALBYPREDICTED$", 0, F(procopt::kPlotResByPred)},
        procopt::kSlotResByPredVars),
    {"CRESHIST|CRESIDUALHISTOGRAM$", 0, F(procopt::kPlotCresHist)},
    {"ALL", 0, F(procopt::kPlotsAll)},
    {"NONE", 0, F(procopt::kPlotsNone)},
};

// --- fit indices -------------------------------------------------------------------
struct NamedNumber {
    // Spellings separated by bars, in the form KeywordValue takes, since numbered_flags copies the
    // text unchanged.
    std::string_view names;
    // The number before any offset is added.
    int number;
};

// FITINDEX ON= and OFF= names with their ON flag numbers: the block words,
// then kFitFirstSlotWord + the slot of the statistic; OFF adds kFitOffOffset.
inline constexpr NamedNumber kFitIndexNames[] = {
    {"MODELINFO", procopt::kFitWordModelInfo},
    {"ABSOLUTE", procopt::kFitWordModelInfo + 1},
    {"PARSIMONY", procopt::kFitWordModelInfo + 2},
    {"INCREMENTAL", procopt::kFitWordModelInfo + 3},
    {"ALL", procopt::kFitWordAll},
    {"NOBS", 10},
    {"NIOBS", 11},
    {"NVAR", 12},
    {"NMOMENTS", 13},
    {"NPARMS|NPARM", 14},
    {"NACTCON", 15},
    {"SATSTATUS", 16},
    {"SATFUNC", 17},
    {"SATLOGLIKE", 18},
    {"BASESTATUS", 19},
    {"BASEFUNC", 20},
    {"BASELOGLIKE", 21},
    {"BASECHISQ", 22},
    {"BASEDF", 23},
    {"BASEPROBCHI", 24},
    {"FUNCVAL", 25},
    {"LOGLIKE", 26},
    {"CHISQ", 27},
    {"DF", 28},
    {"PROBCHI", 29},
    {"CONTRIBUTION|CONTCHI", 30},
    {"CONTLIKE", 31},
    {"ELLIPTIC", 32},
    {"PROBELLIPTIC", 33},
    {"ZTEST", 35},
    {"CN|CRITICAL_N", 36},
    {"RMSR|RMR", 37},
    {"SRMSR|SRMR", 38},
    {"GFI", 39},
    {"AGFI", 40},
    {"PGFI", 41},
    {"RMSEA", 42},
    {"LL_RMSEA|RMSEA_LL", 43},
    {"UL_RMSEA|RMSEA_UL", 44},
    {"PROBCLFIT", 45},
    {"ECVI", 46},
    {"LL_ECVI|ECVI_LL", 47},
    {"UL_ECVI|ECVI_UL", 48},
    {"AIC", 49},
    {"CAIC", 50},
    {"SBC", 51},
    {"CENTRALITY", 52},
    {"BENTLERCFI|CFI", 53},
    {"BENTLERNFI", 54},
    {"BENTLERNNFI", 55},
    {"BOLLENNFI", 56},
    {"BOLLENNNFI", 57},
    {"PNFI", 58},
};

// PATHDIAGRAM FITINDEX= names and their flag numbers.
inline constexpr NamedNumber kDiagramFitNames[] = {
    {"ALL", DIAGFIT_ALL},
    {"DEFAULT", DIAGFIT_DEFAULT},
    {"NOBS", DIAGFIT_NOBS},
    {"NIOBS", DIAGFIT_NIOBS},
    {"NPARMS|NPARM", DIAGFIT_NPARM},
    {"LOGLIKE", DIAGFIT_LOGLIKE},
    {"CHISQ", DIAGFIT_CHISQ},
    {"DF", DIAGFIT_DF},
    {"PROBCHI", DIAGFIT_PROBCHI},
    {"CN|CRITICAL_N", DIAGFIT_CN},
    {"RMSR|RMR", DIAGFIT_RMSR},
    {"SRMSR|SRMR", DIAGFIT_SRMR},
    {"GFI", DIAGFIT_GFI},
    {"AGFI", DIAGFIT_AGFI},
    {"PGFI", DIAGFIT_PGFI},
    {"RMSEA", DIAGFIT_RMSEA},
    {"LL_RMSEA|RMSEA_LL", DIAGFIT_RMSEA_LL},
    {"UL_RMSEA|RMSEA_UL", DIAGFIT_RMSEA_UL},
    {"PROBCLFIT", DIAGFIT_PROBCLFIT},
    {"ECVI", DIAGFIT_ECVI},
    {"LL_ECVI|ECVI_LL", DIAGFIT_ECVI_LL},
    {"UL_ECVI|ECVI_UL", DIAGFIT_ECVI_UL},
    {"AIC", DIAGFIT_AIC},
    {"CAIC", DIAGFIT_CAIC},
    {"SBC", DIAGFIT_SBC},
    {"BENTLERCFI|CFI", DIAGFIT_BENTLERCFI},
};

// Value keywords setting flag number + offset, with the number as their code.
template <size_t N>
constexpr std::array<KeywordValue, N> numbered_flags(const NamedNumber (&src)[N], int offset) {
    // Members that the loop does not set, such as list_slot and alternatives, keep their initial
    // values.
    std::array<KeywordValue, N> out{};
    for (size_t i = 0; i < N; ++i) {
        out[i].names = src[i].names;
        // The code leaves out the offset, so a name has the same code in the ON and OFF tables:
        // CHISQ is 27 in both.
        out[i].code = src[i].number;
        // Only the flag moves with the offset: CHISQ sets flag number 27 for ON and 27 +
        // kFitOffOffset for OFF. If the offset made flags of two options in one statement
        // coincide, the static_assert in statement_table.h would stop the build.
        out[i].flag = flag_number(src[i].number + offset);
    }
    return out;
}
// The statistics' numbers run from 10 to 58, with no name for 34.
inline constexpr auto kFitOnValues = numbered_flags(kFitIndexNames, 0);
// Built from the same names as kFitOnValues, so a statistic added to kFitIndexNames can be
// switched both on and off.
inline constexpr auto kFitOffValues = numbered_flags(kFitIndexNames, procopt::kFitOffOffset);
// The offset is 0 because the DIAGFIT codes already are flag numbers. They differ from the
// FITINDEX numbers, CHISQ being 136 here and 27 there, so the two tables are not interchangeable.
inline constexpr auto kDiagramFitValues = numbered_flags(kDiagramFitNames, 0);
// ONLY is not in kFitIndexNames, so it has no statistic number and no OFF counterpart.
inline constexpr KeywordValue kFitOnOnly[] = {{"ONLY", 0, F(procopt::kFitOnly)}};

// --- path diagrams ---------------------------------------------------------------
inline constexpr KeywordValue kDiagramValues[] = {
    {"INITIAL|INIT$", 0, F(diagramblock::kInitial)},
    {"UNSTANDARD|UNSTAND$", 0, F(diagramblock::kUnstandardized)},
    {"STANDARD|STAND$", 0, F(diagramblock::kStandardized)},
    {"ALL", 0, F(diagramblock::kAll)},
};
// The codes start at 2 and jump from 4 to 9, so they cannot be used as row positions.
inline constexpr KeywordValue kArrangeValues[] = {
    {"FLOW", 2}, {"GROUPEDFLOW", 3}, {"GRIP", 4}, {"AUTOMATIC", 9}};
// PATH and LABEL are also the keywords for variances, but with other bits of byte 49. For means,
// PATH is 0x20, which flag_index turns into (49 - 40) * 8 + 5 = 77, and LABEL is 0x10, giving 76.
inline constexpr KeywordValue kDiagramMeanValues[] = {
    {"PATH", 0, F(diagramblock::kMeansAsPaths)}, {"LABEL", 0, F(diagramblock::kMeansAsLabels)}};
// Here PATH is 0x08 and LABEL 0x04, giving indexes 75 and 74, clear of the two used for means.
inline constexpr KeywordValue kDiagramVarianceValues[] = {
    {"PATH", 0, F(diagramblock::kVariancesAsPaths)},
    {"LABEL", 0, F(diagramblock::kVariancesAsLabels)}};
// This bit, 0x02 of byte 50, is separate from kStructural, 0x04 of the same byte.
inline constexpr KeywordValue kStructuralOnly[] = {{"ONLY", 0, F(diagramblock::kStructuralOnly)}};
// ON sets no flag of its own. What distinguishes it from an option that was not written is
// kKeepAspectRatioGiven, not kKeepAspectRatioOff.
inline constexpr KeywordValue kOnOffValues[] = {{"ON"},
                                                {"OFF", 0, F(diagramblock::kKeepAspectRatioOff)}};

// --- FACTOR, PROFILE -----------------------------------------------------------------
inline constexpr KeywordValue kRotationValues[] = {
    {"QUARTIMAX|QMAX$|Q$", 1},
    {"VARIMAX|V$", 2},
    {"BIQUARTIMAX|BIQMAX$", 3},
    {"EQUAMAX|E", 4},
    {"PARSIMAX|PA$", 5},
    {"FACTORPARSIMAX|FPA$", 6},
    {"NONE|N", 10},
    {"QUARTIMIN|QMIN$", 20},
    {"BIQUARTIMIN|BIQMIN$", 21},
    {"COVARIMIN|CVMIN$", 22},
    {"OBQUARTIMAX|OQMAX$", 23},
    {"OBVARIMAX|OV", 24},
    {"OBBIQUARTIMAX|OBIQMAX$", 25},
    {"OBEQUAMAX|OE$", 26},
    {"OBPARSIMAX|OPA$", 27},
    {"OBFACTORPARSIMAX|OFPA$", 28},
    with_numbers({"ORTHOMAX|ORMAX$", 30}, 0, 1, factorblock::kRotationNumbers),
    with_numbers({"OBLIMIN|OBMIN$", 31}, 0, 1, factorblock::kRotationNumbers),
    with_numbers({"ORTHCF|ORCF$", 32}, 2, 2, factorblock::kRotationNumbers),
    with_numbers({"OBLICF|OBCF$", 33}, 2, 2, factorblock::kRotationNumbers),
    with_numbers({"ORTHGENCF|ORGENCF$", 34}, 4, 4, factorblock::kRotationNumbers),
    with_numbers({"OBLIGENCF|OBGENCF$", 35}, 4, 4, factorblock::kRotationNumbers),
    {"PRINCIPAL|PC", 40},
};
// NONE stores 0 here, while the rotation NONE stores 10. A reader needs the slot's given mark to
// tell a written NONE from a slot left at zero.
inline constexpr KeywordValue kNormValues[] = {{"NONE", 0}, {"KAISER", 1}};
// Both codes are nonzero, so 0 never stands for a written choice.
inline constexpr KeywordValue kForChiValues[] = {{"F", 1}, {"CHI", 2}};

}  // namespace pelox::grammar
