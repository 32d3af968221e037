// The statements and options that a step accepts and then does not act on,
// with when and why.  This list is the one place they are named: the notes a
// step gives, the marks in the manual's option lists and the test that every
// other option of the grammar is read by a phase all derive from it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace pelox::grammar {

enum class InertWhen : uint8_t {
    Always,     // whenever it is written
    WithoutDf,  // BASEFUNC= written without its DF= number
    OneModel,   // on the MODEL statement of a step with only one MODEL statement
};

// The note a step gives where an entry applies; the frame turns it into its
// message.
enum class InertNote : uint8_t {
    None,                 // no note (developer switches)
    ProfileStatement,     // a whole statement not carried out
    UnusedSetting,        // an optimizer setting taken and never used
    UnusedSwitch,         // the same, for a setting that may be written without a value
    NloptionsXconv,       // set by the PROC statement's value instead
    DiagramSize,          // the diagram sets its sizes itself
    BaseFuncWithoutDf,    // BASEFUNC= without its DF= number
    ModelInest,           // INEST= on MODEL in a step with one model
    RotatedLoadingTests,  // tests and intervals of rotated loadings, which have no standard errors
    MissingPatternProportion,  // PROPMISSPAT=, whose proportion TMISSPAT= sets
    StartEmphasis,             // DEMPHAS=, which no start-value method uses
};

struct InertOption {
    std::string_view
        statement;            // the statement as its node names it ("PROC" for the PROC statement)
    std::string_view table;   // the manual's option table; empty for a whole statement
    std::string_view option;  // the option's canonical name; empty for a whole statement
    InertWhen when;
    InertNote note;           // the note: {1} the option, {2} the statement
    std::string_view manual;  // the mark in the manual's row
};

