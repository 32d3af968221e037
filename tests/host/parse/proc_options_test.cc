// PROC statement options: value slots, flag bits, value keywords, ranges,
// and the GROUP and MODEL statements that share them.
#include <cmath>

#include "core/missing.h"
#include "tests/host/parse/parse_fixture.h"

namespace pelox::test {
namespace {

using ProcOptionsTest = ParseTest;

struct SlotCase {
    const char* options;
    int slot;
    double value;
};

TEST_F(ProcOptionsTest, NumberOptionsLandInTheirSlots) {
    const SlotCase cases[] = {
        {"alpha=0.1", 47, 0.1},
        {"alpharms=0.2", 40, 0.2},
        {"alphaecv=0.3", 41, 0.3},
        {"nobs=100", 1, 100},
        {"rdf=2", 3, 2},
        {"edf=50", 4, 50},
        {"ridge=0.01", 6, 0.01},
        {"wridge=0.5", 7, 0.5},
        {"wpenalty=0.1", 11, 0.1},
        {"wpen=0.2", 11, 0.2},
        {"maxmisspat=12", 12, 12},
        {"propmisspat=0.5", 13, 0.5},
        {"tmisspat=0.1", 14, 0.1},
        {"thresholdmisspat=0.2", 14, 0.2},
        {"alphaout=0.01", 15, 0.01},
        {"alphalev=0.02", 16, 0.02},
        {"maxoutlier=5", 18, 5},
        {"maxleverage=6", 19, 6},
        {"demphas=2", 25, 2},
        {"robiter=30", 31, 30},
        {"robphi=0.5", 32, 0.5},
        {"dfreduce=-3", 37, -3},
        {"singular=1e-9", 38, 1e-9},
        {"analytic=2", 42, 2},
        {"closefit=0.04", 43, 0.04},
        {"chicorrect=0.3", 44, 0.3},
        {"start=0.25", 48, 0.25},
        {"random=17", 49, 17},
        {"slmw=0.1", 50, 0.1},
        {"instep=2", 51, 2},
        {"lsprecision=0.4", 52, 0.4},
        {"utime=3", 53, 3},
        {"maxiter=200", 54, 200},
        {"maxfunc=500", 56, 500},
        {"gconv=1e-8", 57, 1e-8},
        {"fconv=1e-6", 58, 1e-6},
        {"covsing=1e-7", 59, 1e-7},
        {"asingular=1e-8", 60, 1e-8},
        {"msingular=1e-9", 61, 1e-9},
        {"vsingular=1e-10", 62, 1e-10},
        {"linesearch=3", 65, 3},
        {"g4=1", 66, 1},
        {"xconv=1e-5", 67, 1e-5},
        {"basefunc=12.5", 45, 12.5},
        {"asycov=unbiased", 39, 2},
        {"residual=norm", 5, 3},
    };
    for (const SlotCase& c : cases) {
        parse_ok(std::string("proc pelox ") + c.options + "; run;");
        STMTNODE* proc = node("PROC");
        ASSERT_NE(proc, nullptr) << c.options;
        EXPECT_TRUE(given(proc, c.slot)) << c.options;
        EXPECT_DOUBLE_EQ(number(proc, c.slot), c.value) << c.options;
    }
}

TEST_F(ProcOptionsTest, MethodKeywordsStoreTheirCodes) {
    const std::pair<const char*, int> cases[] = {
        {"method=NONE", 1},    {"method=ULS", 2},      {"method=LS", 2},
        {"method=GLS", 3},     {"method=ML", 4},       {"m=M", 4},
        {"method=LSGLS", 5},   {"method=LSML", 6},     {"method=DWLS", 8},
        {"method=LSDWLS", 10}, {"method=FIML", 11},    {"method=LSFIML", 12},
        {"method=WLS", 13},    {"method=ADF", 13},     {"method=LSWLS", 14},
        {"method=LSADF", 14},  {"method=MXLIRLS", 15}, {"method=IRLSMXL", 15},
        {"met=max", 4},        {"METHOD=lsf", 12},
    };
    for (const auto& [opt, code] : cases) {
        parse_ok(std::string("proc pelox ") + opt + "; run;");
        EXPECT_DOUBLE_EQ(number(node("PROC"), 35), code) << opt;
    }
}

TEST_F(ProcOptionsTest, FlagOptionsSetTheirBits) {
    struct FlagCase {
        const char* option;
        int byte;
        int mask;
    };
    const FlagCase cases[] = {
        {"biaskur", 40, 0x40},
        {"kurtosis", 40, 0x08},
        {"ku", 40, 0x08},
        {"pcorr", 40, 0x04},
        {"pweight", 40, 0x10},
        {"simple", 41, 0x80},
        {"s", 41, 0x80},
        {"inwgtinv", 42, 0x10},
        {"nomisspat", 42, 0x08},
        {"pdeterm", 42, 0x01},
        {"primat", 42, 0x02},
        {"mod", 43, 0x04},
        {"nomod", 43, 0x02},
        {"nostand", 43, 0x01},
        {"toteff", 43, 0x40},
        {"platcov", 43, 0x20},
        {"meanstr", 44, 0x40},
        {"nomeanstr", 44, 0x20},
        {"extendpath", 44, 0x10},
        {"pestim", 44, 0x08},
        {"pinitial", 44, 0x04},
        {"se", 44, 0x02},
        {"nose", 44, 0x01},
        {"orderspec", 45, 0x80},
        {"noorderspec", 45, 0x40},
        {"parmname", 45, 0x20},
        {"noparmname", 45, 0x10},
        {"readaddparm", 45, 0x08},
        {"noprint", 45, 0x04},
        {"print", 45, 0x02},
        {"short", 45, 0x01},
        {"summary", 46, 0x80},
        {"all", 46, 0x40},
        {"pcoves", 46, 0x10},
        {"ordermodels", 46, 0x08},
        {"ordergroups", 46, 0x02},
        {"orderall", 46, 0x01},
        {"noindextype", 47, 0x80},
        {"cov", 47, 0x40},
        {"corr", 47, 0x20},
        {"noadjdf", 47, 0x10},
        {"cl", 47, 0x08},
        {"member", 50, 0x40},
        {"compsep", 50, 0x20},
        {"devtest", 51, 0x40},
        {"dercheck", 51, 0x20},
        {"perror", 51, 0x10},
        {"pundoc", 51, 0x08},
        {"testzma", 51, 0x04},
        {"chkmem", 51, 0x02},
        {"_force_seq", 51, 0x01},
        {"_force_no_missgroup", 52, 0x80},
        {"ridge", 40, 0x20},
        {"residual", 40, 0x02},
        {"res(tally)", 40, 0x01},
        {"robust", 49, 0x02},
        {"robust=residual(f)", 49, 0x01},
        {"rob=twostage", 49, 0x04},
        {"information=obs", 50, 0x04},
        {"inform=expected", 50, 0x02},
        {"chicorr=typeh", 48, 0x80},
        {"chicorrect=compsym", 47, 0x02},
        {"meanpattern=zero", 49, 0x40},
        {"covpattern=sigsqi", 49, 0x80},
    };
    for (const FlagCase& c : cases) {
        parse_ok(std::string("proc pelox ") + c.option + "; run;");
        EXPECT_EQ(set_flags(node("PROC")).size(), std::string(c.option) == "res(tally)" ? 2u : 1u)
            << c.option;
        EXPECT_TRUE(flag(node("PROC"), c.byte, c.mask)) << c.option;
    }
}

TEST_F(ProcOptionsTest, PlotRequests) {
    parse_ok("proc pelox plots=(qq pp); run;");
    EXPECT_EQ(set_flags(node("PROC")), (std::vector<std::string>{"41.0x40", "41.0x08", "41.0x04"}));
    parse_ok("proc pelox plots; run;");
    EXPECT_EQ(set_flags(node("PROC")), (std::vector<std::string>{"41.0x40"}));
    parse_ok("proc pelox plots=[residuals, resbypred(var=y1-y3)] ; run;");
    EXPECT_EQ(set_flags(node("PROC")), (std::vector<std::string>{"41.0x40", "41.0x20", "41.0x02"}));
    EXPECT_EQ(names(node("PROC"), 17), (std::vector<std::string>{"y1", "y2", "y3"}));
    parse_ok("proc pelox plot=all; run;");
    EXPECT_TRUE(flag(node("PROC"), 42, 0x40));
}

TEST_F(ProcOptionsTest, MiscellaneousValueForms) {
    parse_ok("proc pelox vardef=wdf maxiter=100 . basefunc(df=5)=3.5; run;");
    STMTNODE* p = node("PROC");
    EXPECT_EQ(std::string(slot_of(p, 2)->value.text, 8), "WDF     ");
    EXPECT_DOUBLE_EQ(number(p, 54), 100);
    EXPECT_TRUE(is_missing(number(p, 55)));
    EXPECT_DOUBLE_EQ(number(p, 45), 3.5);
    EXPECT_DOUBLE_EQ(number(p, 46), 5);
    parse_ok("proc pelox basefunc=2 (3) technique=newton update=pb; run;");
    p = node("PROC");
    EXPECT_DOUBLE_EQ(number(p, 45), 2);
    EXPECT_DOUBLE_EQ(number(p, 46), 3);
    EXPECT_DOUBLE_EQ(number(p, 36), 4);
    EXPECT_DOUBLE_EQ(number(p, 64), 11);
}

struct ErrorCase {
    const char* options;
    int message;
};

TEST_F(ProcOptionsTest, RangeAndSyntaxViolationsAreSyntaxErrors) {
    const ErrorCase cases[] = {
        {"maxmisspat=0", 3902},
        {"alpha=1.5", 3902},
        {"nobs=-1", 3903},
        {"linesearch=2.5", 3904},
        {"method=foo", 3905},
        {"nosuchoption", 3901},
        {"alpha", 3900},
        {"alpha=.", 3921},
        {"simple=1", 3924},
        {"random=0", 3903},
        {"robust=residual(x)", 3905},
        {"plots=(qq", 3900},
        {"edf=0.5", 3903},
        {"rob=direct(e", 3900},
    };
    for (const ErrorCase& c : cases) {
        parse(std::string("proc pelox ") + c.options + "; run;");
        EXPECT_EQ(pr_.syntax_errors, 1) << c.options << "\n" << log_text();
        ASSERT_FALSE(error_numbers().empty()) << c.options;
        EXPECT_EQ(error_numbers().front(), c.message) << c.options << "\n" << log_text();
        EXPECT_TRUE(all_messages_have_texts()) << log_text();
        // The PROC node always exists: it is the options record.
        EXPECT_NE(pr_.root, nullptr);
    }
}

TEST_F(ProcOptionsTest, SyntaxErrorMessageNamesLineColumnAndToken) {
    parse("proc pelox\n   maxmisspat=0;\nrun;");
    const auto& m = host_.log().messages().front();
    EXPECT_EQ(m.number, 3902);
    EXPECT_EQ(m.args[0], "2");
    EXPECT_EQ(m.args[1], "15");
    EXPECT_EQ(m.args[2], "MAXMISSPAT");
    parse("proc pelox;\npath x -> y\n  = a b c d ` ;\nrun;");
    ASSERT_EQ(pr_.syntax_errors, 1);
    const auto& n = host_.log().messages().front();
    EXPECT_EQ(n.number, 3919);
    EXPECT_EQ(n.args[0], "3");
    EXPECT_EQ(n.args[1], "13");
    EXPECT_EQ(n.args[2], "`");
}

TEST_F(ProcOptionsTest, GroupAndModelShareTheProcSlots) {
    parse_ok(
        "proc pelox; group 2 / label='second' nobs=50 kurtosis ridge=0.2 robphi=0.3 plots=qq;"
        " model 3 / name=m3 groups=1 2 4 to 8 by 2 meanstr nomod nobs=20 demphas=1; run;");
    STMTNODE* g = node("GROUP");
    ASSERT_NE(g, nullptr);
    EXPECT_DOUBLE_EQ(number(g, 21), 2);
    EXPECT_EQ(text(g, 22), "second");
    EXPECT_DOUBLE_EQ(number(g, 1), 50);
    EXPECT_DOUBLE_EQ(number(g, 6), 0.2);
    EXPECT_DOUBLE_EQ(number(g, 32), 0.3);
    EXPECT_EQ(set_flags(g), (std::vector<std::string>{"40.0x20", "40.0x08", "41.0x40", "41.0x08"}));
    STMTNODE* m = node("MODEL");
    ASSERT_NE(m, nullptr);
    EXPECT_DOUBLE_EQ(number(m, 26), 3);
    EXPECT_EQ(text(m, 27), "m3");
    EXPECT_EQ(doubles(m, 30), (std::vector<double>{1, 2, 4, 6, 8}));
    EXPECT_DOUBLE_EQ(number(m, 1), 20);
    EXPECT_DOUBLE_EQ(number(m, 25), 1);
    EXPECT_TRUE(flag(m, 44, 0x40));
    EXPECT_TRUE(flag(m, 43, 0x02));
    // Options of the PROC statement alone are not options of GROUP or MODEL.
    parse("proc pelox; group 1 / method=ml; model 1 / robphi=0.2; run;");
    EXPECT_EQ(error_numbers(), (std::vector<int>{3901, 3901}));
    parse("proc pelox; group 0; model 10000; refmodel 0; run;");
    EXPECT_EQ(error_numbers(), (std::vector<int>{3902, 3902, 3902}));
    // The GROUP and MODEL numbers may be left out; REFMODEL's may not.
    parse_ok("proc pelox; group / nobs=5; model; run;");
    EXPECT_FALSE(given(node("GROUP"), 21));
    EXPECT_DOUBLE_EQ(number(node("GROUP"), 1), 5);
    EXPECT_FALSE(given(node("MODEL"), 26));
    EXPECT_DOUBLE_EQ(number(node("MODEL"), 26), 0);
    parse("proc pelox; refmodel / allnewparms; run;");
    EXPECT_EQ(pr_.syntax_errors, 1);
}

}  // namespace
}  // namespace pelox::test
