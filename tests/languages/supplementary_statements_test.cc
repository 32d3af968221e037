// The supplementary statements' blocks of a model (PVAR, PCOV, MEAN) and the
// shared VARIANCE reader.
#include "tests/frame/model_setup_fixture.h"

using pelox::core::host_parse_statements;
using pelox::frame::make_grammar_descriptor;
using pelox::languages::parse_variance_statement;

namespace pelox::test {
namespace {

using Names = std::vector<std::string>;
using ModelStatementsTest = ModelSetupTest;

TEST_F(ModelStatementsTest, SupplementaryBlocks) {
    raw_data_set("abcd", {"A", "B", "C", "D"});
    // COV-style pairs of one list, and the default covariances among four
    // exogenous variables when one pair is given.
    run_ok("proc pelox data=abcd; path <==> A B C D; pcov C A; run;", [](PROCSTATE* ps) {
        const PATHSPEC* s = path_of(ps);
        EXPECT_EQ(names(s->def_cov.first, s->ndef_cov), (Names{"B", "C", "D", "D", "D"}));
        EXPECT_EQ(names(s->def_cov.second, s->ndef_cov), (Names{"A", "B", "A", "B", "C"}));
    });
    run_ok("proc pelox data=abcd; path A ===> D; pcov A B C; run;", [](PROCSTATE* ps) {
        const PATHSPEC* s = path_of(ps);
        EXPECT_EQ(names(s->pcov.first, s->npcov), (Names{"B", "C", "C"}));
        EXPECT_EQ(names(s->pcov.second, s->npcov), (Names{"A", "A", "B"}));
    });
    // One fixed value repeated over all entries.
    run_ok("proc pelox data=abcd; path A ===> D; pvar A B C = 2 [.]; run;", [](PROCSTATE* ps) {
        const PATHSPEC* s = path_of(ps);
        ASSERT_EQ(s->npvar, 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(s->pvar.parms[i].index, PARM_FIXED);
            EXPECT_EQ(s->pvar.values[i], 2.0);
        }
    });
    // Start values after names go to the last names.
    run_ok("proc pelox data=abcd; path A ===> D; pvar A B C = b1 b2 b3 (0.3 0.4); run;",
           [](PROCSTATE* ps) {
               const PATHSPEC* s = path_of(ps);
               EXPECT_EQ(s->pvar.parms[0].index, PARM_NAMED);
               EXPECT_EQ(s->pvar.parms[1].index, PARM_NAMED_START);
               EXPECT_EQ(s->pvar.values[2], 0.4);
           });
    run("proc pelox data=abcd; path A ===> D; mean A; mean B; run;");
    EXPECT_EQ(count(1587), 1);
}

// VARIANCE belongs to other languages; its reader is shared, so it is
// tested on a model record of its own.
void read_variance(PROCSTATE* ps) {
    MODELREC m{};
    m.statement = ps->options;
    m.implicit = 1;
    m.language = LANG_LINEQS;
    int32_t count = 0;
    VARSPEC block{};
    EXPECT_EQ(parse_variance_statement(&m, "VARIANCE", 8, &count, &block), 0);
    ASSERT_EQ(count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(block.parms[i].index, PARM_FIXED);
        EXPECT_EQ(block.values[i], 2.0);
    }
}

TEST_F(ModelStatementsTest, VarianceStatementFixesAllEntriesWithRepeat) {
    host_.log().clear();
    host_.step().submission = "proc pelox; variance x1 x2 x3 = 2 [.]; run;";
    const host::StepResult r = run_step([](PROCSTATE* ps) {
        static PARSEREC pr;
        static PARSEWORK work;
        std::memset(&pr, 0, sizeof pr);
        std::memset(&work, 0, sizeof work);
        host_parse_statements(make_grammar_descriptor(), &pr, nullptr, nullptr, nullptr, nullptr,
                              &work, 1, ps->session);
        ps->options = pr.root;
        read_variance(ps);
    });
    EXPECT_EQ(r.rc, 0);
}

}  // namespace
}  // namespace pelox::test
