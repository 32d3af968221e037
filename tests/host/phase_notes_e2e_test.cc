// The log notes of phases not built yet: a step notes a skipped phase only
// when that phase would have printed something for it, by the options and
// statements that ask for its output (or the print level that prints it by
// default).
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

#include "tests/host/pelox_run.h"

namespace pelox::test {
namespace {

// The descriptive tables are dispatched per kind: the simple statistics are
// built, so no run notes the descriptive tables as a whole any more; the
// kinds still missing note themselves.
const std::string kDescriptive = "descriptive-table";
const std::string kMomentTable = "moment-matrix table";
const std::string kKurtosis = "kurtosis table";
const std::string kSmc = "squared-multiple-correlation";
const std::string kResiduals = "case-level diagnostics";
const std::string kAddParms = "additional-parameter table";
const std::string kDeterm = "determination-coefficient";
const std::string kLatent = "latent-variable moment";
const std::string kEffects = "effects";
const std::set<std::string> kPhases = {kDescriptive, kMomentTable, kKurtosis, kSmc,    kResiduals,
                                       kAddParms,    kDeterm,      kLatent,   kEffects};

const std::string kChain = "path x1 ===> x4, x4 ===> x2;";  // observed variables only
const std::string kFactor = "path f ===> x1 x2 x3;";        // one latent variable

struct PhaseNotesCase {
    const char* name;
    std::string options;
    std::string model;
    std::string statements;
    std::set<std::string> noted;
};

void PrintTo(const PhaseNotesCase& c, std::ostream* os) { *os << c.name; }

class PhaseNotes : public ::testing::TestWithParam<PhaseNotesCase> {};

TEST_P(PhaseNotes, NoteExactlyThePhasesWithWork) {
    const PhaseNotesCase& c = GetParam();
    const std::string prog = write_program(
        "phase_notes.pelox", "proc pelox data=holzinger_swineford_1939 method=ml " + c.options +
                                 ";\n" + c.model + "\n" + c.statements + "\nrun;\n");
    const PeloxRun r = run_pelox("--work " + source_path("examples/data") + " " + prog);
    ASSERT_FALSE(r.log.empty());
    for (const std::string& phase : kPhases) {
        const bool noted =
            r.log.find("The " + phase + " phase is not available") != std::string::npos;
        EXPECT_EQ(noted, c.noted.count(phase) == 1) << phase << "\n" << r.log;
    }
}

// The default print level prints simple statistics and, with the estimates,
// the squared multiple correlations of the dependent variables; these are
// built, so no step notes them as skipped.
INSTANTIATE_TEST_SUITE_P(
    Requests, PhaseNotes,
    ::testing::Values(
        PhaseNotesCase{"DefaultPrinting", "", kChain, "", {}},
        PhaseNotesCase{"SummaryPrintLevel", "psummary", kChain, "", {}},
        PhaseNotesCase{"DetermStatement", "", kChain, "determ x4 x2;", {}},
        PhaseNotesCase{"StructeqStatement", "", kChain, "structeq x4 x2 / label=\"chain\";", {}},
        PhaseNotesCase{
            "DetermInTheModelScope", "", "model 1; " + kChain + " determ x4 x2;", "", {}},
        PhaseNotesCase{"DetermOption", "pdeterm", kChain, "", {}},
        PhaseNotesCase{"DetermWithoutPrinting", "noprint", kChain, "determ x4 x2;", {}},
        PhaseNotesCase{"ResidualOption", "residual", kChain, "", {}},
        PhaseNotesCase{"ResidualByPredictedPlot", "plots=resbypred", kChain, "", {}},
        PhaseNotesCase{"CorrelationsShowRawResiduals", "corr", kChain, "", {}},
        PhaseNotesCase{"MomentOption", "pcorr", kChain, "", {}},
        PhaseNotesCase{"KurtosisOption", "kurtosis", kChain, "", {}},
        PhaseNotesCase{"ParametersStatement", "", kChain, "parameters a;", {}},
        PhaseNotesCase{"EffectsOption", "effpart", kChain, "", {}},
        PhaseNotesCase{"LatentMomentsOfALatentVariable", "platcov", kFactor, "", {}},
        PhaseNotesCase{"LatentMomentsWithoutLatentVariables", "platcov", kChain, "", {}}),
    [](const ::testing::TestParamInfo<PhaseNotesCase>& param_info) {
        return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace pelox::test
