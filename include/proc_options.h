// Places of the PROC statement's options in its node: flag bits (byte, bit)
// and value slots, with accessors for what callers ask.  GROUP and MODEL
// statements carry the data options in the same places; their own slots and
// the FITINDEX and REFMODEL statements' places close the list.  The grammar's
// option tables (grammar/option_tables.h) write these places by name, so each
// number is written here once; the other statements' places are in
// grammar/value_blocks.h.
#pragma once

#include <cstdint>

#include "stmtnode.h"

namespace procopt {

// --- value slots ----------------------------------------------------------------
inline constexpr int kSlotBy = 0;  // BY: count and list
inline constexpr int kSlotNobs = 1;
inline constexpr int kSlotVardef = 2;  // 8-character keyword text
inline constexpr int kSlotRdf = 3;
inline constexpr int kSlotEdf = 4;
inline constexpr int kSlotResidualKind = 5;
inline constexpr int kSlotRidge = 6;
inline constexpr int kSlotWridge = 7;
// Work slots the group data pass writes: the variable numbers of the group
// being read (VAR), of its FREQ variable and of its WEIGHT variable.
inline constexpr int kSlotVarNumbers = 8;
inline constexpr int kSlotFreqNumbers = 9;
inline constexpr int kSlotWeightNumbers = 10;
inline constexpr int kSlotWpenalty = 11;
inline constexpr int kSlotMaxMissPat = 12;
inline constexpr int kSlotPropMissPat = 13;
inline constexpr int kSlotTMissPat = 14;
inline constexpr int kSlotAlphaOut = 15;
inline constexpr int kSlotAlphaLev = 16;
inline constexpr int kSlotResByPredVars = 17;
inline constexpr int kSlotMaxOutlier = 18;
inline constexpr int kSlotMaxLeverage = 19;
inline constexpr int kSlotInModel = 21;
inline constexpr int kSlotOutModel = 22;
inline constexpr int kSlotOutEst = 23;
inline constexpr int kSlotInEst = 24;
inline constexpr int kSlotDemphas = 25;
inline constexpr int kSlotData = 26;
inline constexpr int kSlotOutStat = 27;
inline constexpr int kSlotInWgt = 28;
inline constexpr int kSlotOutWgt = 29;
inline constexpr int kSlotOut = 30;  // OUT=: no keyword of the grammar sets it
inline constexpr int kSlotRobIter = 31;
inline constexpr int kSlotRobPhi = 32;
inline constexpr int kSlotOutFit = 33;
inline constexpr int kSlotBaseFit = 34;
inline constexpr int kSlotMethod = 35;
inline constexpr int kSlotTechnique = 36;
inline constexpr int kSlotDfReduce = 37;
inline constexpr int kSlotSingular = 38;
inline constexpr int kSlotAsycov = 39;
inline constexpr int kSlotAlphaRms = 40;
inline constexpr int kSlotAlphaEcv = 41;
inline constexpr int kSlotAnalytic = 42;
inline constexpr int kSlotCloseFit = 43;
inline constexpr int kSlotChiCorrect = 44;
inline constexpr int kSlotBaseFunc = 45;
inline constexpr int kSlotBaseFuncDf = 46;
inline constexpr int kSlotAlpha = 47;
inline constexpr int kSlotStart = 48;
inline constexpr int kSlotRandom = 49;
inline constexpr int kSlotSlmw = 50;
inline constexpr int kSlotInstep = 51;
inline constexpr int kSlotLsPrecision = 52;
inline constexpr int kSlotUtime = 53;
inline constexpr int kSlotMaxIter = 54;
inline constexpr int kSlotMaxIter2 = 55;
inline constexpr int kSlotMaxFunc = 56;
inline constexpr int kSlotGconv = 57;
inline constexpr int kSlotFconv = 58;
inline constexpr int kSlotCovSing = 59;
inline constexpr int kSlotASingular = 60;
inline constexpr int kSlotMSingular = 61;
inline constexpr int kSlotVSingular = 62;
inline constexpr int kSlotUpdate = 64;
inline constexpr int kSlotLineSearch = 65;
inline constexpr int kSlotG4 = 66;
inline constexpr int kSlotXconv = 67;
inline constexpr int kProcSlotCount = 68;

// --- flag bits ----------------------------------------------------------------------
inline constexpr OptFlag kResidualTally{40, 0x01};
inline constexpr OptFlag kResidual{40, 0x02};
inline constexpr OptFlag kPcorr{40, 0x04};
inline constexpr OptFlag kKurtosis{40, 0x08};
inline constexpr OptFlag kPweight{40, 0x10};
inline constexpr OptFlag kRidge{40, 0x20};
inline constexpr OptFlag kBiasKur{40, 0x40};
inline constexpr OptFlag kPlotCresHist{41, 0x01};
inline constexpr OptFlag kPlotResByPred{41, 0x02};
inline constexpr OptFlag kPlotPp{41, 0x04};
inline constexpr OptFlag kPlotQq{41, 0x08};
inline constexpr OptFlag kPlotResByLev{41, 0x10};
inline constexpr OptFlag kPlotResidual{41, 0x20};
inline constexpr OptFlag kPlots{41, 0x40};
inline constexpr OptFlag kSimple{41, 0x80};
inline constexpr OptFlag kPdeterm{42, 0x01};
inline constexpr OptFlag kPrimat{42, 0x02};
inline constexpr OptFlag kPrintLevel42{42, 0x04};
inline constexpr OptFlag kNoMissPat{42, 0x08};
inline constexpr OptFlag kInWgtInv{42, 0x10};
inline constexpr OptFlag kPlotsNone{42, 0x20};
inline constexpr OptFlag kPlotsAll{42, 0x40};
inline constexpr OptFlag kPlotCaseResidual{42, 0x80};
inline constexpr OptFlag kNoStand{43, 0x01};
inline constexpr OptFlag kNoMod{43, 0x02};
inline constexpr OptFlag kModification{43, 0x04};
inline constexpr OptFlag kPrint43x08{43, 0x08};
inline constexpr OptFlag kPrintLevel43x10{43, 0x10};
inline constexpr OptFlag kPlatCov{43, 0x20};
inline constexpr OptFlag kEffPart{43, 0x40};
inline constexpr OptFlag kPrintLevel43x80{43, 0x80};
inline constexpr OptFlag kNoStdErr{44, 0x01};
inline constexpr OptFlag kStdErr{44, 0x02};
inline constexpr OptFlag kPinitial{44, 0x04};
inline constexpr OptFlag kPestim{44, 0x08};
inline constexpr OptFlag kGenPath{44, 0x10};
inline constexpr OptFlag kNoMeanStr{44, 0x20};
inline constexpr OptFlag kMeanStr{44, 0x40};
inline constexpr OptFlag kPshort{45, 0x01};
inline constexpr OptFlag kPrint{45, 0x02};
inline constexpr OptFlag kNoPrint{45, 0x04};
inline constexpr OptFlag kReadAddParm{45, 0x08};
inline constexpr OptFlag kNoParmName{45, 0x10};
inline constexpr OptFlag kParmName{45, 0x20};
inline constexpr OptFlag kNoOrderSpec{45, 0x40};
inline constexpr OptFlag kOrderSpec{45, 0x80};
inline constexpr OptFlag kOrderAll{46, 0x01};
inline constexpr OptFlag kOrderGroups{46, 0x02};
inline constexpr OptFlag kOrderModels{46, 0x08};
inline constexpr OptFlag kPcoves{46, 0x10};
inline constexpr OptFlag kPall{46, 0x40};
inline constexpr OptFlag kPsummary{46, 0x80};
inline constexpr OptFlag kChiCorrSphericity{47, 0x01};
inline constexpr OptFlag kChiCorrEqVarCov{47, 0x02};
inline constexpr OptFlag kNoNlconToBridge{47,
                                          0x04};  // nonlinear constraints stay off the optimizer
inline constexpr OptFlag kCi{47, 0x08};
inline constexpr OptFlag kNoAdjDf{47, 0x10};
inline constexpr OptFlag kCorrelation{47, 0x20};
inline constexpr OptFlag kCovariance{47, 0x40};
inline constexpr OptFlag kNoIndexType{47, 0x80};
inline constexpr OptFlag kMeanPatEqMeanVec{48, 0x01};
inline constexpr OptFlag kCovPatEqCovMat{48, 0x02};
inline constexpr OptFlag kCovPatUncorr{48, 0x04};
inline constexpr OptFlag kCovPatCompSym{48, 0x08};
inline constexpr OptFlag kChiCorrFixCov{48, 0x10};
inline constexpr OptFlag kChiCorrUncorr{48, 0x20};
inline constexpr OptFlag kChiCorrEqCovMat{48, 0x40};
inline constexpr OptFlag kChiCorrTypeH{48, 0x80};
inline constexpr OptFlag kRobustResidualF{49, 0x01};
inline constexpr OptFlag kRobustResidualE{49, 0x02};
inline constexpr OptFlag kRobustTwoStage{49, 0x04};
inline constexpr OptFlag kMeanPatSaturated{49, 0x08};
inline constexpr OptFlag kCovPatSaturated{49, 0x10};
inline constexpr OptFlag kMeanPatUniform{49, 0x20};
inline constexpr OptFlag kMeanPatZero{49, 0x40};
inline constexpr OptFlag kCovPatSphericity{49, 0x80};
inline constexpr OptFlag kInformationExpected{50, 0x02};
inline constexpr OptFlag kInformationObserved{50, 0x04};
inline constexpr OptFlag kSeparate{50, 0x20};
inline constexpr OptFlag kMember{50, 0x40};
inline constexpr OptFlag kForceSeq{51, 0x01};
inline constexpr OptFlag kChkMem{51, 0x02};
inline constexpr OptFlag kTestZma{51, 0x04};
inline constexpr OptFlag kPundoc{51, 0x08};
inline constexpr OptFlag kPerror{51, 0x10};
inline constexpr OptFlag kDerCheck{51, 0x20};
inline constexpr OptFlag kDevTest{51, 0x40};
inline constexpr OptFlag kPrint52x04{52, 0x04};
inline constexpr OptFlag kPlotPathDiagram{52, 0x40};
inline constexpr OptFlag kForceNoMissGroup{52, 0x80};
// Status and derived bits.
inline constexpr OptFlag kPrintLevel65x01{65, 0x01};
inline constexpr OptFlag kTwoStageMethod{65, 0x02};
inline constexpr OptFlag kSeFailed{65, 0x04};
inline constexpr OptFlag kOptFailed{65, 0x08};
inline constexpr OptFlag kDefaultPrinting{65, 0x10};
inline constexpr OptFlag kPrintLevel65x20{65, 0x20};
inline constexpr OptFlag kProgramStatements{65, 0x40};
inline constexpr OptFlag kRobustMl{66, 0x20};
inline constexpr OptFlag kPatternModels{66, 0x40};
inline constexpr OptFlag kMeanStructure{69, 0x01};
// An optimization run found no Hessian at the estimates (the LM tests read it).
inline constexpr OptFlag kHessianMissing{66, 0x80};

// ROBUST= kinds, byte 49: the direct kinds weight the residuals (F and E),
// the two-stage kind robustifies the moments first.
inline constexpr int kByteRobust = kRobustResidualF.byte;
inline constexpr uint8_t kRobustDirectBits = kRobustResidualF.bit | kRobustResidualE.bit;
inline constexpr uint8_t kRobustBits = kRobustDirectBits | kRobustTwoStage.bit;

// --- FITINDEX statement flags -------------------------------------------------------
inline constexpr OptFlag kFitChiCorrUncorr{65, 0x01};
inline constexpr OptFlag kFitChiCorrEqCovMat{65, 0x02};
inline constexpr OptFlag kFitChiCorrTypeH{65, 0x04};
inline constexpr OptFlag kFitChiCorrSphericity{65, 0x08};
inline constexpr OptFlag kFitChiCorrCompSym{65, 0x10};
inline constexpr OptFlag kFitNoIndexType{65, 0x20};
inline constexpr OptFlag kFitNoAdjDf{65, 0x40};
inline constexpr OptFlag kFitOnly{66, 0x40};  // ONLY: show just the listed indices
inline constexpr OptFlag kFitChiCorrFixCov{66, 0x80};
// Value slots of the FITINDEX statement: OUTFIT=, the baseline input
// BASEFIT=, and BASEFUNC= with its degrees of freedom.
inline constexpr int kFitindexSlotAlphaRms = 1;
inline constexpr int kFitindexSlotAlphaEcv = 2;
inline constexpr int kFitindexSlotCloseFit = 3;
inline constexpr int kFitindexSlotChiCorrect = 4;
inline constexpr int kFitindexSlotDfReduce = 5;
inline constexpr int kFitindexSlotOutFit = 6;
inline constexpr int kFitindexSlotBaseFit = 7;
inline constexpr int kFitindexSlotBaseFunc = 8;
inline constexpr int kFitindexSlotBaseFuncDf = 9;
// FITINDEX ON= and OFF= set option flag numbers: the block words
// MODELINFO .. INCREMENTAL and ALL, then kFitFirstSlotWord + the slot of each
// fit statistic; OFF= adds kFitOffOffset.
inline constexpr int kFitWordModelInfo = 1;
inline constexpr int kFitWordAll = 5;
inline constexpr int kFitFirstSlotWord = 10;
inline constexpr int kFitOffOffset = 100;

// --- REFMODEL statement ----------------------------------------------------------------
inline constexpr OptFlag kRefAllNewParms{40, 0x40};  // ALLNEWPARMS: rename every parameter

}  // namespace procopt

