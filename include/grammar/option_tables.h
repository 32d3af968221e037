// The options of every statement that has options: where each lands in the
// statement node (flag bit or value slot), its value syntax and its range.
// GROUP and MODEL statements share the PROC statement's option groups, so an
// option that several statements accept is written here once.
#pragma once

#include "grammar/option_values.h"

namespace pelox::grammar {

namespace opt {

constexpr Option flag(std::string_view names, FlagBit f) {
    Option o;
    o.names = names;
    o.kind = OptKind::Flag;
    o.flag = f;
    return o;
}
constexpr Option number(std::string_view names, int slot, NumberRule r) {
    Option o;
    o.names = names;
    o.kind = OptKind::Number;
    o.slot = static_cast<int16_t>(slot);
    o.rule = r;
    return o;
}
// Alone sets `f`; "= number" sets `f` and stores the number.
constexpr Option number_or_alone(std::string_view names, FlagBit f, int slot, NumberRule r) {
    Option o = number(names, slot, r);
    o.flag = f;
    o.value_optional = true;
    return o;
}
constexpr Option pair(std::string_view names, int slot, int slot2, NumberRule r, NumberRule r2) {
    Option o = number(names, slot, r);
    o.kind = OptKind::NumberPair;
    o.slot2 = static_cast<int16_t>(slot2);
    o.rule2 = r2;
    return o;
}
constexpr Option keyword(std::string_view names, int slot, std::span<const KeywordValue> v) {
    Option o;
    o.names = names;
    o.kind = OptKind::Keyword;
    o.slot = static_cast<int16_t>(slot);
    o.values = v;
    return o;
}
constexpr Option keyword_list(std::string_view names, FlagBit f, std::span<const KeywordValue> v) {
    Option o;
    o.names = names;
    o.kind = OptKind::KeywordList;
    o.flag = f;
    o.values = v;
    return o;
}
constexpr Option keyword_or_number(std::string_view names, int slot, NumberRule r,
                                   std::span<const KeywordValue> v) {
    Option o = keyword(names, slot, v);
    o.kind = OptKind::KeywordOrNumber;
    o.rule = r;
    return o;
}
constexpr Option text(std::string_view names, int slot) {
    Option o;
    o.names = names;
    o.kind = OptKind::Text;
    o.slot = static_cast<int16_t>(slot);
    return o;
}
constexpr Option name(std::string_view names, int slot) {
    Option o = text(names, slot);
    o.kind = OptKind::Name;
    return o;
}
constexpr Option data_in(std::string_view names, int slot) {
    Option o = text(names, slot);
    o.kind = OptKind::DataSetIn;
    return o;
}
constexpr Option data_out(std::string_view names, int slot) {
    Option o = text(names, slot);
    o.kind = OptKind::DataSetOut;
    return o;
}
constexpr Option numbers(std::string_view names, int slot, NumberRule r) {
    Option o = number(names, slot, r);
    o.kind = OptKind::NumberList;
    return o;
}
constexpr Option names_list(std::string_view names, int slot) {
    Option o = text(names, slot);
    o.kind = OptKind::NameList;
    return o;
}
constexpr Option with_paren(Option o, std::span<const KeywordValue> p) {
    o.paren = p;
    return o;
}
constexpr Option bracketed(Option o) {
    o.bracket_required = true;
    return o;
}

}  // namespace opt

// --- PROC, GROUP and MODEL -----------------------------------------------------------
// Data sets and robust settings of a group (PROC and GROUP).
inline constexpr Option kGroupDataSetOptions[] = {
    opt::data_in("DATA", 26),
    opt::data_out("OUTSTAT", 27),
    opt::with_paren(opt::data_in("INWGT|INWEIGHT", 28), kInwgtInverse),
    opt::data_out("OUTWGT|OUTWEIGHT", 29),
    opt::number("ROBITER|ROBUSTITER", 31, int_between(0, 9999)),
    opt::number("ROBPHI|ROBUSTPHI", 32, between(0, 1)),
};

// Data sets of a model (PROC and MODEL).
inline constexpr Option kModelDataSetOptions[] = {
    opt::data_in("INMODEL|INRAM", 21),           opt::data_out("OUTMODEL|OUTRAM", 22),
    opt::data_out("OUTEST|OUTVAR", 23),          opt::data_in("INEST|INVAR|ESTDATA", 24),
    opt::number("DEMPHAS|DE$", 25, at_least(0)),
};

inline constexpr Option kResidualOption = [] {
    Option o =
        opt::with_paren(opt::keyword("RESIDUAL|RESIDUALS|RES$", 5, kResidualKinds), kResidualTally);
    o.flag = F(40, 0x02);
    o.value_optional = true;
    return o;
}();

inline constexpr Option kPlotsOption = [] {
    Option o = opt::keyword_list("PLOTS|PLOT$", F(41, 0x40), kPlotValues);
    o.value_optional = true;
    return o;
}();

// Data options (PROC, GROUP and MODEL).
inline constexpr Option kDataOptions[] = {
    opt::flag("BIASKUR", F(40, 0x40)),
    opt::flag("SIMPLE|S", F(41, 0x80)),
    opt::flag("PWEIGHT|PW$", F(40, 0x10)),
    opt::flag("INWGTINV|INWEIGHTINV", F(42, 0x10)),
    opt::flag("KURTOSIS|KU$", F(40, 0x08)),
    opt::flag("PCORR", F(40, 0x04)),
    kResidualOption,
    opt::flag("NOMISSPAT", F(42, 0x08)),
    opt::number("NOBS", 1, at_least(0)),
    opt::number("RDF|DFR$", 3, at_least(0)),
    opt::number("EDF$|DFE$", 4, at_least(1)),
    [] {
        Option o = opt::keyword("VARDEF", 2, kVardefValues);
        o.kind = OptKind::KeywordText;
        return o;
    }(),
    opt::number_or_alone("RIDGE", F(40, 0x20), 6, at_least(0)),
    opt::number("WRIDGE", 7, at_least(0)),
    opt::number("WPENALTY|WPEN$", 11, at_least(0)),
    kPlotsOption,
    opt::number("MAXMISSPAT", 12, between(1, 9999)),
    opt::number("PROPMISSPAT$", 13, between(0, 1)),
    opt::number("TMISSPAT|THRESHOLDMISSPAT$|THRESMISSPAT$", 14, between(0, 1)),
    opt::number("ALPHAOUT|ALPHAOUTLIER$", 15, between(0, 1)),
    opt::number("ALPHALEV|ALPHALEVERAGE$", 16, between(0, 1)),
    opt::number("MAXOUTLIER|MAXOUTLIERS$|MAXOUT$", 18, between(0, 9999)),
    opt::number("MAXLEVERAGE|MAXLEVERAGES$|MAXLEV$", 19, between(0, 9999)),
};

// Model print options (PROC and MODEL).
inline constexpr Option kModelPrintOptions[] = {
    opt::flag("NOMOD", F(43, 0x02)),
    opt::flag("NOSTAND", F(43, 0x01)),
    opt::flag("EFFPART|TOTEFF|PARTEFF|TE", F(43, 0x40)),
    opt::flag("PLATCOV|PLATMOM|PLC$", F(43, 0x20)),
    opt::flag("MEANSTR", F(44, 0x40)),
    opt::flag("NOMEANSTR", F(44, 0x20)),
    opt::flag("GENPATH|EXTENDPATH", F(44, 0x10)),
    opt::flag("PESTIM|PES$", F(44, 0x08)),
    opt::flag("PINITIAL|PIN$", F(44, 0x04)),
    opt::flag("STDERR|SE$", F(44, 0x02)),
    opt::flag("NOSTDERR|NOSE$", F(44, 0x01)),
    opt::flag("ORDERSPEC|ORDERS$", F(45, 0x80)),
    opt::flag("NOORDERSPEC|NOORDERS$", F(45, 0x40)),
    opt::flag("PARMNAME|PARMN$", F(45, 0x20)),
    opt::flag("NOPARMNAME|NOPARMN$", F(45, 0x10)),
    opt::flag("READADDPARM|READADD$", F(45, 0x08)),
};

inline constexpr Option kBaseFuncOption45 = [] {
    Option o = opt::pair("BASEFUNC", 45, 46, at_least(0), at_least(0));
    o.kind = OptKind::BaseFunc;
    return o;
}();

// The options of the PROC statement alone.
inline constexpr Option kProcOptions[] = {
    opt::data_out("OUTFIT", 33),
    opt::data_in("BASEFIT|INBASEFIT$", 34),
    opt::keyword("METHOD|MET$|M", 35, kMethodValues),
    opt::keyword("TECHNIQUE|TECH$|OMETHOD$|OM$", 36, kTechniqueValues),
    opt::keyword("UPDATE|UPD$", 64, kUpdateValues),
    opt::number("LINESEARCH|LIS$|SMETHOD$|SM$", 65, int_between(1, 5)),
    opt::pair("MAXITER|MAXIT$", 54, 55, or_missing(any_number()), or_missing(any_number())),
    opt::number("MAXFUNC|MAXFU$", 56, at_least(0)),
    opt::number("GCONV|GTOL$", 57, at_least(0)),
    opt::number("FCONV|FTOL$", 58, at_least(0)),
    opt::number("XCONV|XTOL$", 67, at_least(0)),
    opt::number("INSTEP|SALPHA$|RADIUS$", 51, at_least(0)),
    opt::number("LSPRECISION|LSP$|SPRECISION$|SP$", 52, at_least(0)),
    opt::number("UTIME$", 53, at_least(0)),
    opt::number("G4", 66, int_at_least(0)),
    opt::number("COVSING", 59, at_least(0)),
    opt::number("ASINGULAR|ASING$", 60, at_least(0)),
    opt::number("MSINGULAR|MSING$", 61, at_least(0)),
    opt::number("VSINGULAR|VSING$", 62, at_least(0)),
    opt::number("SINGULAR|SING$", 38, at_least(0)),
    opt::number("START", 48, any_number()),
    opt::number("SLMW", 50, at_least(0)),
    opt::number("RANDOM", 49, int_at_least(1)),
    [] {
        Option o = opt::keyword("ROBUST|ROB$", -1, kRobustValues);
        o.value_optional = true;
        o.alone_flag = F(49, 0x02);
        return o;
    }(),
    opt::number("ANALYTIC$", 42, int_at_least(0)),
    opt::number("ALPHA", 47, between(0, 1)),
    opt::number("ALPHARMS|ALPHARMSEA", 40, between(0, 1)),
    opt::number("ALPHAECV", 41, between(0, 1)),
    opt::number("CLOSEFIT", 43, at_least(0)),
    opt::keyword_or_number("CHICORRECT|CHICORR$", 44, between(0, 1), kChiCorrectValues),
    opt::number("DFREDUCE|DFRED$", 37, any_number()),
    kBaseFuncOption45,
    opt::keyword("INFORMATION$|INFORM$", -1, kInformationValues),
    opt::keyword("ASYCOV|ASC$", 39, kAsycovValues),
    opt::keyword("MEANPATTERN|MEANPAT$", -1, kMeanPatternValues),
    opt::keyword("COVPATTERN|COVPAT$", -1, kCovPatternValues),
    opt::flag("PDETERM|PDE$", F(42, 0x01)),
    opt::flag("PRIMAT|PMAT$", F(42, 0x02)),
    opt::flag("MODIFICATION|MOD", F(43, 0x04)),
    opt::flag("NOPRINT|NOP$", F(45, 0x04)),
    opt::flag("PRINT|PRI$", F(45, 0x02)),
    opt::flag("PSHORT|SHORT|PSH$", F(45, 0x01)),
    opt::flag("PSUMMARY|SUMMARY$|PSUM$", F(46, 0x80)),
    opt::flag("PALL|ALL", F(46, 0x40)),
    opt::flag("PCOVES|PCE$", F(46, 0x10)),
    opt::flag("ORDERMODELS|ORDERMO$", F(46, 0x08)),
    opt::flag("ORDERGROUPS|ORDERG$", F(46, 0x02)),
    opt::flag("ORDERALL", F(46, 0x01)),
    opt::flag("NOINDEXTYPE", F(47, 0x80)),
    opt::flag("COVARIANCE|COV", F(47, 0x40)),
    opt::flag("CORRELATION|CORR", F(47, 0x20)),
    opt::flag("NOADJDF", F(47, 0x10)),
    opt::flag("CI|CL", F(47, 0x08)),
    opt::flag("MEMBER$", F(50, 0x40)),
    opt::flag("SEPARATE$|COMPSEP$", F(50, 0x20)),
    opt::flag("DEVTEST$", F(51, 0x40)),
    opt::flag("DERCHECK$", F(51, 0x20)),
    opt::flag("PERROR$", F(51, 0x10)),
    opt::flag("PUNDOC$|PUND$", F(51, 0x08)),
    opt::flag("TESTZMA$", F(51, 0x04)),
    opt::flag("CHKMEM$", F(51, 0x02)),
    opt::flag("_FORCE_SEQ$", F(51, 0x01)),
    opt::flag("_FORCE_NO_MISSGROUP$", F(52, 0x80)),
};

// GROUP [n] [/ options]: the number in slot 21, LABEL= in 22, and the PROC's
// group data-set options and data options in the PROC's places.
inline constexpr Option kGroupOwnOptions[] = {opt::text("LABEL|NAME", 22)};
// MODEL [n] [/ options]: the number in slot 26, LABEL= in 27, GROUPS= (group
// numbers as doubles) in 30, and the PROC's model data-set options (21-25),
// data options and model print options in the PROC's places.
inline constexpr Option kModelOwnOptions[] = {
    opt::text("LABEL|NAME", 27),
    opt::numbers("GROUP|GROUPS$", 30, int_between(1, 9999)),
};
inline constexpr Option kRefmodelOptions[] = {
    opt::flag("ALLNEWPARMS|ALLNEWPARM$", F(40, 0x40)),
    opt::name("PARM_PREFIX", 2),
    opt::name("PARM_SUFFIX", 3),
};

// --- analysis statements ------------------------------------------------------------------
inline constexpr Option kFitindexOptions[] = {
    opt::number("ALPHARMS|ALPHARMSEA", 1, between(0, 1)),
    opt::number("ALPHAECV", 2, between(0, 1)),
    opt::number("CLOSEFIT", 3, at_least(0)),
    opt::keyword_or_number("CHICORRECT|CHICORR$", 4, between(0, 1), kFitChiCorrectValues),
    opt::number("DFREDUCE|DFRED$", 5, any_number()),
    opt::data_out("OUTFIT", 6),
    opt::data_in("BASEFIT|INBASEFIT$", 7),
    [] {
        Option o = kBaseFuncOption45;
        o.slot = 8;
        o.slot2 = 9;
        return o;
    }(),
    opt::flag("NOADJDF", F(65, 0x40)),
    opt::flag("NOINDEXTYPE", F(65, 0x20)),
    opt::with_paren(opt::keyword_list("ON|ONLIST", {}, kFitOnValues), kFitOnOnly),
    opt::keyword_list("OFF|OFFLIST", {}, kFitOffValues),
};

inline constexpr Option kNloptionsOptions[] = {
    opt::keyword("TECHNIQUE|TECH$|OMETHOD$|OM$", 41, kNlTechniqueValues),
    opt::number("VERSION|VS$", 43, int_between(1, 3)),
    opt::keyword("UPDATE|UPD$", 42, kUpdateValues),
    opt::number("LINESEARCH|LIS$|SMETHOD$|SM$", 40, int_between(1, 8)),
    opt::number("INSTEP|SALPHA_$|RADIUS$", 25, at_least(0)),
    opt::number("LSPRECISION|LSP$|SPRECISION$|SP$", 29, at_least(0)),
    opt::pair("MAXSTEP", 32, 78, at_least(0), int_at_least(0)),
    opt::number_or_alone("DAMPSTEP|DS$", F(40, 0x40), 10, at_least(0)),
    opt::number("INFSTEP$", 23, at_least(0)),
    opt::pair("MAXITER|MAXIT$", 31, 77, or_missing(any_number()), or_missing(any_number())),
    opt::number("MAXFUNC|MAXFU$", 30, at_least(0)),
    opt::pair("ABSFCONV|ABSFTOL$", 2, 70, at_least(0), int_at_least(0)),
    opt::pair("ABSGCONV|ABSGTOL$", 3, 71, at_least(0), int_at_least(0)),
    opt::pair("ABSXCONV|ABSXTOL$", 4, 72, at_least(0), int_at_least(0)),
    opt::pair("GCONV|GTOL$", 20, 76, at_least(0), int_at_least(0)),
    opt::pair("XCONV|XTOL$", 45, 79, at_least(0), int_at_least(0)),
    opt::pair("FCONV|FTOL$", 12, 74, at_least(0), int_at_least(0)),
    opt::pair("FCONV2|FTOL2$", 11, 73, at_least(0), int_at_least(0)),
    opt::pair("GCONV2|GTOL2$", 19, 75, at_least(0), int_at_least(0)),
    opt::number("ABSCONV|ABSTOL$", 1, any_number()),
    opt::number("MAXTIME", 33, at_least(0)),
    opt::number("FSIZE", 17, at_least(0)),
    opt::number("XSIZE", 46, at_least(0)),
    opt::number("MINITER|MINIT$", 34, int_at_least(0)),
    opt::number("RESTART|REST$|NRESTART$|NREST$", 37, at_least(1)),
    opt::number_or_alone("INHESSIAN|INHESS$|HESLOAD$", F(40, 0x02), 24, at_least(0)),
    opt::number("SINGULAR|SING$", 39, between(0, 1)),
    opt::number("HESCAL|HS$", 22, int_between(0, 3)),
    opt::number("ASINGULAR|ASING$", 5, at_least(0)),
    opt::number("MSINGULAR|MSING$", 35, at_least(0)),
    opt::number("VSINGULAR|VSING$", 44, at_least(0)),
    opt::flag("DIAHES", F(40, 0x20)),
    opt::number("LCEPSILON|LCEPS$|LCE$", 27, at_least(0)),
    opt::number("LCDEACT|LCD$|DEACTOL$", 26, any_number()),
    opt::number("LCSINGULAR|LCSING$|LCS$|LDCTOL$", 28, at_least(0)),
    opt::number("COVFUZZ", 47, at_least(0)),
    opt::flag("NOPRINT|NOP$", F(41, 0x80)),
    opt::flag("PALL|ALL", F(41, 0x40)),
    opt::flag("PHISTORY|HISTORY|PHIS$", F(41, 0x20)),
    opt::flag("PLONG|LONG", F(41, 0x08)),
    opt::flag("PSHORT|SHORT|PSH$", F(41, 0x04)),
    opt::flag("PSUMMARY|SUMMARY_$|PSUM$", F(41, 0x02)),
    opt::flag("PHISTPARMS", F(42, 0x40)),
    opt::number("RANDOM", 36, int_at_least(1)),
    opt::flag("NOMISS", F(40, 0x01)),
    opt::name("SOCKET", 48),
};

inline constexpr Option kLmtestsOptions[] = {
    opt::flag("NODEFAULT", F(40, 0x40)),    opt::flag("DEFAULT", F(40, 0x20)),
    opt::flag("NORANK|NOR$", F(40, 0x10)),  opt::flag("LMMAT", F(40, 0x08)),
    opt::number("MAXRANK", 1, at_least(0)),
};

inline constexpr Option kLabelOptions[] = {opt::text("LABEL|NAME", 2)};

inline constexpr Option kProfileOptions[] = {
    [] {
        Option o = opt::numbers("ALPHA|A$", 2, any_number());
        o.flag = F(40, 0x40);
        return o;
    }(),
    opt::number("FFACTOR", 3, at_least(0)),
    opt::number("FEASRATIO", 4, at_least(0)),
    opt::number("MAXITER|MAXIT$", 5, at_least(0)),
    opt::keyword("FORCHI", 6, kForChiValues),
    opt::flag("OUTTABLE", F(40, 0x20)),
    opt::flag("PITER", F(42, 0x04)),
};

inline constexpr Option kOutfilesOptions[] = {
    [] {
        Option o = opt::data_out("OUTSTAT", 1);
        o.kind = OptKind::DataSetNumbers;
        o.slot2 = 5;
        o.sub = "GROUP|GROUPS$";
        o.rule = int_between(1, 9999);
        return o;
    }(),
    [] {
        Option o = opt::data_out("OUTWGT|OUTWEIGHT", 2);
        o.kind = OptKind::DataSetNumbers;
        o.slot2 = 6;
        o.sub = "GROUP|GROUPS$";
        o.rule = int_between(1, 9999);
        return o;
    }(),
    [] {
        Option o = opt::data_out("OUTMODEL|OUTRAM", 4);
        o.kind = OptKind::DataSetNumbers;
        o.slot2 = 8;
        o.sub = "MODEL|MODELS$";
        o.rule = int_between(1, 9999);
        return o;
    }(),
};

inline constexpr Option kPathdiagramOptions[] = {
    opt::bracketed(opt::numbers("MODEL|MODELS$", 1, int_between(1, 9999))),
    opt::keyword_list("DIAGRAM|DIAGRAMS$|SOLUTION|SOLUTIONS$", {}, kDiagramValues),
    opt::keyword("ARRANGE|ARRANGEMENT|METHOD", 2, kArrangeValues),
    opt::bracketed(opt::names_list("STRUCTADD", 3)),
    opt::keyword("MEANS|MEAN|MEANPARM", -1, kDiagramMeanValues),
    opt::keyword("VARIANCES|VARIANCE|VARPARM", -1, kDiagramVarianceValues),
    opt::number_or_alone("EMPHSTRUCT", F(49, 0x02), 26, between(0, 5)),
    opt::flag("USEERRORS|USEERROR$|USEERR$", F(50, 0x10)),
    opt::flag("EXOGCOV|EXOGCOVARIANCE$", F(50, 0x08)),
    opt::with_paren(opt::flag("STRUCTURAL|STRUCT", F(50, 0x04)), kStructuralOnly),
    opt::flag("PARMNAMES|PARMNAME|PARM", F(50, 0x01)),
    opt::flag("NOINITPARM|NOINITPARMNAME$", F(51, 0x80)),
    opt::flag("NOESTIM|NOEST$", F(51, 0x40)),
    opt::flag("NOFITTABLE|NOFIT$", F(51, 0x20)),
    opt::flag("NOFLAGS|NOFLAG$", F(51, 0x10)),
    opt::flag("NOVARIANCE", F(51, 0x08)),
    opt::flag("NOEXOGVAR|NOEXOGVARIANCE$", F(51, 0x04)),
    opt::flag("NOERRVAR|NOERRORVARIANCE$", F(51, 0x02)),
    opt::flag("NOCOV|NOCOVARIANCE$", F(51, 0x01)),
    opt::flag("NOEXOGCOV|NOEXOGCOVARIANCE$", F(52, 0x80)),
    opt::flag("NOERRCOV|NOERRORCOVARIANCE$", F(52, 0x40)),
    opt::flag("NOMEAN|NOMEANS$", F(52, 0x20)),
    opt::flag("NOTITLE", F(52, 0x10)),
    [] {
        Option o = opt::number("OMITPATH|OMITPATHS$|OMITLINKS$|OMITLINK$|OMIT$", 5, any_number());
        o.kind = OptKind::PathList;
        return o;
    }(),
    [] {
        Option o = opt::number(
            "DESTROYER|DESTROYERS$|DESTROYERPATH|DESTROYERPATHS$|DESTROYERLINK$|DESTROYERLINKS$",
            10, any_number());
        o.kind = OptKind::PathList;
        return o;
    }(),
    [] {
        Option o = opt::pair("LABEL|LABELS$", 27, 28, any_number(), any_number());
        o.kind = OptKind::LabelPairs;
        return o;
    }(),
    opt::text("TITLE", 15),
    opt::text("DIAGRAMLABEL|DLABEL$", 16),
    opt::number("FACTORSIZE|FACTSIZE", 24, between(0, 5)),
    opt::number("ERRORSIZE|ERRSIZE", 25, between(0, 5)),
    opt::number("DECP", 22, int_between(0, 4)),
    opt::number("DECPFIT", 23, int_between(0, 4)),
    [] {
        Option o = opt::bracketed(opt::keyword_list("FITINDEX", F(52, 0x08), kDiagramFitValues));
        o.slot = 29;
        return o;
    }(),
    opt::number("LINK_FONTSIZE$|LFS$", 21, int_between(10, 20)),
    opt::number("SETHEIGHT$", 17, int_between(100, 32767)),
    opt::number("SETWIDTH$", 18, int_between(100, 32767)),
    opt::number("DIAGRAMHEIGHT$", 19, between(1, 5)),
    opt::number("DIAGRAMWIDTH$", 20, between(1, 5)),
    [] {
        Option o = opt::keyword("KEEPASPECTRATIO$|KR$", -1, kOnOffValues);
        o.value_optional = true;
        return o;
    }(),
};

// --- model statements -----------------------------------------------------------------------
inline constexpr Option kFactorOptions[] = {
    opt::number("N", 1, int_between(0, 9999)),
    opt::keyword("ROTATE|R", 2, kRotationValues),
    [] {
        Option o = opt::keyword("NORM", 4, kNormValues);
        o.value_optional = true;
        o.has_alone_code = true;
        o.alone_code = 1;
        return o;
    }(),
    opt::number("ALPHA", 5, between(0, 100)),
    opt::number_or_alone("COVER|CI", F(40, 0x20), 6, at_least(0)),
    opt::number("RITER", 7, int_between(0, 9999)),
    opt::number("RCONV|RCONVERGE$", 8, at_least(0)),
    opt::number("GAMMA", 9, any_number()),
    opt::number("TAU", 10, any_number()),
    opt::flag("COMPONENT|PC|COMP$", F(40, 0x10)),
    opt::flag("HEYWOOD$|HEY", F(40, 0x40)),
};

inline constexpr Option kLismodOptions[] = {
    opt::names_list("XVAR|XV$|X$", 1),
    opt::names_list("YVAR|YV$|Y$", 2),
    opt::names_list("ETAVAR|ETAV$|ETA$", 3),
    opt::names_list("XIVAR|XIV$|XI$|KSIVAR$|KSIV$|KSI$", 4),
};

inline constexpr Option kMstructOptions[] = {opt::names_list("VAR", 1)};

}  // namespace pelox::grammar
