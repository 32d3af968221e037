// The layouts of the option-value blocks the host parser fills: which slot of
// a statement's block holds which list, for every statement whose content is
// more than options, and where the options of the statements other than
// PROC, GROUP, MODEL, REFMODEL and FITINDEX (proc_options.h) land: value
// slots and flag bits.  The option tables (option_tables.h), the module's
// readers and the host parser share these numbers; each is written here once.
//
// Conventions for every block:
// - Slot k is STMTNODE::values[k] (24 bytes).  A slot the statement wrote has
//   given = 1.
// - A list slot holds its element count in value.count and the elements in
//   `extra`: a name list is a chained name-list block (below; read with
//   name_list_get or host_get_list_name), a number list is an array of
//   doubles, a code list is an array of int32.  An empty list has count 0 and
//   a null `extra`.
// - A text slot holds its length in value.count and a NUL-terminated copy of
//   the text in `extra`.  A data-set slot holds the host's handle in
//   value.dataset.  A number slot holds value.number.
// - Numbers written as "." are the ordinary missing value (host/missing_values.h).
// - "Cumulative ends" are running totals: element g is the index just past
//   the last element belonging to group g, counted from the statement's start.
#pragma once

#include <cstdint>

#include "stmtnode.h"

namespace pelox::grammar {

// --- chained name lists ------------------------------------------------------
// A list is one or more blocks.  Head (24 bytes): int32 index of the block's
// first name at 0, int32 number of names in the block at 4, pointer to the
// next block at 8 (null in the last), int32 byte size of the block at 16,
// int32 index of the block's last name at 20.  Then the names, each a length
// byte and its characters, packed.  Names are therefore at most 255 bytes.
inline constexpr int kNameBlockHead = 24;
inline constexpr int kNameBlockNext = 8;
inline constexpr int kNameBlockLast = 20;
inline constexpr int kNamesPerBlock = 512;
inline constexpr int kMaxListName = 255;

// --- parameter specifications ------------------------------------------------
// Item kinds of a parameter specification.
enum SpecItem : int32_t {
    SPEC_REPEAT = -90,     // "[.]" or "{.}": the last specification holds for the rest
    SPEC_DELETE = -20,     // LINEQS "= ."; RAM "."
    SPEC_FIXED = -13,      // numbers: fixed values
    SPEC_UNIT = -12,       // LINEQS term written without a coefficient
    SPEC_START = -11,      // "(numbers)" after names: their start values
    SPEC_NAMES = -10,      // parameter names
    SPEC_START_ONLY = -8,  // "(numbers)" not after names
    SPEC_NONE = -7,        // nothing written
};

// Every statement with parameter specifications writes these four slots the
// same way (in its own slot numbers, given below): the parameter names of all
// items, the numbers of all items, per item the end position (exclusive) in
// the name list (SPEC_NAMES) or in the number list (all other kinds), and per
// item its kind.
struct SpecSlots {
    int parm_names, numbers, item_ends, item_kinds;
};

// --- VARIANCE, STD, MEAN, PVAR (and the FACTOR loading lists) --------------
// Entries separated by commas; each variable list starts a group.
namespace listblock {
inline constexpr int kNames = 1;      // names of all groups
inline constexpr int kGroupEnds = 2;  // per group: cumulative end of its names
inline constexpr int kParmNames = 3;
inline constexpr int kNumbers = 4;
inline constexpr int kItemEnds = 5;
inline constexpr int kGroupItemEnds = 6;  // per group: end index of its items
inline constexpr int kItemKinds = 7;
// FACTOR (confirmatory) only: the factor name of each group, and per factor
// name the cumulative end of its entries.
inline constexpr int kFactorNames = 8;
inline constexpr int kFactorEnds = 9;
inline constexpr SpecSlots kSpec{kParmNames, kNumbers, kItemEnds, kItemKinds};
}  // namespace listblock

// --- COV, PCOV ---------------------------------------------------------------
// Slots 1 to 7 as listblock (slot 1: the first lists); then:
namespace pairblock {
inline constexpr int kSecondNames = 8;
inline constexpr int kSecondEnds = 9;  // per group: cumulative end of its second list
}  // namespace pairblock

// --- PATH --------------------------------------------------------------------
namespace pathblock {
inline constexpr int kLeftNames = 1;
inline constexpr int kRightNames = 2;
inline constexpr int kParmNames = 3;
inline constexpr int kNumbers = 4;
inline constexpr int kItemEnds = 5;
inline constexpr int kPathItemEnds = 6;  // per path: end index of its items
inline constexpr int kItemKinds = 7;
inline constexpr int kLeftEnds = 8;  // per path: cumulative end of its left names
inline constexpr int kRightEnds = 9;
inline constexpr int kCodes = 10;  // count = number of paths; per path its code
inline constexpr SpecSlots kSpec{kParmNames, kNumbers, kItemEnds, kItemKinds};
}  // namespace pathblock

// Path codes.
enum PathCode : int32_t {
    PATH_MEAN = 2,           // 1 -> names
    PATH_COV = 3,            // names <-> names
    PATH_VAR = 5,            // <-> names
    PATH_LEFT = 8,           // names <- names
    PATH_RIGHT = 9,          // names -> names
    PATH_COV_AMONG = 10,     // <-> (names)
    PATH_VARCOV_AMONG = 11,  // <-> [names], <-> |(names)|
};

// --- LINEQS ------------------------------------------------------------------
// Term kinds are SpecItem values (-7, -8, -10, -11, -12, -13, -20).  A term's
// number is its start value (-8, -11), its signed fixed value (-13), +1 or -1
// for a term without coefficient (-12), and missing otherwise.  The mark is 1
// for a term written with a minus sign, else 2.
namespace lineqsblock {
inline constexpr int kDependents = 1;  // one name per equation
inline constexpr int kNumbers = 2;     // per term
inline constexpr int kTermNames = 3;  // -10, -11: parameter then variable; -20: none; else variable
inline constexpr int kKinds = 4;      // per term
inline constexpr int kTermEnds = 5;   // count = equations; per equation cumulative term end
inline constexpr int kMarks = 6;      // per term
inline constexpr int kWork = 7;       // per equation, zero: the reader's work array
}  // namespace lineqsblock
inline constexpr int32_t kMarkMinus = 1;
inline constexpr int32_t kMarkPlus = 2;

// --- FACTOR ------------------------------------------------------------------
// The confirmatory form (flag 40.0x08) uses listblock; the exploratory form
// these option slots.  A FACTOR statement written with neither options nor
// entries carries the takeover mark (node byte 66, 0x02): in a model defined
// by REFMODEL it asks to take over the referenced model's factor
// specification as it stands.
namespace factorblock {
inline constexpr int kFactors = 1;  // N=
inline constexpr int kRotation = 2;
inline constexpr int kRotationNumbers = 3;  // numbers after the rotation method
inline constexpr int kNorm = 4;
inline constexpr int kAlpha = 5;
inline constexpr int kCover = 6;
inline constexpr int kRotIter = 7;
inline constexpr int kRotConverge = 8;
inline constexpr int kGamma = 9;
inline constexpr int kTau = 10;
inline constexpr int kConfirmatoryByte = 40;
inline constexpr uint8_t kConfirmatoryBit = 0x08;
inline constexpr int kTakeoverByte = 66;
inline constexpr uint8_t kTakeoverBit = 0x02;
inline constexpr OptFlag kConfirmatory{kConfirmatoryByte, kConfirmatoryBit};
inline constexpr OptFlag kTakeover{kTakeoverByte, kTakeoverBit};
inline constexpr OptFlag kComponent{40, 0x10};   // COMPONENT: no unique variances
inline constexpr OptFlag kCoverGiven{40, 0x20};  // COVER= or COVER alone
inline constexpr OptFlag kHeywood{40, 0x40};
}  // namespace factorblock

// --- RAM ---------------------------------------------------------------------
// Entries "matrix row column [specification]".  Matrix codes: _W_ 1, _P_ 3,
// _A_ 5, and 8 when the matrix is given by its number (which then precedes
// row and column in the position list).  Specification codes are SpecItem
// values: -7, -8, -10, -11, -13, -20.
namespace ramblock {
inline constexpr int kMatrixCodes = 1;      // count = entries; per entry its matrix code
inline constexpr int kParmNames = 2;        // names of the -10 and -11 entries, in entry order
inline constexpr int kNumbers = 3;          // values of the -13, -11 and -8 entries, in entry order
inline constexpr int kSpecCodes = 4;        // per entry
inline constexpr int kPositions = 5;        // per entry: [matrix number,] row, column
inline constexpr int kVarNames = 6;         // VAR= names
inline constexpr int kVarPositions = 7;     // VAR= positions
inline constexpr int kVarNameEnds = 8;      // count = segments; per segment cumulative names
inline constexpr int kVarPositionEnds = 9;  // per segment cumulative positions
}  // namespace ramblock
enum RamMatrix : int32_t { RAM_W = 1, RAM_P = 3, RAM_A = 5, RAM_BY_NUMBER = 8 };

// --- MATRIX ------------------------------------------------------------------
// Locations "[row part, column part] [= specification]"; "= specification"
// alone is a location with two empty parts.  A part is integers and ranges
// "n TO m" (mark 2), "@n" (mark 1) or empty (mark 2).
namespace matrixblock {
inline constexpr int kIndexEnds = 1;  // per location two int32: cumulative end of rows, of columns
inline constexpr int kIndexNumbers = 2;  // doubles, 1-based as written
inline constexpr int kParmNames = 3;
inline constexpr int kNumbers = 4;
inline constexpr int kItemEnds = 5;
inline constexpr int kLocationItemEnds = 6;
inline constexpr int kItemKinds = 7;
inline constexpr int kName = 8;   // the matrix name, a text slot
inline constexpr int kMarks = 9;  // count = index parts (two per location); their marks
inline constexpr SpecSlots kSpec{kParmNames, kNumbers, kItemEnds, kItemKinds};
}  // namespace matrixblock
inline constexpr int32_t kPartPlain = 1;
inline constexpr int32_t kPartContinuing = 2;

// --- COSAN -------------------------------------------------------------------
// "[VAR= names,] term + term ...", a term "A(columns, type, transform) * B ...
// [mean]".  Type codes: GEN or none 0, IDE 1, ZID 2, DIA 3, ZDI 4, LOW 5,
// UPP 6, SYM 7; transforms: none 0, INV 1, IMI 2.
namespace cosanblock {
inline constexpr int kFactorNames = 1;
inline constexpr int kColumns = 2;         // per factor, double (0 when not written)
inline constexpr int kTypes = 3;           // per factor, double
inline constexpr int kTransforms = 4;      // per factor, double
inline constexpr int kTermCount = 5;       // value: number of terms
inline constexpr int kTermFactorEnds = 6;  // per term: cumulative factor count
inline constexpr int kVarNames = 7;
inline constexpr int kMeanNames = 8;
inline constexpr int kTermMeanEnds = 9;  // per term: cumulative mean-matrix count
}  // namespace cosanblock

// --- VARNAMES ----------------------------------------------------------------
// Entries "matrix = other" (code 1) or "matrix [=] names" (code 2; bracketed
// when "=" is written).
namespace varnamesblock {
inline constexpr int kMatrixNames = 1;    // one per entry
inline constexpr int kColumnNames = 2;    // all code-2 names
inline constexpr int kCodes = 3;          // int32 sequence (count = its length): per entry 2 and
                                          // the cumulative column-name count, or 1
inline constexpr int kOtherMatrices = 4;  // the matrices named by code-1 entries
}  // namespace varnamesblock

// --- LISMOD and MSTRUCT --------------------------------------------------------
namespace lismodblock {
inline constexpr int kX = 1, kY = 2, kEta = 3, kXi = 4;
}
namespace mstructblock {
inline constexpr int kVar = 1;  // every VAR= list, in order
}

// --- RENAMEPARM ----------------------------------------------------------------
// Clauses "old names = items"; item kinds -10 names, -13 numbers, -11
// numbers in parentheses.
namespace renameblock {
inline constexpr int kOldNames = 1;       // count = all old names
inline constexpr int kClauseOldEnds = 2;  // count = clauses; cumulative old-name ends
inline constexpr int kNewNames = 3;
inline constexpr int kNumbers = 4;
inline constexpr int kItemEnds = 5;        // per item: running end in names or numbers
inline constexpr int kClauseItemEnds = 6;  // per clause: running end of its items
inline constexpr int kItemKinds = 7;
}  // namespace renameblock

// --- BOUNDS and NLINCON -------------------------------------------------------
// Items separated by commas: "v rel names [rel w]", "names rel v" or
// "names = v".  Relation codes give the interval of every name of the item:
// 1 v <= names <= w, 2 lower bound v, 3 upper bound v, 4 v >= names >= w,
// 5 v <= names >= w, 6 v >= names <= w, 8 names = v.
namespace boundsblock {
inline constexpr int kNames = 1;
inline constexpr int kItemNameEnds = 2;  // count = items
inline constexpr int kRelations = 3;     // per item
inline constexpr int kFirst = 4;         // per item: v
inline constexpr int kSecond = 5;        // per item: w, missing when not written
}  // namespace boundsblock
enum BoundRelation : int32_t {
    BOUND_BETWEEN = 1,
    BOUND_LOWER = 2,
    BOUND_UPPER = 3,
    BOUND_BETWEEN_DOWN = 4,
    BOUND_LOWER_BOTH = 5,
    BOUND_UPPER_BOTH = 6,
    BOUND_EQUAL = 8,
};

// --- LINCON --------------------------------------------------------------------
// Constraints "side rel side", a side a run of terms "[+|-] name",
// "[+|-] number [*] name" or "[+|-] number".
namespace linconblock {
inline constexpr int kNames = 1;         // the names of the name terms, in term order
inline constexpr int kTermEnds = 2;      // count = constraints; cumulative term ends
inline constexpr int kRelations = 3;     // per constraint: 1 <=, 2 >=, 3 =
inline constexpr int kCoefficients = 4;  // per term: signed coefficient or constant
inline constexpr int kTermCodes = 5;     // per term: TermCode
}  // namespace linconblock
enum LinconRelation : int32_t { LINCON_LE = 1, LINCON_GE = 2, LINCON_EQ = 3 };
enum TermCode : int32_t {
    TERM_LEFT_NAME = 1,
    TERM_LEFT_CONSTANT = 2,
    TERM_RIGHT_NAME = 3,
    TERM_RIGHT_CONSTANT = 4,
};

// --- PARAMETERS, TESTFUNC, SIMTESTS ------------------------------------------
namespace parmsblock {
inline constexpr int kNames = 1;
inline constexpr int kGroupNameEnds = 2;  // count = name groups
inline constexpr int kValues = 3;
inline constexpr int kGroupValueEnds = 4;
inline constexpr int kMarkers = 5;  // per group: 2 when "=" was written, else 1
}  // namespace parmsblock
namespace simtestsblock {
inline constexpr int kTests = 1;
inline constexpr int kFunctions = 2;
inline constexpr int kTestEnds = 3;  // count = tests; cumulative function ends
}  // namespace simtestsblock

// --- name-list statements ------------------------------------------------------
// VAR, PARTIAL, MISSVAR, TESTFUNC, WEIGHT, FREQ: the names in slot 1.  BY: the
// PROC node's slot 0; its count is the number of BY variables and its extra
// word the host's BYINFO record (include/host/data_records.h), read against
// the PROC statement's input data set, which expands the list forms.
inline constexpr int kListStatementSlot = 1;
inline constexpr int kBySlot = 0;

// --- EFFPART, STRUCTEQ, DETERM, PROFILE ----------------------------------------
namespace effpartblock {
inline constexpr int kFirst = 1, kFirstEnds = 2, kSecond = 3, kSecondEnds = 4, kDirections = 5;
}
// Kind of an EFFPART request: 1 "left <=== right" (the left variables are
// affected by the right ones), 2 "left ===> right" (the left variables
// affect the right ones), 3 a plain list.
enum EffpartDirection : int32_t { EFF_AFFECTED_BY = 1, EFF_AFFECTING = 2, EFF_NONE = 3 };
// STRUCTEQ and DETERM: the variables, then LABEL=.
namespace structeqblock {
inline constexpr int kVars = 1, kLabel = 2;
}
namespace profileblock {
inline constexpr int kParms = 1;
inline constexpr int kAlphas = 2;  // ALPHA= numbers
inline constexpr int kFFactor = 3;
inline constexpr int kFeasRatio = 4;
inline constexpr int kMaxIter = 5;
inline constexpr int kForChi = 6;
inline constexpr OptFlag kAlphaGiven{40, 0x40};
inline constexpr OptFlag kOutTable{40, 0x20};
inline constexpr OptFlag kPrintIterations{42, 0x04};  // PITER
}  // namespace profileblock

// --- LMTESTS -----------------------------------------------------------------
namespace lmblock {
inline constexpr int kMaxRank = 1;
inline constexpr int kSetNames = 2;
inline constexpr int kRegions = 3;  // region codes of all sets
inline constexpr int kSetRegionEnds = 4;
inline constexpr int kMatrices = 5;  // MATRIX= names of all sets
inline constexpr int kSetMatrixEnds = 6;
inline constexpr OptFlag kNoDefault{40, 0x40};
inline constexpr OptFlag kDefault{40, 0x20};
inline constexpr OptFlag kNoRank{40, 0x10};
inline constexpr OptFlag kShowMatrices{40, 0x08};  // LMMAT
}  // namespace lmblock

// --- PATHDIAGRAM -----------------------------------------------------------------
// OMITPATH fills slots 5..9, DESTROYER 10..14, in the order: left names,
// right names, per path cumulative left end, cumulative right end, direction
// (1 right, 2 left, 3 both, 4 the "1 -> names" form).  The FITINDEX= names'
// numbers also go to slot 29.
namespace diagramblock {
inline constexpr int kModels = 1;
inline constexpr int kArrangement = 2;
inline constexpr int kStructAdd = 3;
inline constexpr int kOmitBase = 5;
inline constexpr int kDestroyerBase = 10;
inline constexpr int kTitle = 15;
inline constexpr int kDiagramLabel = 16;
inline constexpr int kDesignHeight = 17;  // SETHEIGHT=
inline constexpr int kDesignWidth = 18;   // SETWIDTH=
inline constexpr int kDiagramHeight = 19;
inline constexpr int kDiagramWidth = 20;
inline constexpr int kLinkFontSize = 21;
inline constexpr int kEstimateDecimals = 22;  // DECP=
inline constexpr int kFitDecimals = 23;       // DECPFIT=
inline constexpr int kFactorSize = 24;
inline constexpr int kErrorSize = 25;
inline constexpr int kEmphasisSize = 26;  // EMPHSTRUCT=
inline constexpr int kLabelNames = 27;
inline constexpr int kLabelTexts = 28;
inline constexpr int kFitNumbers = 29;

// Request flags.
inline constexpr OptFlag kAll{49, 0x01};  // DIAGRAM=ALL
inline constexpr OptFlag kEmphasis{49, 0x02};
inline constexpr OptFlag kVariancesAsLabels{49, 0x04};
inline constexpr OptFlag kVariancesAsPaths{49, 0x08};
inline constexpr OptFlag kMeansAsLabels{49, 0x10};
inline constexpr OptFlag kMeansAsPaths{49, 0x20};
inline constexpr OptFlag kInitial{50, 0x80};
inline constexpr OptFlag kUnstandardized{50, 0x40};
inline constexpr OptFlag kStandardized{50, 0x20};
inline constexpr OptFlag kErrorNodes{50, 0x10};  // USEERRORS
inline constexpr OptFlag kExogenousCovariances{50, 0x08};
inline constexpr OptFlag kStructural{50, 0x04};
inline constexpr OptFlag kStructuralOnly{50, 0x02};
inline constexpr OptFlag kParameterNames{50, 0x01};
inline constexpr OptFlag kNoInitialLabels{51, 0x80};  // NOINITPARM
inline constexpr OptFlag kNoEstimates{51, 0x40};
inline constexpr OptFlag kNoFitTable{51, 0x20};
inline constexpr OptFlag kNoMarks{51, 0x10};  // NOFLAGS: no significance marks
inline constexpr OptFlag kNoVariances{51, 0x08};
inline constexpr OptFlag kNoExogenousVariances{51, 0x04};
inline constexpr OptFlag kNoErrorVariances{51, 0x02};
inline constexpr OptFlag kNoCovariances{51, 0x01};
inline constexpr OptFlag kNoFactorCovariances{52, 0x80};  // NOEXOGCOV
inline constexpr OptFlag kNoErrorCovariances{52, 0x40};
inline constexpr OptFlag kNoMeans{52, 0x20};
inline constexpr OptFlag kNoTitle{52, 0x10};
inline constexpr OptFlag kFitSelection{52, 0x08};  // FITINDEX= given
inline constexpr OptFlag kKeepAspectRatioOff{42, 0x40};
// KEEPASPECTRATIO written, with either value or alone: the note that it has no effect.
inline constexpr OptFlag kKeepAspectRatioGiven{42, 0x20};
}  // namespace diagramblock

// PATHDIAGRAM FITINDEX= codes: the option flag number each name sets, also
// stored in the kFitNumbers list in the order written.
enum DiagramFitCode : int32_t {
    DIAGFIT_ALL = 120,
    DIAGFIT_DEFAULT = 121,
    DIAGFIT_NOBS = 130,
    DIAGFIT_NIOBS = 131,
    DIAGFIT_NPARM = 133,
    DIAGFIT_LOGLIKE = 135,
    DIAGFIT_CHISQ = 136,
    DIAGFIT_DF = 137,
    DIAGFIT_PROBCHI = 138,
    DIAGFIT_CN = 142,
    DIAGFIT_RMSR = 143,
    DIAGFIT_SRMR = 144,
    DIAGFIT_GFI = 145,
    DIAGFIT_AGFI = 146,
    DIAGFIT_PGFI = 147,
    DIAGFIT_RMSEA = 148,
    DIAGFIT_RMSEA_LL = 149,
    DIAGFIT_RMSEA_UL = 150,
    DIAGFIT_PROBCLFIT = 151,
    DIAGFIT_ECVI = 152,
    DIAGFIT_ECVI_LL = 153,
    DIAGFIT_ECVI_UL = 154,
    DIAGFIT_AIC = 155,
    DIAGFIT_CAIC = 156,
    DIAGFIT_SBC = 157,
    DIAGFIT_BENTLERCFI = 159,
};

// --- NLOPTIONS -----------------------------------------------------------------
// The optimizer's settings.  A criterion written with a second number (the
// successive iterations it must hold) keeps that number in its *N slot.
namespace nloptblock {
inline constexpr int kAbsConv = 1;
inline constexpr int kAbsFConv = 2;
inline constexpr int kAbsGConv = 3;
inline constexpr int kAbsXConv = 4;
inline constexpr int kASingular = 5;
inline constexpr int kDampStep = 10;
inline constexpr int kFConv2 = 11;
inline constexpr int kFConv = 12;
inline constexpr int kFSize = 17;
inline constexpr int kGConv2 = 19;
inline constexpr int kGConv = 20;
inline constexpr int kHesCal = 22;
inline constexpr int kInfStep = 23;
inline constexpr int kInHessian = 24;
inline constexpr int kInStep = 25;
inline constexpr int kLcDeact = 26;
inline constexpr int kLcEpsilon = 27;
inline constexpr int kLcSingular = 28;
inline constexpr int kLsPrecision = 29;
inline constexpr int kMaxFunc = 30;
inline constexpr int kMaxIter = 31;
inline constexpr int kMaxStep = 32;
inline constexpr int kMaxTime = 33;
inline constexpr int kMinIter = 34;
inline constexpr int kMSingular = 35;
inline constexpr int kRandom = 36;
inline constexpr int kRestart = 37;
inline constexpr int kSingular = 39;
inline constexpr int kLineSearch = 40;
inline constexpr int kTechnique = 41;
inline constexpr int kUpdate = 42;
inline constexpr int kVersion = 43;
inline constexpr int kVSingular = 44;
inline constexpr int kXConv = 45;
inline constexpr int kXSize = 46;
inline constexpr int kCovFuzz = 47;
inline constexpr int kSocket = 48;
inline constexpr int kAbsFConvN = 70;
inline constexpr int kAbsGConvN = 71;
inline constexpr int kAbsXConvN = 72;
inline constexpr int kFConv2N = 73;
inline constexpr int kFConvN = 74;
inline constexpr int kGConv2N = 75;
inline constexpr int kGConvN = 76;
inline constexpr int kMaxIter2 = 77;  // the second MAXITER= number
inline constexpr int kMaxStepN = 78;
inline constexpr int kXConvN = 79;
inline constexpr int kSlotCount = 81;

inline constexpr OptFlag kNoMiss{40, 0x01};
inline constexpr OptFlag kInHessianGiven{40, 0x02};
inline constexpr OptFlag kDiaHes{40, 0x20};
inline constexpr OptFlag kDampStepGiven{40, 0x40};
inline constexpr OptFlag kPSummary{41, 0x02};
inline constexpr OptFlag kPShort{41, 0x04};
inline constexpr OptFlag kPLong{41, 0x08};
inline constexpr OptFlag kPHistory{41, 0x20};
inline constexpr OptFlag kPAll{41, 0x40};
inline constexpr OptFlag kNoPrint{41, 0x80};
inline constexpr OptFlag kPHistParms{42, 0x40};
}  // namespace nloptblock
enum DiagramDirection : int32_t { DIAG_RIGHT = 1, DIAG_LEFT = 2, DIAG_BOTH = 3, DIAG_FROM_ONE = 4 };

// --- OUTFILES ------------------------------------------------------------------
namespace outfilesblock {
inline constexpr int kOutstat = 1, kOutwgt = 2, kOutmodel = 4;
inline constexpr int kOutstatGroups = 5, kOutwgtGroups = 6, kOutmodelModels = 8;
}  // namespace outfilesblock

// --- names for codes (logs, traces, test messages) ----------------------------
inline const char* spec_item_name(int kind) {
    switch (kind) {
        case SPEC_REPEAT:
            return "repeat";
        case SPEC_DELETE:
            return "delete";
        case SPEC_FIXED:
            return "fixed";
        case SPEC_UNIT:
            return "unit";
        case SPEC_START:
            return "start";
        case SPEC_NAMES:
            return "names";
        case SPEC_START_ONLY:
            return "start-only";
        case SPEC_NONE:
            return "none";
        default:
            return "?";
    }
}
inline const char* path_code_name(int code) {
    switch (code) {
        case PATH_MEAN:
            return "mean";
        case PATH_COV:
            return "covariance";
        case PATH_VAR:
            return "variance";
        case PATH_LEFT:
            return "left";
        case PATH_RIGHT:
            return "right";
        case PATH_COV_AMONG:
            return "covariances-among";
        case PATH_VARCOV_AMONG:
            return "varcov-among";
        default:
            return "?";
    }
}
inline const char* bound_relation_name(int code) {
    switch (code) {
        case BOUND_BETWEEN:
            return "v<=x<=w";
        case BOUND_LOWER:
            return "x>=v";
        case BOUND_UPPER:
            return "x<=v";
        case BOUND_BETWEEN_DOWN:
            return "v>=x>=w";
        case BOUND_LOWER_BOTH:
            return "v<=x>=w";
        case BOUND_UPPER_BOTH:
            return "v>=x<=w";
        case BOUND_EQUAL:
            return "x=v";
        default:
            return "?";
    }
}
inline const char* term_code_name(int code) {
    switch (code) {
        case TERM_LEFT_NAME:
            return "left-name";
        case TERM_LEFT_CONSTANT:
            return "left-constant";
        case TERM_RIGHT_NAME:
            return "right-name";
        case TERM_RIGHT_CONSTANT:
            return "right-constant";
        default:
            return "?";
    }
}
inline const char* lincon_relation_name(int code) {
    switch (code) {
        case LINCON_LE:
            return "<=";
        case LINCON_GE:
            return ">=";
        case LINCON_EQ:
            return "=";
        default:
            return "?";
    }
}
inline const char* effpart_direction_name(int code) {
    switch (code) {
        case EFF_AFFECTED_BY:
            return "affected by";
        case EFF_AFFECTING:
            return "affecting";
        case EFF_NONE:
            return "none";
        default:
            return "?";
    }
}
inline const char* diagram_direction_name(int code) {
    switch (code) {
        case DIAG_RIGHT:
            return "right";
        case DIAG_LEFT:
            return "left";
        case DIAG_BOTH:
            return "both";
        case DIAG_FROM_ONE:
            return "from-one";
        default:
            return "?";
    }
}
inline const char* ram_matrix_name(int code) {
    switch (code) {
        case RAM_W:
            return "_W_";
        case RAM_P:
            return "_P_";
        case RAM_A:
            return "_A_";
        case RAM_BY_NUMBER:
            return "by-number";
        default:
            return "?";
    }
}

}  // namespace pelox::grammar
