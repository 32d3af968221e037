// The names offered for a misspelt word: near spellings and abbreviations,
// nearest first, internal switches never, each name once.
#include "host/parse/nearest_names.h"

#include <gtest/gtest.h>

#include "grammar/option_values.h"

namespace pelox::test {
namespace {

using host::parse::accepted_names;
using host::parse::nearest_names;
using host::parse::or_list;
using host::parse::spelling_lists;
using Names = std::vector<std::string>;

TEST(NearestNames, OffersNearSpellingsNearestFirst) {
    const std::vector<std::string_view> entries = {"METHOD|METH$",
                                                   "MAXITER|MAXIT$",
                                                   "MAXFUNC|MAXFU$",
                                                   "NOBS",
                                                   "MODIFICATION|MOD$",
                                                   "INTERNAL$|INT$",
                                                   "VARDEF",
                                                   "EDF",
                                                   "RDF",
                                                   "DFE$|DFR$"};
    const struct {
        const char* word;
        Names expected;
    } cases[] = {
        {"mehtod", {"METHOD"}},        // two letters swapped
        {"methd", {"METHOD"}},         // one left out
        {"maxiterr", {"MAXITER"}},     // one added
        {"maxitr", {"MAXITER"}},       // near a second spelling, offered by the first
        {"modifi", {"MODIFICATION"}},  // an abbreviation of a spelling
        {"maxi", {"MAXITER"}},         // an abbreviation
        {"int", {}},                   // an internal switch is never offered
        {"ddf", {"EDF", "RDF"}},       // ties in order of the names
        {"qqqqqq", {}},                // nothing near
        {"vardf", {"VARDEF", "RDF"}},  // one letter left out, two
    };
    for (const auto& c : cases) EXPECT_EQ(nearest_names(c.word, entries), c.expected) << c.word;
}

TEST(NearestNames, OffersAtMostFiveNames) {
    const std::vector<std::string_view> entries = {"AA", "AB", "AC", "AD", "AE", "AF", "AG"};
    EXPECT_EQ(nearest_names("A", entries), (Names{"AA", "AB", "AC", "AD", "AE"}));
}

TEST(NearestNames, AcceptedNamesAreTheCanonicalSpellingsTheManualLists) {
    EXPECT_EQ(accepted_names(spelling_lists(grammar::kVardefValues)),
              (Names{"DF", "N", "WEIGHT", "WGT", "WDF"}));
    // MXLIRLS, an internal switch that runs as ML, is accepted and listed
    // as options.md lists it, though never offered for a misspelling.
    const Names methods = accepted_names(spelling_lists(grammar::kMethodValues));
    EXPECT_EQ(methods.size(), 13u);
    EXPECT_EQ(methods.front(), "NONE");
    EXPECT_EQ(methods.back(), "MXLIRLS");
    EXPECT_EQ(or_list({}), "");
    EXPECT_EQ(or_list({"ML"}), "ML");
    EXPECT_EQ(or_list({"ML", "GLS"}), "ML or GLS");
    EXPECT_EQ(or_list({"ML", "GLS", "ULS"}), "ML, GLS or ULS");
}

}  // namespace
}  // namespace pelox::test
