// Name helpers on their own: sorting name lists, composing renamed names.
#include <cstring>
#include <string>

#include "core/data/missing.h"
#include "core/text/name_sort.h"
#include "languages/parameter_names.h"
#include "tests/frame/model_setup_fixture.h"

using pelox::core::sort_names;
using pelox::languages::compose_prefixed_name;
using pelox::languages::merge_covariance_entries;
using pelox::languages::merge_variance_entries;
using pelox::languages::resolve_prefix_name;

namespace pelox::test {
namespace {

using Names = std::vector<std::string>;
using NameUnitsTest = ModelSetupTest;

NAMEREF ref(const char* s, int32_t state = 0) {
    return NAMEREF{s, static_cast<int32_t>(std::strlen(s)), state};
}

TEST_F(NameUnitsTest, SortNamesIgnoresCaseAndMovesCompanions) {
    bare_procstate();
    NAMEREF list[] = {ref("b"), ref("A"), ref("c"), ref("aa")};
    NAMEREF other[] = {ref("1"), ref("2"), ref("3"), ref("4")};
    int32_t ints[] = {10, 20, 30, 40};
    sort_names(list, other, ints, 4);
    EXPECT_EQ(names(list, 4), (Names{"A", "aa", "b", "c"}));
    EXPECT_EQ(names(other, 4), (Names{"2", "4", "1", "3"}));
    EXPECT_EQ(std::vector<int>(ints, ints + 4), (std::vector<int>{20, 40, 10, 30}));
}

// A new-name text longer than a parameter name may be would have made the
// old name's part a negative length; the composed name keeps the text cut
// to 32 characters and copies nothing of the old name.
TEST_F(NameUnitsTest, ComposeNeverCopiesANegativeLength) {
    bare_procstate();
    const std::string affix(40, 'q');
    NAMEREF old_names[] = {NAMEREF{nullptr, 0, PARM_CATCH_ALL}};
    NAMEREF new_names[] = {NAMEREF{affix.data(), 40, PARM_SUFFIX}};
    double values[] = {missing_value()};
    const RENAMETABLE table{old_names, new_names, values};
    MODELREC model{};
    NAMEREF parm = ref("beta");
    double value = 0.5;
    int32_t bytes = 0;
    resolve_prefix_name(&parm, &value, &table, 1, &bytes);
    EXPECT_EQ(parm.index, 0);
    EXPECT_EQ(bytes, 32);
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    char* cursor = buffer;
    compose_prefixed_name(&cursor, &parm, &value, &table, &model);
    EXPECT_EQ(parm.length, 32);
    EXPECT_EQ(cursor - buffer, 32);
    EXPECT_EQ(str(parm), std::string(32, 'q'));
    EXPECT_EQ(buffer[32], '#');
    // The kept start value lowers the state to "with start value".
    EXPECT_EQ(parm.index, PARM_SUFFIX_START);
    EXPECT_EQ(count(1538), 1);
}

TEST_F(NameUnitsTest, RenameTableMatchesExactNamesBeforePatterns) {
    bare_procstate();
    NAMEREF old_names[] = {ref("beta1", PARM_NAMED), ref("beta", PARM_PREFIX),
                           ref("", PARM_CATCH_ALL)};
    NAMEREF new_names[] = {ref("gamma", PARM_NAMED), ref("new", PARM_PREFIX),
                           ref("_x", PARM_SUFFIX)};
    double values[] = {missing_value(), missing_value(), missing_value()};
    const RENAMETABLE table{old_names, new_names, values};
    struct Case {
        const char* name;
        const char* want;
    } cases[] = {{"beta1", "gamma"}, {"beta2", "newbeta2"}, {"alpha", "alpha_x"}};
    for (const Case& c : cases) {
        NAMEREF parm = ref(c.name, PARM_NAMED);
        double value = missing_value();
        int32_t bytes = 0;
        resolve_prefix_name(&parm, &value, &table, 3, &bytes);
        char buffer[64];
        char* cursor = buffer;
        MODELREC model{};
        if (parm.index >= 0) compose_prefixed_name(&cursor, &parm, &value, &table, &model);
        EXPECT_EQ(str(parm), c.want);
    }
}

TEST_F(NameUnitsTest, PrefixRequestsInTwoModelsShareOnePrefix) {
    raw_data_set("ab", {"A", "B", "C"});
    run_ok(
        "proc pelox data=ab; group 1; group 2 / data=ab; model 1 / groups=1; path A ===> B = b1__;"
        " model 2 / groups=2; path A ===> C = b1__; run;",
        [](PROCSTATE* ps) {
            EXPECT_EQ(ps->prefix_count, 1);
            EXPECT_EQ(str(path_of(ps, 0)->path_parm[0]), "b11");
            EXPECT_EQ(str(path_of(ps, 1)->path_parm[0]), "b12");
        });
}

}  // namespace
}  // namespace pelox::test

