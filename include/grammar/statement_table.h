// The procedure's statements: keyword and other spellings, content form,
// the last slot of the value block and the option groups of each, and the
// keyword tables of the content forms.  The host parser interprets this
// table; the module's readers rely on the places it fixes.
#pragma once

#include "grammar/option_tables.h"
#include "grammar/value_blocks.h"

namespace pelox::grammar {

namespace stmt {
constexpr StatementDef def(std::string_view names, Form form, int last_slot) {
    StatementDef s;
    s.names = names;
    s.form = form;
    s.last_slot = static_cast<int16_t>(last_slot);
    return s;
}
constexpr StatementDef with(StatementDef s, std::span<const Option> a,
                            std::span<const Option> b = {}, std::span<const Option> c = {},
                            std::span<const Option> d = {}, std::span<const Option> e = {}) {
    s.options[0] = a;
    s.options[1] = b;
    s.options[2] = c;
    s.options[3] = d;
    s.options[4] = e;
    return s;
}
constexpr StatementDef lead(StatementDef s, int slot, NumberRule r = {}) {
    s.lead_slot = static_cast<int16_t>(slot);
    s.lead_rule = r;
    return s;
}
constexpr StatementDef optional_lead(StatementDef s, int slot, NumberRule r) {
    s = lead(s, slot, r);
    s.lead_optional = true;
    return s;
}
}  // namespace stmt

// The PROC statement ("proc pelox") comes first; it is found by position, not
// by keyword, and its node carries the keyword "PROC".
inline constexpr int kProcStatement = 0;
inline constexpr int kProcLastSlot = procopt::kProcSlotCount - 1;
inline constexpr int kProcDataSlot = procopt::kSlotData;

// Each statement's block ends at the last slot its layout names; STRUCTEQ,
// DETERM, OUTFILES, BOUNDS, NLINCON and PROFILE keep spare slots past it.
inline constexpr StatementDef kStatements[] = {
    stmt::with(stmt::def("PELOX$", Form::Options, kProcLastSlot), kProcOptions,
               kGroupDataSetOptions, kModelDataSetOptions, kDataOptions, kModelPrintOptions),
    stmt::def("BY", Form::By, kBySlot),
    stmt::def("VAR|VARIABLES$", Form::VarList, kListStatementSlot),
    stmt::def("PARTIAL", Form::VarList, kListStatementSlot),
    stmt::def("WEIGHT|WEIGHTS$", Form::SingleVar, kListStatementSlot),
    stmt::def("FREQ|FREQUENCY$", Form::SingleVar, kListStatementSlot),
    stmt::def("MISSVAR", Form::VarList, kListStatementSlot),
    stmt::with(stmt::optional_lead(stmt::def("GROUP", Form::NumberOptions, procopt::kSlotRobPhi),
                                   kGroupSlotNumber, int_between(1, 9999)),
               kGroupOwnOptions, kGroupDataSetOptions, kDataOptions),
    stmt::with(stmt::optional_lead(stmt::def("MODEL", Form::NumberOptions, kModelSlotGroups),
                                   kModelSlotNumber, int_between(1, 9999)),
               kModelOwnOptions, kModelDataSetOptions, kDataOptions, kModelPrintOptions),
    stmt::with(stmt::lead(stmt::def("REFMODEL", Form::NumberOptions, kRefmodelSlotSuffix),
                          kRefmodelSlotNumber, int_between(1, 9999)),
               kRefmodelOptions),
    stmt::def("LINEQS", Form::Lineqs, lineqsblock::kWork),
    stmt::with(stmt::def("FACTOR", Form::Factor, factorblock::kTau), kFactorOptions),
    stmt::def("RAM", Form::Ram, ramblock::kVarPositionEnds),
    stmt::def("COSAN", Form::Cosan, cosanblock::kTermMeanEnds),
    stmt::def("PATH", Form::Path, pathblock::kCodes),
    stmt::with(stmt::def("LISMOD", Form::Options, lismodblock::kXi), kLismodOptions),
    stmt::with(stmt::def("MSTRUCT", Form::Options, mstructblock::kVar), kMstructOptions),
    stmt::def("MATRIX", Form::Matrix, matrixblock::kMarks),
    stmt::def("VARNAMES|VNAMES$|VARNAME$", Form::Varnames, varnamesblock::kOtherMatrices),
    stmt::def("STD", Form::VarianceList, listblock::kItemKinds),
    stmt::def("VARIANCE", Form::VarianceList, listblock::kItemKinds),
    stmt::def("PVAR", Form::VarianceList, listblock::kItemKinds),
    stmt::def("MEAN", Form::VarianceList, listblock::kItemKinds),
    stmt::def("COV", Form::PairList, pairblock::kSecondEnds),
    stmt::def("PCOV", Form::PairList, pairblock::kSecondEnds),
    stmt::def("RENAMEPARM|RENAME", Form::Renameparm, renameblock::kItemKinds),
    stmt::with(stmt::def("FITINDEX", Form::Options, procopt::kFitindexSlotBaseFuncDf),
               kFitindexOptions),
    stmt::with(stmt::def("LMTESTS|LMTEST$", Form::Lmtests, lmblock::kSetMatrixEnds),
               kLmtestsOptions),
    stmt::def("EFFPART", Form::Effpart, effpartblock::kDirections),
    stmt::with(stmt::lead(stmt::def("STRUCTEQ", Form::ListOptions, 3), structeqblock::kVars),
               kLabelOptions),
    stmt::with(
        stmt::lead(stmt::def("DETERM|DETERMINATION$", Form::ListOptions, 3), structeqblock::kVars),
        kLabelOptions),
    stmt::with(stmt::def("PATHDIAGRAM", Form::Options, diagramblock::kFitNumbers),
               kPathdiagramOptions),
    stmt::with(stmt::def("OUTFILES|OUTFILE$", Form::Options, 9), kOutfilesOptions),
    stmt::def("BOUNDS", Form::Bounds, 6),
    stmt::def("LINCON", Form::Lincon, linconblock::kTermCodes),
    stmt::def("NLINCON|NLC$", Form::Bounds, 6),
    stmt::def("PARAMETERS|PARAMETER$|PARMS$", Form::Parameters, parmsblock::kMarkers),
    stmt::def("TESTFUNC", Form::VarList, kListStatementSlot),
    stmt::def("SIMTESTS|SIMTEST$", Form::Simtests, simtestsblock::kTestEnds),
    stmt::with(stmt::def("NLOPTIONS", Form::Options, nloptblock::kSlotCount - 1),
               kNloptionsOptions),
    stmt::with(stmt::lead(stmt::def("PROFILE", Form::ListOptions, 15), profileblock::kParms),
               kProfileOptions),
};
inline constexpr int kStatementCount = sizeof kStatements / sizeof kStatements[0];

// --- compile-time checks of the table ---------------------------------------------------
// Every place an option writes is inside its statement's block, and no two
// options of a statement write one slot or set one flag bit: a row given
// another option's number would otherwise pass silently and the readers
// would see the wrong option.  The one alias on purpose is a keyword in
// parentheses after an option name that sets a flag option's bit
// (INWGT=(INV) and INWGTINV are one switch).
namespace table_check {

inline constexpr int kNoOwner = -1;
inline constexpr int kLeadOwner = -2;
inline constexpr int kMaxSlots = 128;
inline constexpr int kFlagBytes = 32;

struct Places {
    int slot_owner[kMaxSlots];
    int flag_owner[kFlagBytes * 8];
    int last_slot;
    bool ok = true;