// Value slots of a GROUP statement: its number, LABEL=, and a work slot (the
// data set's variable count and numbers).
inline constexpr int kGroupSlotNumber = 21;
inline constexpr int kGroupSlotLabel = 22;
inline constexpr int kGroupSlotDataInfo = 8;
// Value slots of a MODEL statement: its number, LABEL= and GROUPS=.
inline constexpr int kModelSlotNumber = 26;
inline constexpr int kModelSlotLabel = 27;
inline constexpr int kModelSlotGroups = 30;
// Value slots of a REFMODEL statement: the model it names, PARM_PREFIX= and
// PARM_SUFFIX=.
inline constexpr int kRefmodelSlotNumber = 1;
inline constexpr int kRefmodelSlotPrefix = 2;
inline constexpr int kRefmodelSlotSuffix = 3;

// Byte and bits of the run status, for code that reads or writes the whole byte.
inline constexpr int kOptByteStatus = procopt::kSeFailed.byte;
inline constexpr uint8_t kStatusSeFailed = procopt::kSeFailed.bit;
inline constexpr uint8_t kStatusOptFailed = procopt::kOptFailed.bit;
// PUNDOC's byte and bit (the elapsed-time message).
inline constexpr int kOptByteTiming = procopt::kPundoc.byte;
inline constexpr uint8_t kTimingBit = procopt::kPundoc.bit;