namespace pelox::test {
namespace {

// The merge rule of the shared blocks: referenced entries keep their order,
// a claimed entry takes the own specification in place, a missing value
// deletes, the other own entries follow.
TEST_F(NameUnitsTest, CovarianceMergeKeepsReferenceOrder) {
    bare_procstate();
    MODELREC model{};
    model.language = LANG_REFMODEL;
    model.referenced_language = LANG_LINEQS;
    NAMEREF r1[] = {ref("B"), ref("C"), ref("C")};
    NAMEREF r2[] = {ref("A"), ref("A"), ref("B")};
    NAMEREF rp[] = {ref("p1", PARM_NAMED), ref("p2", PARM_NAMED), ref("p3", PARM_NAMED)};
    double rv[] = {missing_value(), missing_value(), missing_value()};
    NAMEREF o1[] = {ref("A"), ref("B"), ref("D")};
    NAMEREF o2[] = {ref("C"), ref("C"), ref("A")};
    NAMEREF op[] = {NAMEREF{nullptr, 0, PARM_DELETE}, ref("q", PARM_NAMED), ref("r", PARM_NAMED)};
    double ov[] = {missing_value(), missing_value(), missing_value()};
    const PAIRSPEC reference{r1, r2, rp, rv};
    const PAIRSPEC own{o1, o2, op, ov};
    PAIRSPEC out{};
    int32_t n = 0, bytes = 0;
    ASSERT_EQ(merge_covariance_entries(&model, &bytes, &out, &reference, &own, &n, 3, 3), 0);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(names(out.first, 3), (Names{"B", "C", "D"}));
    EXPECT_EQ(names(out.second, 3), (Names{"A", "B", "A"}));
    EXPECT_EQ(names(out.parms, 3), (Names{"p1", "q", "r"}));

    // The own statement names one pair twice: an error.
    NAMEREF d1[] = {ref("A"), ref("B")};
    NAMEREF d2[] = {ref("B"), ref("A")};
    NAMEREF dp[] = {ref("x", PARM_NAMED), ref("y", PARM_NAMED)};
    double dv[] = {missing_value(), missing_value()};
    const PAIRSPEC twice{d1, d2, dp, dv};
    EXPECT_EQ(merge_covariance_entries(&model, &bytes, &out, &reference, &twice, &n, 3, 2), 1);
    EXPECT_EQ(count(2261), 1);

    // Deleting a variance the reference lacks is only a warning.
    NAMEREF vars[] = {ref("E")};
    NAMEREF vparm[] = {NAMEREF{nullptr, 0, PARM_DELETE}};
    double vval[] = {missing_value()};
    const VARSPEC vown{vars, vparm, vval};
    const VARSPEC vref{r1, rp, rv};
    VARSPEC vout{};
    EXPECT_EQ(merge_variance_entries(&model, &bytes, &vout, &vref, &vown, &n, 3, 1, "VARIANCE", 8),
              0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(count(2262), 1);
}

}  // namespace
}  // namespace pelox::test