    constexpr explicit Places(int last) : slot_owner(), flag_owner(), last_slot(last) {
        for (int& o : slot_owner) o = kNoOwner;
        for (int& o : flag_owner) o = kNoOwner;
    }
    constexpr void slot(int k, int owner) {
        if (k < 0) return;
        if (k > last_slot || k >= kMaxSlots) {
            ok = false;
            return;
        }
        if (slot_owner[k] != kNoOwner && slot_owner[k] != owner) ok = false;
        slot_owner[k] = owner;
    }
    static constexpr int flag_index(FlagBit f) {
        int bit = 0;
        while (bit < 8 && (f.mask >> bit) != 1) ++bit;
        return (f.byte - 40) * 8 + bit;
    }
    constexpr bool flag_inside(FlagBit f) const {
        return f.byte >= 40 && f.byte < 40 + kFlagBytes && f.mask != 0 &&
               (f.mask & (f.mask - 1)) == 0;
    }
    constexpr void flag(FlagBit f, int owner) {
        if (!f.set()) return;
        if (!flag_inside(f)) {
            ok = false;
            return;
        }
        int& o = flag_owner[flag_index(f)];
        if (o != kNoOwner && o != owner) ok = false;
        o = owner;
    }
};

constexpr void claim_option(Places& p, const Option& o, int owner) {
    if (o.kind == OptKind::PathList) {
        for (int i = 0; i < 5; ++i) p.slot(o.slot + i, owner);
    } else {
        p.slot(o.slot, owner);
        p.slot(o.slot2, owner);
    }
    p.flag(o.flag, owner);
    p.flag(o.alone_flag, owner);
    for (const KeywordValue& v : o.values) {
        p.slot(v.list_slot, owner);
        p.flag(v.flag, owner);
        for (const KeywordValue& a : v.alternatives) p.flag(a.flag, owner);
    }
}

// The owner of a parenthesized keyword's flag: a flag option of the
// statement with that bit (the alias), else the option written before it.
constexpr int paren_owner(const StatementDef& s, FlagBit f, int own) {
    int index = 0;
    for (const auto& group : s.options) {
        for (const Option& o : group) {
            if (o.kind == OptKind::Flag && o.flag.byte == f.byte && o.flag.mask == f.mask)
                return index;
            ++index;
        }
    }
    return own;
}

constexpr bool places_distinct(const StatementDef& s) {
    Places p(s.last_slot);
    p.slot(s.lead_slot, kLeadOwner);
    int index = 0;
    for (const auto& group : s.options) {
        for (const Option& o : group) claim_option(p, o, index++);
    }
    index = 0;
    for (const auto& group : s.options) {
        for (const Option& o : group) {
            for (const KeywordValue& v : o.paren) p.flag(v.flag, paren_owner(s, v.flag, index));
            ++index;
        }
    }
    return p.ok;
}

constexpr bool every_statement_places_distinct() {
    for (const StatementDef& s : kStatements) {
        if (!places_distinct(s)) return false;
    }
    return true;
}

}  // namespace table_check

static_assert(table_check::every_statement_places_distinct(),
              "an option's slot or flag is outside its statement's block or taken by another "
              "option of the statement");

// --- keyword tables of the content forms ---------------------------------------------
struct NamedCode {
    std::string_view names;
    int32_t code;
};

inline constexpr NamedCode kRamMatrices[] = {
    {"_A_|_RAMA_", RAM_A}, {"_P_|_RAMP_", RAM_P}, {"_W_|_RAMW_", RAM_W}};

inline constexpr NamedCode kCosanTypes[] = {{"GEN", 0}, {"IDE", 1}, {"ZID", 2}, {"DIA", 3},
                                            {"ZDI", 4}, {"LOW", 5}, {"UPP", 6}, {"SYM", 7}};
inline constexpr NamedCode kCosanTransforms[] = {{"NONE", 0}, {"INV", 1}, {"IMI", 2}};

// LMTESTS regions written as one keyword.
inline constexpr NamedCode kLmRegions[] = {
    {"PATHS|PATH", 1},
    {"NEWDEP|NEWENDO", 6},
    {"COVEXOG", 7},
    {"COVMV|COVOV", 8},
    {"COV", 9},
    {"COVERR", 10},
    {"COVEXOGERR", 11},
    {"FIRSTMOMENTS|FIRSTMOM$", 12},
    {"MEANS|MEAN", 13},
    {"INTERCEPTS|INTERCEPT", 14},
    {"LOADING|LOADINGS", 15},
    {"COVFACT|COVLV", 16},
    {"_ALPHA_|ALPHA", 23},
    {"_BETA_|BETA", 24},
    {"_GAMMA_|GAMMA", 25},
    {"_LAMBDAY_|LAMBDAY", 26},
    {"_LAMBDAX_|LAMBDAX", 27},
    {"_NUX_|NUX", 28},
    {"_NUY_|NUY", 29},
    {"_THETAX_|THETAX|_THETADELTA_|THETADELTA|_TD_|TD", 30},
    {"_THETAY_|THETAY|_THETAEPSILON_|THETAEPSILON|_TE_|TE", 31},
    {"_KAPPA_|KAPPA", 32},
    {"_THETA_|THETA", 33},
    {"_NU_|NU", 34},
    {"_LAMBDA_|LAMBDA", 35},
    {"_PSI_|PSI", 36},
    {"_PHI_|PHI", 37},
    {"_A_LEFT_|_RAMA_LEFT_|RAMALEFT", 41},
    {"_A_LL_|_RAMA_LL_|RAMALL", 42},
    {"_A_LR_|_RAMA_LR_|RAMALR", 43},
    {"_A_RIGHT_|_RAMA_RIGHT_|RAMARIGHT", 44},
    {"_A_LOWER_|_RAMA_LOWER_|RAMALOWER", 45},
    {"_A_UPPER_|_RAMA_UPPER_|RAMAUPPER", 46},
    {"ARROWS|ARROW", 47},
    {"_A_|_RAMA_|RAMA", 48},
    {"_P_|_RAMP_|RAMP", 49},
    {"_W_|_RAMW_|RAMW", 50},
    {"RAMP11|_RAMP11_", 51},
    {"RAMP21|_RAMP21_", 52},
    {"RAMP22|_RAMP22_", 53},
    {"RAMBETA|_RAMBETA_", 54},
    {"RAMGAMMA|_RAMGAMMA_", 55},
    {"RAMALPHA|_RAMALPHA_", 56},
    {"RAMNU|_RAMNU_", 57},
    {"EQSBETA|_EQSBETA_", 60},
    {"EQSGAMMA|EQSGAMMASUB|_EQSGAMMA_|_EQSGAMMA_SUB_", 61},
    {"EQSNU|EQSNUSUB|_EQSNU_|_EQSNU_SUB_", 62},
    {"EQSPHI|_EQSPHI_", 63},
    {"EQSPHI11|_EQSPHI11_", 64},
    {"EQSPHI21|_EQSPHI21_", 65},
    {"EQSPHI22|_EQSPHI22_", 66},
    {"EQSALPHA|_EQSALPHA_", 67},
    {"EQUATION|EQUATIONS", 68},
    {"FACTLOAD|_FACTLOAD_", 80},
    {"FACTMEAN|_FACTMEAN_", 81},
    {"FACTFCOV|_FACTFCOV_", 82},
    {"FACTINTE|_FACTINTE_", 83},
    {"FACTERRV|_FACTERRV_", 84},
    {"MSTRUCTCOV|_MSTRUCTCOV_|_COV_", 88},
    {"MSTRUCTMEAN|_MSTRUCTMEAN_|_MEAN_", 89},
    {"ALL", 101},
    {"ALLMAT", 120},
    {"CENTRAL", 121},
    {"MEANVEC", 122},
    {"OUTER", 123},
};
// LMTESTS regions written as "MV > LV" and the like: (from, to) -> code, for
// a right arrow; a left arrow swaps the two sides.
struct LmPathRegion {
    std::string_view from;
    std::string_view to;
    int32_t code;
};
inline constexpr LmPathRegion kLmPathRegions[] = {
    {"MV", "MV", 2}, {"MV", "LV", 3}, {"LV", "LV", 4}, {"LV", "MV", 5}};
inline constexpr std::string_view kLmMatrixRegion = "MATRIX|MAT|MATSET";

}  // namespace pelox::grammar
