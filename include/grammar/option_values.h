// The value keywords of the procedure's options: each keyword with its other
// spellings and the code or flag bit it stores.
#pragma once

#include <array>

#include "grammar/grammar_types.h"

namespace pelox::grammar {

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

inline constexpr KeywordValue kTechniqueValues[] = {
    {"NONE|NON$|NO$", 1},         {"TRUREG|TR$", 2},
    {"NEWRAP|NRA$", 3},           {"NRRIDG|NRR$|NR$|NEWTON$", 4},
    {"LEVMAR|LM$|MARQUARDT$", 8}, {"DBLDOG|DD$", 9},
    {"QUANEW|QN$", 10},           {"CONGRA|CG$", 13},
};

inline constexpr KeywordValue kNlTechniqueValues[] = {
    {"NONE|NON$|NO$", 1}, {"TRUREG|TR$", 2},   {"NEWRAP|NRA$", 3},
    {"NRRIDG|NRR$", 4},   {"OLDRAP$|ONR$", 6}, {"LEVMAR|LM$|MARQUARDT$", 8},
    {"DBLDOG|DD$", 9},    {"QUANEW|QN$", 10},  {"HYQUAN|HQN$", 12},
    {"CONGRA|CG$", 13},   {"NMSIMP|NMS$", 14}, {"NMSIM2$|NM2$", 15},
    {"QUADAS|QAS$", 16},  {"LICOMP|LCP$", 20}, {"VMCWD$", 21},
};

inline constexpr KeywordValue kUpdateValues[] = {
    {"DBFGS", 1}, {"DDFP", 2}, {"BFGS", 6}, {"DFP", 7},
    {"PB", 11},   {"FR", 12},  {"PR", 13},  {"CD", 14},
};

inline constexpr KeywordValue kVardefValues[] = {{"DF"}, {"N"}, {"WEIGHT"}, {"WGT"}, {"WDF"}};

// ROBUST=RESIDUAL(E) and ROBUST alone set 49.0x02, RESIDUAL(F) 49.0x01, the
// two-stage spellings 49.0x04.
inline constexpr KeywordValue kRobustResidualKinds[] = {{"E", 0, F(49, 0x02)},
                                                        {"F", 0, F(49, 0x01)}};
inline constexpr KeywordValue kRobustValues[] = {
    with_alternatives({"RESIDUAL|RESID|DIRECT|RES$", 0, F(49, 0x02)}, kRobustResidualKinds),
    {"UNSTRUCT|SAT|TWOSTAGE|UNS$", 0, F(49, 0x04)},
};

inline constexpr KeywordValue kResidualKinds[] = {
    {"VARSTAND|VARSTD", 1}, {"ASYSTAND|ASYMSTD", 2}, {"NORM", 3}};
inline constexpr KeywordValue kResidualTally[] = {{"TALLY|TALLIES", 0, F(40, 0x01)}};
inline constexpr KeywordValue kInwgtInverse[] = {{"INV|INWGTINV|INWEIGHTINV", 0, F(42, 0x10)}};

inline constexpr KeywordValue kChiCorrectValues[] = {
    {"EQVARCOV|COMPSYM", 0, F(47, 0x02)},
    {"SPHERICITY", 0, F(47, 0x01)},
    {"TYPEH", 0, F(48, 0x80)},
    {"EQCOVMAT", 0, F(48, 0x40)},
    {"UNCORR", 0, F(48, 0x20)},
    {"FIXCOV", 0, F(48, 0x10)},
};
inline constexpr KeywordValue kFitChiCorrectValues[] = {
    {"EQVARCOV|COMPSYM", 0, F(65, 0x10)},
    {"SPHERICITY", 0, F(65, 0x08)},
    {"TYPEH", 0, F(65, 0x04)},
    {"EQCOVMAT", 0, F(65, 0x02)},
    {"UNCORR", 0, F(65, 0x01)},
    {"FIXCOV", 0, F(66, 0x80)},
};

inline constexpr KeywordValue kInformationValues[] = {{"OBS|OBSERVED", 0, F(50, 0x04)},
                                                      {"EXP|EXPECTED", 0, F(50, 0x02)}};
inline constexpr KeywordValue kAsycovValues[] = {{"BIASED", 1}, {"UNBIASED", 2}, {"CORR", 3}};
inline constexpr KeywordValue kMeanPatternValues[] = {
    {"EQMEANVEC", 0, F(48, 0x01)},
    {"ZERO", 0, F(49, 0x40)},
    {"UNIFORM", 0, F(49, 0x20)},
    {"SATURATED", 0, F(49, 0x08)},
};
inline constexpr KeywordValue kCovPatternValues[] = {
    {"COMPSYM|EQVARCOV", 0, F(48, 0x08)},  {"UNCORR|DIAG", 0, F(48, 0x04)},
    {"SPHERICITY|SIGSQI", 0, F(49, 0x80)}, {"EQCOVMAT", 0, F(48, 0x02)},
    {"SATURATED", 0, F(49, 0x10)},
};

inline constexpr KeywordValue kPlotValues[] = {
    {"RESIDUAL|RESIDUALS", 0, F(41, 0x20)},
    {"PATHDIAGRAM", 0, F(52, 0x40)},
    {"CASERESIDUAL|CASERESIDUALS$|CASERESID", 0, F(42, 0x80)},
    {"RESBYLEV|RESIDUALBYLEVERAGE$", 0, F(41, 0x10)},
    {"QQ|QQPLOT$", 0, F(41, 0x08)},
    {"PP|PPPLOT$", 0, F(41, 0x04)},
    with_var_list({"RESBYPRED|RESONFIT|RESIDUALONFIT$|RESIDUALBYPREDICTED$", 0, F(41, 0x02)}, 17),
    {"CRESHIST|CRESIDUALHISTOGRAM$", 0, F(41, 0x01)},
    {"ALL", 0, F(42, 0x40)},
    {"NONE", 0, F(42, 0x20)},
};

// --- fit indices -------------------------------------------------------------------
struct NamedNumber {
    std::string_view names;
    int number;
};

// FITINDEX ON= and OFF= names with their ON flag numbers; OFF adds 100.
inline constexpr NamedNumber kFitIndexNames[] = {
    {"MODELINFO", 1},
    {"ABSOLUTE", 2},
    {"PARSIMONY", 3},
    {"INCREMENTAL", 4},
    {"ALL", 5},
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
    {"ALL", 120},
    {"DEFAULT", 121},
    {"NOBS", 130},
    {"NIOBS", 131},
    {"NPARMS|NPARM", 133},
    {"LOGLIKE", 135},
    {"CHISQ", 136},
    {"DF", 137},
    {"PROBCHI", 138},
    {"CN|CRITICAL_N", 142},
    {"RMSR|RMR", 143},
    {"SRMSR|SRMR", 144},
    {"GFI", 145},
    {"AGFI", 146},
    {"PGFI", 147},
    {"RMSEA", 148},
    {"LL_RMSEA|RMSEA_LL", 149},
    {"UL_RMSEA|RMSEA_UL", 150},
    {"PROBCLFIT", 151},
    {"ECVI", 152},
    {"LL_ECVI|ECVI_LL", 153},
    {"UL_ECVI|ECVI_UL", 154},
    {"AIC", 155},
    {"CAIC", 156},
    {"SBC", 157},
    {"BENTLERCFI|CFI", 159},
};

// Value keywords setting flag number + offset, with the number as their code.
template <size_t N>
constexpr std::array<KeywordValue, N> numbered_flags(const NamedNumber (&src)[N], int offset) {
    std::array<KeywordValue, N> out{};
    for (size_t i = 0; i < N; ++i) {
        out[i].names = src[i].names;
        out[i].code = src[i].number;
        out[i].flag = flag_number(src[i].number + offset);
    }
    return out;
}
inline constexpr auto kFitOnValues = numbered_flags(kFitIndexNames, 0);
inline constexpr auto kFitOffValues = numbered_flags(kFitIndexNames, 100);
inline constexpr auto kDiagramFitValues = numbered_flags(kDiagramFitNames, 0);
inline constexpr KeywordValue kFitOnOnly[] = {{"ONLY", 0, F(66, 0x40)}};

// --- path diagrams ---------------------------------------------------------------
inline constexpr KeywordValue kDiagramValues[] = {
    {"INITIAL|INIT$", 0, F(50, 0x80)},
    {"UNSTANDARD|UNSTAND$", 0, F(50, 0x40)},
    {"STANDARD|STAND$", 0, F(50, 0x20)},
    {"ALL", 0, F(49, 0x01)},
};
inline constexpr KeywordValue kArrangeValues[] = {
    {"FLOW", 2}, {"GROUPEDFLOW", 3}, {"GRIP", 4}, {"AUTOMATIC", 9}};
inline constexpr KeywordValue kDiagramMeanValues[] = {{"PATH", 0, F(49, 0x20)},
                                                      {"LABEL", 0, F(49, 0x10)}};
inline constexpr KeywordValue kDiagramVarianceValues[] = {{"PATH", 0, F(49, 0x08)},
                                                          {"LABEL", 0, F(49, 0x04)}};
inline constexpr KeywordValue kStructuralOnly[] = {{"ONLY", 0, F(50, 0x02)}};
inline constexpr KeywordValue kOnOffValues[] = {{"ON"}, {"OFF", 0, F(42, 0x40)}};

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
    with_numbers({"ORTHOMAX|ORMAX$", 30}, 0, 1, 3),
    with_numbers({"OBLIMIN|OBMIN$", 31}, 0, 1, 3),
    with_numbers({"ORTHCF|ORCF$", 32}, 2, 2, 3),
    with_numbers({"OBLICF|OBCF$", 33}, 2, 2, 3),
    with_numbers({"ORTHGENCF|ORGENCF$", 34}, 4, 4, 3),
    with_numbers({"OBLIGENCF|OBGENCF$", 35}, 4, 4, 3),
    {"PRINCIPAL|PC", 40},
};
inline constexpr KeywordValue kNormValues[] = {{"NONE", 0}, {"KAISER", 1}};
inline constexpr KeywordValue kForChiValues[] = {{"F", 1}, {"CHI", 2}};

}  // namespace pelox::grammar