// ROBUST= kind bits of a PROC node (kRobustDirectBits, kRobustTwoStage); 0
// without robust estimation.
inline uint8_t robust_bits(const STMTNODE* p) {
    return stmt_byte(p, procopt::kByteRobust) & procopt::kRobustBits;
}
// Whether robust estimation was asked for, of any kind.
inline bool opt_robust(const STMTNODE* p) { return robust_bits(p) != 0; }
// Replaces the ROBUST= kind bits with `kinds` (0 drops robust estimation);
// the byte's other options stay.
inline void set_robust_bits(STMTNODE* p, uint8_t kinds) {
    uint8_t& b = stmt_byte(p, procopt::kByteRobust);
    b = static_cast<uint8_t>((b & ~procopt::kRobustBits) | (kinds & procopt::kRobustBits));
}
// Sets or clears both run-status bits: the optimization failed, and with it
// the standard errors.
inline void set_run_failed(STMTNODE* p, bool failed) {
    opt_set(p, procopt::kOptFailed, failed);
    opt_set(p, procopt::kSeFailed, failed);
}
// Whether the node asks for a residual plot: case-residual histogram,
// residual by predicted, P-P, Q-Q or residual by leverage.
inline bool opt_residual_plot(const STMTNODE* n) {
    using namespace procopt;
    return opt_on(n, kPlotCresHist) || opt_on(n, kPlotResByPred) || opt_on(n, kPlotPp) ||
           opt_on(n, kPlotQq) || opt_on(n, kPlotResByLev);
}
// Whether the node names a statistics (OUTSTAT=) data set.
inline bool opt_writes_statistics(const STMTNODE* n) {
    return n != nullptr && n->values != nullptr &&
           n->values[procopt::kSlotOutStat].value.dataset != nullptr;
}
// Whether the node asks for an output that reads the case-level residuals
// (RESIDUAL, the case-residual plots or a residual plot).  Under robust
// estimation their other side comes from a preliminary fit of the other
// robust kind on the group's other moment set.
inline bool opt_case_level_output(const STMTNODE* n) {
    using namespace procopt;
    return opt_on(n, kPlotCaseResidual) || opt_residual_plot(n) || opt_on(n, kResidual);
}
