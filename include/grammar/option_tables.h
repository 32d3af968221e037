// The options of every statement that has options: where each lands in the
// statement node (flag bit or value slot), its value syntax and its range.
// GROUP and MODEL statements share the PROC statement's option groups, so an
// option that several statements accept is written here once.
#pragma once

#include "grammar/option_values.h"

namespace pelox::grammar {

namespace opt {

// The slot of a keyword option whose values only set flags.
inline constexpr int kNoSlot = -1;

// Builds a switch without a value. No slot, rule or value table is filled in, so the flag bit is
// the one place where the statement node records that the option was written. In `names`, "|"
// separates the accepted spellings, as in "EFFPART|TOTEFF|PARTEFF|TE", and all of them lead to the
// same bit.
constexpr Option flag(std::string_view names, FlagBit f) {
    Option o;
    o.names = names;
    o.kind = OptKind::Flag;
    o.flag = f;
    return o;
}
// The base of the numeric builders: number_or_alone, pair and numbers call it for the names, slot
// and rule and then change what differs. It sets no flag, so an option built with it alone shows
// up in the node through its slot.
constexpr Option number(std::string_view names, int slot, NumberRule r) {
    Option o;
    o.names = names;
    o.kind = OptKind::Number;
    // The cast is explicit, so a slot index above 32767 would change its value here without a
    // compiler warning. Slot constants have to stay within int16_t.
    o.slot = static_cast<int16_t>(slot);
    o.rule = r;
    return o;
}
// Alone sets `f`; "= number" sets `f` and stores the number.
constexpr Option number_or_alone(std::string_view names, FlagBit f, int slot, NumberRule r) {
    // The kind stays Number; what makes the value optional is value_optional below, not a kind of
    // its own.
    Option o = number(names, slot, r);
    // The flag records that the option was written, the slot which number came with it. RIDGE
    // alone sets kRidge and gives no number for kSlotRidge; RIDGE=0.1 sets kRidge and puts 0.1 in
    // kSlotRidge. A phase that looks at the slot alone cannot rely on it to notice the first form.
    o.flag = f;
    o.value_optional = true;
    return o;
}
// Two numbers with a slot and a range of their own. MAXSTEP, for example, takes any number from 0
// up for kMaxStep but a whole number from 0 up for kMaxStepN. BASEFUNC= and the LABEL= of
// PATHDIAGRAM also start from this builder, for its two slots, and then replace the kind.
constexpr Option pair(std::string_view names, int slot, int slot2, NumberRule r, NumberRule r2) {
    Option o = number(names, slot, r);
    // Replaces the Number kind that number() has set; without this line slot2 and rule2 would be
    // filled in under a kind meant for a single number.
    o.kind = OptKind::NumberPair;
    o.slot2 = static_cast<int16_t>(slot2);
    o.rule2 = r2;
    return o;
}
// One word out of the table `v`. The span is a view and holds no entries itself, so `v` has to be
// a table that lives as long as the option does, which for the constants below means static
// storage.
constexpr Option keyword(std::string_view names, int slot, std::span<const KeywordValue> v) {
    Option o;
    o.names = names;
    o.kind = OptKind::Keyword;
    // kNoSlot (-1) passes through the cast unchanged. Options such as INFORMATION= and COVPATTERN=
    // give it because their values set flags and there is no code to store.
    o.slot = static_cast<int16_t>(slot);
    o.values = v;
    return o;
}
// Several words from one table. No slot is set here: the result lies in the flags, `f` for the
// option itself and those of the values. ON=, OFF= and DIAGRAM= pass {} for `f`, as they have no
// flag of their own, while PLOTS= passes kPlots.
constexpr Option keyword_list(std::string_view names, FlagBit f, std::span<const KeywordValue> v) {
    Option o;
    o.names = names;
    o.kind = OptKind::KeywordList;
    o.flag = f;
    o.values = v;
    return o;
}
// Both forms share one slot. CHICORRECT= takes either a word of its value table or a number from 0
// to 1, and either one ends up in kSlotChiCorrect, so the codes in the table have to be told apart
// from the numbers that the rule admits.
constexpr Option keyword_or_number(std::string_view names, int slot, NumberRule r,
                                   std::span<const KeywordValue> v) {
    Option o = keyword(names, slot, v);
    // Set after keyword() has filled in the slot and the values, since keyword() itself leaves the
    // kind at Keyword, under which the rule on the next line would have no number to apply to.
    o.kind = OptKind::KeywordOrNumber;
    o.rule = r;
    return o;
}
// The base of the builders whose value is not a number or a table word: name, data_in, data_out
// and names_list take its names and slot and change the kind. It sets no rule, so an option
// derived from it that also takes numbers, like those of OUTFILES, has to add one.
constexpr Option text(std::string_view names, int slot) {
    Option o;
    o.names = names;
    o.kind = OptKind::Text;
    o.slot = static_cast<int16_t>(slot);
    return o;
}
// Differs from text() in the kind alone, which is what separates a value such as PARM_PREFIX= or
// SOCKET= from free text such as LABEL= or TITLE=.
constexpr Option name(std::string_view names, int slot) {
    Option o = text(names, slot);
    o.kind = OptKind::Name;
    return o;
}
// A data set that the step reads. The separate kind keeps the direction in the table: INEST= and
// OUTEST= are alike in names and slot handling and differ in this and data_out's kind, so choosing
// the wrong builder would turn an input into an output.
constexpr Option data_in(std::string_view names, int slot) {
    Option o = text(names, slot);
    o.kind = OptKind::DataSetIn;
    return o;
}
// The counterpart of data_in for a data set that the step writes. The options of OUTFILES start
// from it too, but exchange the kind because they also take a list of numbers.
constexpr Option data_out(std::string_view names, int slot) {
    Option o = text(names, slot);
    o.kind = OptKind::DataSetOut;
    return o;
}
// The rule is the range of the numbers in the list, not of their count: GROUPS= on MODEL takes
// group numbers from 1 to 9999, and nothing in the option limits how many are written.
constexpr Option numbers(std::string_view names, int slot, NumberRule r) {
    Option o = number(names, slot, r);
    o.kind = OptKind::NumberList;
    return o;
}
// The list form of name(): the names of one option go to a single slot, so two lists that must be
// kept apart, such as XVAR= and YVAR=, need two options with different slots.
constexpr Option names_list(std::string_view names, int slot) {
    Option o = text(names, slot);
    o.kind = OptKind::NameList;
    return o;
}
// Adds a table of words that may follow in parentheses. It takes the option by value and returns
// the changed copy, so it can wrap the result of another builder inside a constant initializer.
// The kind is left as it is, which lets it serve a data set (INWGT=), a keyword (RESIDUAL=), a
// keyword list (ON=) and a plain flag (STRUCTURAL).
constexpr Option with_paren(Option o, std::span<const KeywordValue> p) {
    o.paren = p;
    return o;
}
// Marks a list that must be written in brackets. The mark is set per option and does not come with
// the list kinds: MODEL= on PATHDIAGRAM has it, GROUPS= on MODEL does not, though both are built
// with numbers().
constexpr Option bracketed(Option o) {
    o.bracket_required = true;
    return o;
}

}  // namespace opt

// --- PROC, GROUP and MODEL -----------------------------------------------------------
// Data sets and robust settings of a group (PROC and GROUP).
inline constexpr Option kGroupDataSetOptions[] = {
    opt::data_in("DATA", procopt::kSlotData),
    opt::data_out("OUTSTAT", procopt::kSlotOutStat),
    opt::with_paren(opt::data_in("INWGT|INWEIGHT", procopt::kSlotInWgt), kInwgtInverse),
    opt::data_out("OUTWGT|OUTWEIGHT", procopt::kSlotOutWgt),
    opt::number("ROBITER|ROBUSTITER", procopt::kSlotRobIter, int_between(0, 9999)),
    opt::number("ROBPHI|ROBUSTPHI", procopt::kSlotRobPhi, between(0, 1)),
};

// Data sets of a model (PROC and MODEL).
inline constexpr Option kModelDataSetOptions[] = {
    opt::data_in("INMODEL|INRAM", procopt::kSlotInModel),
    opt::data_out("OUTMODEL|OUTRAM", procopt::kSlotOutModel),
    opt::data_out("OUTEST|OUTVAR", procopt::kSlotOutEst),
    opt::data_in("INEST|INVAR|ESTDATA", procopt::kSlotInEst),
    opt::number("DEMPHAS|DE$", procopt::kSlotDemphas, at_least(0)),
};

// A named constant because no single builder gives this combination: a keyword with a slot, a
// parenthesized word table, a flag and an optional value. As an element of kDataOptions it holds
// for PROC, GROUP and MODEL alike.
inline constexpr Option kResidualOption = [] {
    Option o = opt::with_paren(
        opt::keyword("RESIDUAL|RESIDUALS|RES$", procopt::kSlotResidualKind, kResidualKinds),
        kResidualTally);
    // keyword() sets no flag, so it is added here. Together with value_optional it gives the
    // scheme of number_or_alone: RESIDUAL without a value is recorded by kResidual, as there is
    // then no word to put into kSlotResidualKind.
    o.flag = F(procopt::kResidual);
    o.value_optional = true;
    return o;
}();

// PLOTS may stand alone or with a list of words. A keyword list has no slot, so kPlots is what
// records the bare form, while the listed words act through the entries of kPlotValues.
inline constexpr Option kPlotsOption = [] {
    Option o = opt::keyword_list("PLOTS|PLOT$", F(procopt::kPlots), kPlotValues);
    o.value_optional = true;
    return o;
}();

// Data options (PROC, GROUP and MODEL).
inline constexpr Option kDataOptions[] = {
    opt::flag("BIASKUR", F(procopt::kBiasKur)),
    opt::flag("SIMPLE|S", F(procopt::kSimple)),
    opt::flag("PWEIGHT|PW$", F(procopt::kPweight)),
    opt::flag("INWGTINV|INWEIGHTINV", F(procopt::kInWgtInv)),
    opt::flag("KURTOSIS|KU$", F(procopt::kKurtosis)),
    opt::flag("PCORR", F(procopt::kPcorr)),
    kResidualOption,
    opt::flag("NOMISSPAT", F(procopt::kNoMissPat)),
    opt::number("NOBS", procopt::kSlotNobs, at_least(0)),
    opt::number("RDF|DFR$", procopt::kSlotRdf, at_least(0)),
    opt::number("EDF$|DFE$", procopt::kSlotEdf, at_least(1)),
    [] {
        // The slot and the value table of an ordinary keyword are kept and the kind is exchanged
        // for KeywordText, for which there is no builder. Calling opt::keyword without the next
        // line would bring VARDEF= back to the plain Keyword handling.
        Option o = opt::keyword("VARDEF", procopt::kSlotVardef, kVardefValues);
        o.kind = OptKind::KeywordText;
        return o;
    }(),
    opt::number_or_alone("RIDGE", F(procopt::kRidge), procopt::kSlotRidge, at_least(0)),
    opt::number("WRIDGE", procopt::kSlotWridge, at_least(0)),
    opt::number("WPENALTY|WPEN$", procopt::kSlotWpenalty, at_least(0)),
    kPlotsOption,
    opt::number("MAXMISSPAT", procopt::kSlotMaxMissPat, between(1, 9999)),
    opt::number("PROPMISSPAT$", procopt::kSlotPropMissPat, between(0, 1)),
    opt::number("TMISSPAT|THRESHOLDMISSPAT$|THRESMISSPAT$", procopt::kSlotTMissPat, between(0, 1)),
    opt::number("ALPHAOUT|ALPHAOUTLIER$", procopt::kSlotAlphaOut, between(0, 1)),
    opt::number("ALPHALEV|ALPHALEVERAGE$", procopt::kSlotAlphaLev, between(0, 1)),
    opt::number("MAXOUTLIER|MAXOUTLIERS$|MAXOUT$", procopt::kSlotMaxOutlier, between(0, 9999)),
    opt::number("MAXLEVERAGE|MAXLEVERAGES$|MAXLEV$", procopt::kSlotMaxLeverage, between(0, 9999)),
};

// Model print options (PROC and MODEL).
inline constexpr Option kModelPrintOptions[] = {
    opt::flag("NOMOD", F(procopt::kNoMod)),
    opt::flag("NOSTAND", F(procopt::kNoStand)),
    opt::flag("EFFPART|TOTEFF|PARTEFF|TE", F(procopt::kEffPart)),
    opt::flag("PLATCOV|PLATMOM|PLC$", F(procopt::kPlatCov)),
    opt::flag("MEANSTR", F(procopt::kMeanStr)),
    opt::flag("NOMEANSTR", F(procopt::kNoMeanStr)),
    opt::flag("GENPATH|EXTENDPATH", F(procopt::kGenPath)),
    opt::flag("PESTIM|PES$", F(procopt::kPestim)),
    opt::flag("PINITIAL|PIN$", F(procopt::kPinitial)),
    opt::flag("STDERR|SE$", F(procopt::kStdErr)),
    opt::flag("NOSTDERR|NOSE$", F(procopt::kNoStdErr)),
    opt::flag("ORDERSPEC|ORDERS$", F(procopt::kOrderSpec)),
    opt::flag("NOORDERSPEC|NOORDERS$", F(procopt::kNoOrderSpec)),
    opt::flag("PARMNAME|PARMN$", F(procopt::kParmName)),
    opt::flag("NOPARMNAME|NOPARMN$", F(procopt::kNoParmName)),
    opt::flag("READADDPARM|READADD$", F(procopt::kReadAddParm)),
};

// A function value and its degrees of freedom, both from 0 up: a value of 820.5 with DF=36 goes to
// kSlotBaseFunc as 820.5 and to kSlotBaseFuncDf as 36. The DF= part may be left out, but the
// option then has no effect; inert_options.h lists that case as InertWhen::WithoutDf. FITINDEX
// copies this constant, so a change to the names or ranges here reaches both statements.
inline constexpr Option kBaseFuncOption = [] {
    Option o = opt::pair("BASEFUNC", procopt::kSlotBaseFunc, procopt::kSlotBaseFuncDf, at_least(0),
                         at_least(0));
    // Replaces NumberPair, since the second number is introduced by DF= and is not simply the next
    // number, as in the other pairs.
    o.kind = OptKind::BaseFunc;
    return o;
}();

// The options of the PROC statement alone.
inline constexpr Option kProcOptions[] = {
    opt::data_out("OUTFIT", procopt::kSlotOutFit),
    opt::data_in("BASEFIT|INBASEFIT$", procopt::kSlotBaseFit),
    opt::keyword("METHOD|MET$|M", procopt::kSlotMethod, kMethodValues),
    opt::keyword("TECHNIQUE|TECH$|OMETHOD$|OM$", procopt::kSlotTechnique, kTechniqueValues),
    opt::keyword("UPDATE|UPD$", procopt::kSlotUpdate, kUpdateValues),
    opt::number("LINESEARCH|LIS$|SMETHOD$|SM$", procopt::kSlotLineSearch, int_between(1, 5)),
    opt::pair("MAXITER|MAXIT$", procopt::kSlotMaxIter, procopt::kSlotMaxIter2,
              or_missing(any_number()), or_missing(any_number())),
    opt::number("MAXFUNC|MAXFU$", procopt::kSlotMaxFunc, at_least(0)),
    opt::number("GCONV|GTOL$", procopt::kSlotGconv, at_least(0)),
    opt::number("FCONV|FTOL$", procopt::kSlotFconv, at_least(0)),
    opt::number("XCONV|XTOL$", procopt::kSlotXconv, at_least(0)),
    opt::number("INSTEP|SALPHA$|RADIUS$", procopt::kSlotInstep, at_least(0)),
    opt::number("LSPRECISION|LSP$|SPRECISION$|SP$", procopt::kSlotLsPrecision, at_least(0)),
    opt::number("UTIME$", procopt::kSlotUtime, at_least(0)),
    opt::number("G4", procopt::kSlotG4, int_at_least(0)),
    opt::number("COVSING", procopt::kSlotCovSing, at_least(0)),
    opt::number("ASINGULAR|ASING$", procopt::kSlotASingular, at_least(0)),
    opt::number("MSINGULAR|MSING$", procopt::kSlotMSingular, at_least(0)),
    opt::number("VSINGULAR|VSING$", procopt::kSlotVSingular, at_least(0)),
    opt::number("SINGULAR|SING$", procopt::kSlotSingular, at_least(0)),
    opt::number("START", procopt::kSlotStart, any_number()),
    opt::number("SLMW", procopt::kSlotSlmw, at_least(0)),
    opt::number("RANDOM", procopt::kSlotRandom, int_at_least(1)),
    [] {
        // The words of ROBUST= set flags and store no code, hence kNoSlot.
        Option o = opt::keyword("ROBUST|ROB$", opt::kNoSlot, kRobustValues);
        o.value_optional = true;
        // alone_flag is used instead of flag because the two forms must differ: ROBUST without a
        // value stands for kRobustResidualE, while ROBUST= with a word leaves the choice to the
        // flags of that word. Put into `flag`, as RIDGE does, the bit would no longer belong to
        // the bare form alone.
        o.alone_flag = F(procopt::kRobustResidualE);
        return o;
    }(),
    opt::number("ANALYTIC$", procopt::kSlotAnalytic, int_at_least(0)),
    opt::number("ALPHA", procopt::kSlotAlpha, between(0, 1)),
    opt::number("ALPHARMS|ALPHARMSEA", procopt::kSlotAlphaRms, between(0, 1)),
    opt::number("ALPHAECV", procopt::kSlotAlphaEcv, between(0, 1)),
    opt::number("CLOSEFIT", procopt::kSlotCloseFit, at_least(0)),
    opt::keyword_or_number("CHICORRECT|CHICORR$", procopt::kSlotChiCorrect, between(0, 1),
                           kChiCorrectValues),
    opt::number("DFREDUCE|DFRED$", procopt::kSlotDfReduce, any_number()),
    kBaseFuncOption,
    opt::keyword("INFORMATION$|INFORM$", opt::kNoSlot, kInformationValues),
    opt::keyword("ASYCOV|ASC$", procopt::kSlotAsycov, kAsycovValues),
    opt::keyword("MEANPATTERN|MEANPAT$", opt::kNoSlot, kMeanPatternValues),
    opt::keyword("COVPATTERN|COVPAT$", opt::kNoSlot, kCovPatternValues),
    opt::flag("PDETERM|PDE$", F(procopt::kPdeterm)),
    opt::flag("PRIMAT|PMAT$", F(procopt::kPrimat)),
    opt::flag("MODIFICATION|MOD", F(procopt::kModification)),
    opt::flag("NOPRINT|NOP$", F(procopt::kNoPrint)),
    opt::flag("PRINT|PRI$", F(procopt::kPrint)),
    opt::flag("PSHORT|SHORT|PSH$", F(procopt::kPshort)),
    opt::flag("PSUMMARY|SUMMARY$|PSUM$", F(procopt::kPsummary)),
    opt::flag("PALL|ALL", F(procopt::kPall)),
    opt::flag("PCOVES|PCE$", F(procopt::kPcoves)),
    opt::flag("ORDERMODELS|ORDERMO$", F(procopt::kOrderModels)),
    opt::flag("ORDERGROUPS|ORDERG$", F(procopt::kOrderGroups)),
    opt::flag("ORDERALL", F(procopt::kOrderAll)),
    opt::flag("NOINDEXTYPE", F(procopt::kNoIndexType)),
    opt::flag("COVARIANCE|COV", F(procopt::kCovariance)),
    opt::flag("CORRELATION|CORR", F(procopt::kCorrelation)),
    opt::flag("NOADJDF", F(procopt::kNoAdjDf)),
    opt::flag("CI|CL", F(procopt::kCi)),
    opt::flag("MEMBER$", F(procopt::kMember)),
    opt::flag("SEPARATE$|COMPSEP$", F(procopt::kSeparate)),
    opt::flag("DEVTEST$", F(procopt::kDevTest)),
    opt::flag("DERCHECK$", F(procopt::kDerCheck)),
    opt::flag("PERROR$", F(procopt::kPerror)),
    opt::flag("PUNDOC$|PUND$", F(procopt::kPundoc)),
    opt::flag("TESTZMA$", F(procopt::kTestZma)),
    opt::flag("CHKMEM$", F(procopt::kChkMem)),
    opt::flag("_FORCE_SEQ$", F(procopt::kForceSeq)),
    opt::flag("_FORCE_NO_MISSGROUP$", F(procopt::kForceNoMissGroup)),
};

// GROUP [n] [/ options]: the number and LABEL= in the GROUP's own slots, and
// the PROC's group data-set options and data options in the PROC's places.
inline constexpr Option kGroupOwnOptions[] = {opt::text("LABEL|NAME", kGroupSlotLabel)};
// MODEL [n] [/ options]: the number, LABEL= and GROUPS= (group numbers as
// doubles) in the MODEL's own slots, and the PROC's model data-set options,
// data options and model print options in the PROC's places.
inline constexpr Option kModelOwnOptions[] = {
    opt::text("LABEL|NAME", kModelSlotLabel),
    opt::numbers("GROUP|GROUPS$", kModelSlotGroups, int_between(1, 9999)),
};
// The flag comes from procopt while the two slots are REFMODEL's own. Prefix and suffix are of the
// Name kind, not Text as LABEL= is, because they become parts of parameter names.
inline constexpr Option kRefmodelOptions[] = {
    opt::flag("ALLNEWPARMS|ALLNEWPARM$", F(procopt::kRefAllNewParms)),
    opt::name("PARM_PREFIX", kRefmodelSlotPrefix),
    opt::name("PARM_SUFFIX", kRefmodelSlotSuffix),
};

// --- analysis statements ------------------------------------------------------------------
inline constexpr Option kFitindexOptions[] = {
    opt::number("ALPHARMS|ALPHARMSEA", procopt::kFitindexSlotAlphaRms, between(0, 1)),
    opt::number("ALPHAECV", procopt::kFitindexSlotAlphaEcv, between(0, 1)),
    opt::number("CLOSEFIT", procopt::kFitindexSlotCloseFit, at_least(0)),
    opt::keyword_or_number("CHICORRECT|CHICORR$", procopt::kFitindexSlotChiCorrect, between(0, 1),
                           kFitChiCorrectValues),
    opt::number("DFREDUCE|DFRED$", procopt::kFitindexSlotDfReduce, any_number()),
    opt::data_out("OUTFIT", procopt::kFitindexSlotOutFit),
    opt::data_in("BASEFIT|INBASEFIT$", procopt::kFitindexSlotBaseFit),
    [] {
        // Starts from a copy of the PROC statement's option, so names, kind and ranges cannot
        // drift apart between the two statements.
        Option o = kBaseFuncOption;
        // Both slots have to be replaced. FITINDEX numbers its slots separately from PROC, so a
        // slot2 left as copied would send the DF= number to an index that is meant for the PROC
        // node.
        o.slot = procopt::kFitindexSlotBaseFunc;
        o.slot2 = procopt::kFitindexSlotBaseFuncDf;
        return o;
    }(),
    opt::flag("NOADJDF", F(procopt::kFitNoAdjDf)),
    opt::flag("NOINDEXTYPE", F(procopt::kFitNoIndexType)),
    opt::with_paren(opt::keyword_list("ON|ONLIST", {}, kFitOnValues), kFitOnOnly),
    opt::keyword_list("OFF|OFFLIST", {}, kFitOffValues),
};

// Several of these settings are parsed, with a range, but used by nothing; kInertOptions names
// them by exact spelling (RESTART, HESCAL, COVFUZZ and others), so a renamed option needs its
// entry there renamed too. An option added here that no phase reads needs a new entry. The tables
// are not copies of PROC's: LINESEARCH= runs from 1 to 8 here and from 1 to 5 there, and
// TECHNIQUE= has its own word table, while UPDATE= shares one.
inline constexpr Option kNloptionsOptions[] = {
    opt::keyword("TECHNIQUE|TECH$|OMETHOD$|OM$", nloptblock::kTechnique, kNlTechniqueValues),
    opt::number("VERSION|VS$", nloptblock::kVersion, int_between(1, 3)),
    opt::keyword("UPDATE|UPD$", nloptblock::kUpdate, kUpdateValues),
    opt::number("LINESEARCH|LIS$|SMETHOD$|SM$", nloptblock::kLineSearch, int_between(1, 8)),
    opt::number("INSTEP|SALPHA_$|RADIUS$", nloptblock::kInStep, at_least(0)),
    opt::number("LSPRECISION|LSP$|SPRECISION$|SP$", nloptblock::kLsPrecision, at_least(0)),
    opt::pair("MAXSTEP", nloptblock::kMaxStep, nloptblock::kMaxStepN, at_least(0), int_at_least(0)),
    opt::number_or_alone("DAMPSTEP|DS$", F(nloptblock::kDampStepGiven), nloptblock::kDampStep,
                         at_least(0)),
    opt::number("INFSTEP$", nloptblock::kInfStep, at_least(0)),
    opt::pair("MAXITER|MAXIT$", nloptblock::kMaxIter, nloptblock::kMaxIter2,
              or_missing(any_number()), or_missing(any_number())),
    opt::number("MAXFUNC|MAXFU$", nloptblock::kMaxFunc, at_least(0)),
    opt::pair("ABSFCONV|ABSFTOL$", nloptblock::kAbsFConv, nloptblock::kAbsFConvN, at_least(0),
              int_at_least(0)),
    opt::pair("ABSGCONV|ABSGTOL$", nloptblock::kAbsGConv, nloptblock::kAbsGConvN, at_least(0),
              int_at_least(0)),
    opt::pair("ABSXCONV|ABSXTOL$", nloptblock::kAbsXConv, nloptblock::kAbsXConvN, at_least(0),
              int_at_least(0)),
    opt::pair("GCONV|GTOL$", nloptblock::kGConv, nloptblock::kGConvN, at_least(0), int_at_least(0)),
    opt::pair("XCONV|XTOL$", nloptblock::kXConv, nloptblock::kXConvN, at_least(0), int_at_least(0)),
    opt::pair("FCONV|FTOL$", nloptblock::kFConv, nloptblock::kFConvN, at_least(0), int_at_least(0)),
    opt::pair("FCONV2|FTOL2$", nloptblock::kFConv2, nloptblock::kFConv2N, at_least(0),
              int_at_least(0)),
    opt::pair("GCONV2|GTOL2$", nloptblock::kGConv2, nloptblock::kGConv2N, at_least(0),
              int_at_least(0)),
    opt::number("ABSCONV|ABSTOL$", nloptblock::kAbsConv, any_number()),
    opt::number("MAXTIME", nloptblock::kMaxTime, at_least(0)),
    opt::number("FSIZE", nloptblock::kFSize, at_least(0)),
    opt::number("XSIZE", nloptblock::kXSize, at_least(0)),
    opt::number("MINITER|MINIT$", nloptblock::kMinIter, int_at_least(0)),
    opt::number("RESTART|REST$|NRESTART$|NREST$", nloptblock::kRestart, at_least(1)),
    opt::number_or_alone("INHESSIAN|INHESS$|HESLOAD$", F(nloptblock::kInHessianGiven),
                         nloptblock::kInHessian, at_least(0)),
    opt::number("SINGULAR|SING$", nloptblock::kSingular, between(0, 1)),
    opt::number("HESCAL|HS$", nloptblock::kHesCal, int_between(0, 3)),
    opt::number("ASINGULAR|ASING$", nloptblock::kASingular, at_least(0)),
    opt::number("MSINGULAR|MSING$", nloptblock::kMSingular, at_least(0)),
    opt::number("VSINGULAR|VSING$", nloptblock::kVSingular, at_least(0)),
    opt::flag("DIAHES", F(nloptblock::kDiaHes)),
    opt::number("LCEPSILON|LCEPS$|LCE$", nloptblock::kLcEpsilon, at_least(0)),
    opt::number("LCDEACT|LCD$|DEACTOL$", nloptblock::kLcDeact, any_number()),
    opt::number("LCSINGULAR|LCSING$|LCS$|LDCTOL$", nloptblock::kLcSingular, at_least(0)),
    opt::number("COVFUZZ", nloptblock::kCovFuzz, at_least(0)),
    opt::flag("NOPRINT|NOP$", F(nloptblock::kNoPrint)),
    opt::flag("PALL|ALL", F(nloptblock::kPAll)),
    opt::flag("PHISTORY|HISTORY|PHIS$", F(nloptblock::kPHistory)),
    opt::flag("PLONG|LONG", F(nloptblock::kPLong)),
    opt::flag("PSHORT|SHORT|PSH$", F(nloptblock::kPShort)),
    opt::flag("PSUMMARY|SUMMARY_$|PSUM$", F(nloptblock::kPSummary)),
    opt::flag("PHISTPARMS", F(nloptblock::kPHistParms)),
    opt::number("RANDOM", nloptblock::kRandom, int_at_least(1)),
    opt::flag("NOMISS", F(nloptblock::kNoMiss)),
    opt::name("SOCKET", nloptblock::kSocket),
};

// NODEFAULT and DEFAULT are two flags, not two values of one option, so the table itself does not
// make them exclude each other; which one wins is up to the code that reads the node.
inline constexpr Option kLmtestsOptions[] = {
    opt::flag("NODEFAULT", F(lmblock::kNoDefault)),
    opt::flag("DEFAULT", F(lmblock::kDefault)),
    opt::flag("NORANK|NOR$", F(lmblock::kNoRank)),
    opt::flag("LMMAT", F(lmblock::kShowMatrices)),
    opt::number("MAXRANK", lmblock::kMaxRank, at_least(0)),
};

// A table of a single option whose slot is structeqblock::kLabel. A statement that uses this table
// has to keep its label at that index in its node.
inline constexpr Option kLabelOptions[] = {opt::text("LABEL|NAME", structeqblock::kLabel)};

// PROFILE is listed in kInertOptions as a whole statement, with an empty option name.
// inert_statement("PROFILE") therefore finds it, whereas inert_option("PROFILE", "FFACTOR") skips
// the entry and returns null. The options below are still parsed and need no inert entries of
// their own.
inline constexpr Option kProfileOptions[] = {
    [] {
        // any_number() sets no bounds, so both 0.05 and 95 pass here, unlike the ALPHA= of the
        // PROC statement, which must lie between 0 and 1.
        Option o = opt::numbers("ALPHA|A$", profileblock::kAlphas, any_number());
        // numbers() sets no flag; this one records that ALPHA= was written, apart from the list in
        // kAlphas.
        o.flag = F(profileblock::kAlphaGiven);
        return o;
    }(),
    opt::number("FFACTOR", profileblock::kFFactor, at_least(0)),
    opt::number("FEASRATIO", profileblock::kFeasRatio, at_least(0)),
    opt::number("MAXITER|MAXIT$", profileblock::kMaxIter, at_least(0)),
    opt::keyword("FORCHI", profileblock::kForChi, kForChiValues),
    opt::flag("OUTTABLE", F(profileblock::kOutTable)),
    opt::flag("PITER", F(profileblock::kPrintIterations)),
};

// Each option names an output data set and can add the numbers of the groups or models it is for.
// Since no builder covers that, each one starts from data_out, which supplies the names and the
// slot of the data set, and then fills in the fields for the number list.
inline constexpr Option kOutfilesOptions[] = {
    [] {
        Option o = opt::data_out("OUTSTAT", outfilesblock::kOutstat);
        // DataSetNumbers takes the place of DataSetOut and is what gives slot2, sub and rule below
        // their use.
        o.kind = OptKind::DataSetNumbers;
        // The data set name stays in `slot` and the group numbers go to this second slot, so the
        // two never share a place in the node.
        o.slot2 = outfilesblock::kOutstatGroups;
        // The word that introduces the number list after the data set, in the same "|" notation as
        // option names.
        o.sub = "GROUP|GROUPS$";
        // The same bounds as GROUPS= on the MODEL statement. data_out sets no rule, so without
        // this line the numbers would have no range given.
        o.rule = int_between(1, 9999);
        return o;
    }(),
    [] {
        // Built like OUTSTAT=, with slots of its own, so one OUTFILES statement can hold group
        // lists for both data sets that differ.
        Option o = opt::data_out("OUTWGT|OUTWEIGHT", outfilesblock::kOutwgt);
        o.kind = OptKind::DataSetNumbers;
        o.slot2 = outfilesblock::kOutwgtGroups;
        o.sub = "GROUP|GROUPS$";
        o.rule = int_between(1, 9999);
        return o;
    }(),
    [] {
        // Here the list holds model numbers, not group numbers: the introducing word is MODEL and
        // the numbers go to kOutmodelModels. A reader must not look them up among the groups.
        Option o = opt::data_out("OUTMODEL|OUTRAM", outfilesblock::kOutmodel);
        o.kind = OptKind::DataSetNumbers;
        o.slot2 = outfilesblock::kOutmodelModels;
        o.sub = "MODEL|MODELS$";
        o.rule = int_between(1, 9999);
        return o;
    }(),
};

// The size options (SETHEIGHT through DIAGRAMWIDTH, KEEPASPECTRATIO and LINK_FONTSIZE) are parsed
// with their ranges but have no effect, because the diagram sets its sizes itself; kInertOptions
// lists them under these exact names. FACTORSIZE=, ERRORSIZE= and EMPHSTRUCT= are not among them.
inline constexpr Option kPathdiagramOptions[] = {
    opt::bracketed(opt::numbers("MODEL|MODELS$", diagramblock::kModels, int_between(1, 9999))),
    opt::keyword_list("DIAGRAM|DIAGRAMS$|SOLUTION|SOLUTIONS$", {}, kDiagramValues),
    opt::keyword("ARRANGE|ARRANGEMENT|METHOD", diagramblock::kArrangement, kArrangeValues),
    opt::bracketed(opt::names_list("STRUCTADD", diagramblock::kStructAdd)),
    opt::keyword("MEANS|MEAN|MEANPARM", opt::kNoSlot, kDiagramMeanValues),
    opt::keyword("VARIANCES|VARIANCE|VARPARM", opt::kNoSlot, kDiagramVarianceValues),
    opt::number_or_alone("EMPHSTRUCT", F(diagramblock::kEmphasis), diagramblock::kEmphasisSize,
                         between(0, 5)),
    opt::flag("USEERRORS|USEERROR$|USEERR$", F(diagramblock::kErrorNodes)),
    opt::flag("EXOGCOV|EXOGCOVARIANCE$", F(diagramblock::kExogenousCovariances)),
    opt::with_paren(opt::flag("STRUCTURAL|STRUCT", F(diagramblock::kStructural)), kStructuralOnly),
    opt::flag("PARMNAMES|PARMNAME|PARM", F(diagramblock::kParameterNames)),
    opt::flag("NOINITPARM|NOINITPARMNAME$", F(diagramblock::kNoInitialLabels)),
    opt::flag("NOESTIM|NOEST$", F(diagramblock::kNoEstimates)),
    opt::flag("NOFITTABLE|NOFIT$", F(diagramblock::kNoFitTable)),
    opt::flag("NOFLAGS|NOFLAG$", F(diagramblock::kNoMarks)),
    opt::flag("NOVARIANCE", F(diagramblock::kNoVariances)),
    opt::flag("NOEXOGVAR|NOEXOGVARIANCE$", F(diagramblock::kNoExogenousVariances)),
    opt::flag("NOERRVAR|NOERRORVARIANCE$", F(diagramblock::kNoErrorVariances)),
    opt::flag("NOCOV|NOCOVARIANCE$", F(diagramblock::kNoCovariances)),
    opt::flag("NOEXOGCOV|NOEXOGCOVARIANCE$", F(diagramblock::kNoFactorCovariances)),
    opt::flag("NOERRCOV|NOERRORCOVARIANCE$", F(diagramblock::kNoErrorCovariances)),
    opt::flag("NOMEAN|NOMEANS$", F(diagramblock::kNoMeans)),
    opt::flag("NOTITLE", F(diagramblock::kNoTitle)),
    [] {
        // number() serves here to fill in the names, the slot and an unbounded rule; the kind set
        // below it makes the value a list of paths.
        Option o = opt::number("OMITPATH|OMITPATHS$|OMITLINKS$|OMITLINK$|OMIT$",
                               diagramblock::kOmitBase, any_number());
        o.kind = OptKind::PathList;
        return o;
    }(),
    [] {
        // The same form as OMITPATH= with another slot constant, which keeps the paths of the two
        // options apart in the node.
        Option o = opt::number(
            "DESTROYER|DESTROYERS$|DESTROYERPATH|DESTROYERPATHS$|DESTROYERLINK$|DESTROYERLINKS$",
            diagramblock::kDestroyerBase, any_number());
        o.kind = OptKind::PathList;
        return o;
    }(),
    [] {
        // pair() is used for its two slots: the names to be relabelled go to kLabelNames and their
        // new texts to kLabelTexts. The two any_number() rules are there because pair() requires
        // them and set no bounds.
        Option o = opt::pair("LABEL|LABELS$", diagramblock::kLabelNames, diagramblock::kLabelTexts,
                             any_number(), any_number());
        o.kind = OptKind::LabelPairs;
        return o;
    }(),
    opt::text("TITLE", diagramblock::kTitle),
    opt::text("DIAGRAMLABEL|DLABEL$", diagramblock::kDiagramLabel),
    opt::number("FACTORSIZE|FACTSIZE", diagramblock::kFactorSize, between(0, 5)),
    opt::number("ERRORSIZE|ERRSIZE", diagramblock::kErrorSize, between(0, 5)),
    opt::number("DECP", diagramblock::kEstimateDecimals, int_between(0, 4)),
    opt::number("DECPFIT", diagramblock::kFitDecimals, int_between(0, 4)),
    [] {
        // The brackets are required, and kFitSelection records that a selection was made at all,
        // apart from which indices it names.
        Option o = opt::bracketed(
            opt::keyword_list("FITINDEX", F(diagramblock::kFitSelection), kDiagramFitValues));
        // A keyword list has no slot of its own. This one is added because the list may carry
        // numbers besides its words, and those need a place in the node that flags cannot give.
        o.slot = diagramblock::kFitNumbers;
        return o;
    }(),
    opt::number("LINK_FONTSIZE$|LFS$", diagramblock::kLinkFontSize, int_between(10, 20)),
    opt::number("SETHEIGHT$", diagramblock::kDesignHeight, int_between(100, 32767)),
    opt::number("SETWIDTH$", diagramblock::kDesignWidth, int_between(100, 32767)),
    opt::number("DIAGRAMHEIGHT$", diagramblock::kDiagramHeight, between(1, 5)),
    opt::number("DIAGRAMWIDTH$", diagramblock::kDiagramWidth, between(1, 5)),
    [] {
        // The on/off words act through flags, hence kNoSlot, and the bare form is allowed as well.
        // The flag set below records that the option was written, whichever form was used.
        Option o = opt::keyword("KEEPASPECTRATIO$|KR$", opt::kNoSlot, kOnOffValues);
        o.value_optional = true;
        o.flag = F(diagramblock::kKeepAspectRatioGiven);
        return o;
    }(),
};

// --- model statements -----------------------------------------------------------------------
inline constexpr Option kFactorOptions[] = {
    opt::number("N", factorblock::kFactors, int_between(0, 9999)),
    opt::keyword("ROTATE|R", factorblock::kRotation, kRotationValues),
    [] {
        // NORM keeps its choice as a code in kNorm, so the bare form has to give a code too, not a
        // flag as RESIDUAL does or an alone_flag as ROBUST does.
        Option o = opt::keyword("NORM", factorblock::kNorm, kNormValues);
        o.value_optional = true;
        // Says that alone_code is meant to be used. The two fields belong together: a code set
        // without this mark would not be known to apply.
        o.has_alone_code = true;
        // NORM without a value leads to code 1. If the codes in kNormValues are renumbered, this
        // number has to follow, or the bare form will select another normalization.
        o.alone_code = 1;
        return o;
    }(),
    opt::number("ALPHA", factorblock::kAlpha, between(0, 100)),
    opt::number_or_alone("COVER|CI", F(factorblock::kCoverGiven), factorblock::kCover, at_least(0)),
    opt::number("RITER", factorblock::kRotIter, int_between(0, 9999)),
    opt::number("RCONV|RCONVERGE$", factorblock::kRotConverge, at_least(0)),
    opt::number("GAMMA", factorblock::kGamma, any_number()),
    opt::number("TAU", factorblock::kTau, any_number()),
    opt::flag("COMPONENT|PC|COMP$", F(factorblock::kComponent)),
    opt::flag("HEYWOOD$|HEY", F(factorblock::kHeywood)),
};

// Four name lists with a slot each. The KSI spellings are further names of XIVAR, so both write to
// kXi and the code that reads the node need not tell them apart. None of the lists is marked as
// needing brackets.
inline constexpr Option kLismodOptions[] = {
    opt::names_list("XVAR|XV$|X$", lismodblock::kX),
    opt::names_list("YVAR|YV$|Y$", lismodblock::kY),
    opt::names_list("ETAVAR|ETAV$|ETA$", lismodblock::kEta),
    opt::names_list("XIVAR|XIV$|XI$|KSIVAR$|KSIV$|KSI$", lismodblock::kXi),
};

inline constexpr Option kMstructOptions[] = {opt::names_list("VAR", mstructblock::kVar)};

}  // namespace pelox::grammar