inline constexpr InertOption kInertOptions[] = {
    {"PROFILE", "", "", InertWhen::Always, InertNote::ProfileStatement,
     "Accepted but not carried out: no profile-likelihood intervals are computed."},
    // The NLOPTIONS settings the optimizer takes into its options and never
    // uses; one note serves them all (another wording for those that may be
    // written without a value).
    {"NLOPTIONS", "NLOPTIONS", "RESTART", InertWhen::Always, InertNote::UnusedSetting,
     "No effect: the optimizer does not use this setting."},
    {"NLOPTIONS", "NLOPTIONS", "VERSION", InertWhen::Always, InertNote::UnusedSetting,
     "No effect: the optimizer does not use this setting."},
    {"NLOPTIONS", "NLOPTIONS", "INFSTEP", InertWhen::Always, InertNote::UnusedSetting,
     "No effect: the optimizer does not use this setting."},
    {"NLOPTIONS", "NLOPTIONS", "HESCAL", InertWhen::Always, InertNote::UnusedSetting,
     "No effect: the optimizer does not use this setting."},
    {"NLOPTIONS", "NLOPTIONS", "COVFUZZ", InertWhen::Always, InertNote::UnusedSetting,
     "No effect: the optimizer does not use this setting."},
    {"NLOPTIONS", "NLOPTIONS", "RANDOM", InertWhen::Always, InertNote::UnusedSetting,
     "No effect: the optimizer does not use this setting."},
    {"NLOPTIONS", "NLOPTIONS", "ASINGULAR", InertWhen::Always, InertNote::UnusedSetting,
     "No effect: the optimizer does not use this setting."},
    {"NLOPTIONS", "NLOPTIONS", "MSINGULAR", InertWhen::Always, InertNote::UnusedSetting,
     "No effect: the optimizer does not use this setting."},
    {"NLOPTIONS", "NLOPTIONS", "VSINGULAR", InertWhen::Always, InertNote::UnusedSetting,
     "No effect: the optimizer does not use this setting."},
    {"NLOPTIONS", "NLOPTIONS", "DAMPSTEP", InertWhen::Always, InertNote::UnusedSwitch,
     "No effect: the optimizer does not use this setting."},
    {"NLOPTIONS", "NLOPTIONS", "INHESSIAN", InertWhen::Always, InertNote::UnusedSwitch,
     "No effect: the optimizer does not use this setting."},
    {"NLOPTIONS", "NLOPTIONS", "DIAHES", InertWhen::Always, InertNote::UnusedSwitch,
     "No effect: the optimizer does not use this setting."},
    {"NLOPTIONS", "NLOPTIONS", "NOMISS", InertWhen::Always, InertNote::UnusedSwitch,
     "No effect: the optimizer does not use this setting."},
    {"NLOPTIONS", "NLOPTIONS", "PHISTPARMS", InertWhen::Always, InertNote::UnusedSwitch,
     "No effect: the optimizer does not use this setting."},
    // The print levels below the default: the optimizer prints the default's
    // tables at every level between NOPRINT and PALL.
    {"NLOPTIONS", "NLOPTIONS", "PSHORT", InertWhen::Always, InertNote::UnusedSwitch,
     "No effect: the optimizer prints the tables of its default print."},
    {"NLOPTIONS", "NLOPTIONS", "PSUMMARY", InertWhen::Always, InertNote::UnusedSwitch,
     "No effect: the optimizer prints the tables of its default print."},
    // The same settings of the PROC statement.
    {"PROC", "PROC", "ASINGULAR", InertWhen::Always, InertNote::UnusedSetting,
     "No effect: the optimizer does not use this setting."},
    {"PROC", "PROC", "MSINGULAR", InertWhen::Always, InertNote::UnusedSetting,
     "No effect: the optimizer does not use this setting."},
    {"PROC", "PROC", "VSINGULAR", InertWhen::Always, InertNote::UnusedSetting,
     "No effect: the optimizer does not use this setting."},
    {"NLOPTIONS", "NLOPTIONS", "XCONV", InertWhen::Always, InertNote::NloptionsXconv,
     "No effect: the PROC statement's XCONV= (0 when not given) sets this criterion."},
    {"PATHDIAGRAM", "PATHDIAGRAM", "SETHEIGHT", InertWhen::Always, InertNote::DiagramSize,
     "No effect: the diagram sets its sizes itself."},
    {"PATHDIAGRAM", "PATHDIAGRAM", "SETWIDTH", InertWhen::Always, InertNote::DiagramSize,
     "No effect: the diagram sets its sizes itself."},
    {"PATHDIAGRAM", "PATHDIAGRAM", "DIAGRAMHEIGHT", InertWhen::Always, InertNote::DiagramSize,
     "No effect: the diagram sets its sizes itself."},
    {"PATHDIAGRAM", "PATHDIAGRAM", "DIAGRAMWIDTH", InertWhen::Always, InertNote::DiagramSize,
     "No effect: the diagram sets its sizes itself."},
    {"PATHDIAGRAM", "PATHDIAGRAM", "KEEPASPECTRATIO", InertWhen::Always, InertNote::DiagramSize,
     "No effect: the diagram sets its sizes itself."},
    {"PATHDIAGRAM", "PATHDIAGRAM", "LINK_FONTSIZE", InertWhen::Always, InertNote::DiagramSize,
     "No effect: the diagram sets its sizes itself."},
    {"PROC", "PROC", "BASEFUNC", InertWhen::WithoutDf, InertNote::BaseFuncWithoutDf,
     "No effect without (DF=number)."},
    {"FITINDEX", "FITINDEX", "BASEFUNC", InertWhen::WithoutDf, InertNote::BaseFuncWithoutDf,
     "No effect without (DF=number)."},
    {"MODEL", "MODELDATA", "INEST", InertWhen::OneModel, InertNote::ModelInest,
     "On MODEL: read only when the step has two or more models."},
    // The rotated loadings of an exploratory factor analysis get no
    // standard errors, so nothing tests them or sets intervals about them.
    {"FACTOR", "FACTOR", "ALPHA", InertWhen::Always, InertNote::RotatedLoadingTests,
     "No effect: the rotated loadings get no standard errors, tests or confidence intervals."},
    {"FACTOR", "FACTOR", "COVER", InertWhen::Always, InertNote::RotatedLoadingTests,
     "No effect: the rotated loadings get no standard errors, tests or confidence intervals."},
    // The table of missing-value patterns ends at the proportion TMISSPAT=
    // sets; PROPMISSPAT='s value is read by nothing.  Written on a GROUP
    // statement it still counts among the options that keep the group's
    // tables under the PROC statement's NOMISSPAT, as its value is no part
    // of that.
    {"PROC", "DATA", "PROPMISSPAT", InertWhen::Always, InertNote::MissingPatternProportion,
     "No effect: TMISSPAT= sets the proportion that ends the table."},
    {"GROUP", "DATA", "PROPMISSPAT", InertWhen::Always, InertNote::MissingPatternProportion,
     "No effect: TMISSPAT= sets the proportion that ends the table."},
    {"MODEL", "DATA", "PROPMISSPAT", InertWhen::Always, InertNote::MissingPatternProportion,
     "No effect: TMISSPAT= sets the proportion that ends the table."},
    // No start-value method weights the diagonal of the covariances it
    // starts from.
    {"PROC", "MODELDATA", "DEMPHAS", InertWhen::Always, InertNote::StartEmphasis,
     "No effect: no start-value method uses it."},
    {"MODEL", "MODELDATA", "DEMPHAS", InertWhen::Always, InertNote::StartEmphasis,
     "No effect: no start-value method uses it."},
    // Developer switches that nothing reads any more; as switches of the
    // developers they are not noted.
    {"PROC", "PROC", "MEMBER", InertWhen::Always, InertNote::None, "No effect: read by no phase."},
    {"PROC", "PROC", "SEPARATE", InertWhen::Always, InertNote::None,
     "No effect: read by no phase."},
    {"PROC", "PROC", "DEVTEST", InertWhen::Always, InertNote::None, "No effect: read by no phase."},
    {"PROC", "PROC", "ANALYTIC", InertWhen::Always, InertNote::None,
     "No effect: read by no phase."},
    {"PROC", "PROC", "TESTZMA", InertWhen::Always, InertNote::None, "No effect: read by no phase."},
    {"PROC", "PROC", "_FORCE_SEQ", InertWhen::Always, InertNote::None,
     "No effect: read by no phase."},
    {"PROC", "PROC", "_FORCE_NO_MISSGROUP", InertWhen::Always, InertNote::None,
     "No effect: read by no phase."},
};

// The entry of an option of the manual's option table `table`, or null.
constexpr const InertOption* inert_option(std::string_view table, std::string_view option) {
    for (const InertOption& e : kInertOptions)
        if (!e.option.empty() && e.table == table && e.option == option) return &e;
    return nullptr;
}

// The entry of a whole statement, or null.
constexpr const InertOption* inert_statement(std::string_view statement) {
    for (const InertOption& e : kInertOptions)
        if (e.option.empty() && e.statement == statement) return &e;
    return nullptr;
}

}  // namespace pelox::grammar
