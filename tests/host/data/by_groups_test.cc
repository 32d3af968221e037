// BY groups: the loop over runs of equal BY values, DESCENDING and
// NOTSORTED, positioning inside a group, the check of secondary data sets
// and their synchronisation through zbysync.
#include "host/data/by_groups.h"

#include <vector>

#include "core/data/reading_pass.h"
#include "core/data/zbysync.h"
#include "stmtnode.h"
#include "tests/host/data/data_fixture.h"

using namespace pelox::core;

namespace pelox::test {
namespace {

// Runs the BY-group services on small CSV files and compares the rows that each group yields.
// by_values turns a BY list into the slot array that the positioning and stepping calls take,
// all_groups steps through the groups, and read_group collects the first variable of the current
// one. The group position belongs to the data set handle, so a second walk over a handle must
// first be positioned before the groups. The slots live in the fixture, and another by_values call
// overwrites those returned earlier.
class ByGroupTest : public DataTest {
  protected:
    // A PROC value block whose slot 0 carries the BY variables.
    OPTSLOT* by_values(HOSTDS* ds, std::vector<host::data::ByItem> items, bool notsorted = false) {
        std::string error;
        const BYINFO* info = host::make_by_info(host_, ds, items, notsorted, &error);
        // EXPECT does not leave the function, so a refused BY list still returns slots, with a
        // count of 0 and a null pointer. That is why info is tested again below before its count
        // is read.
        EXPECT_NE(info, nullptr) << error;
        slots_.assign(2, OPTSLOT{});
        slots_[0].value.count = info != nullptr ? info->count : 0;
        slots_[0].extra = const_cast<BYINFO*>(info);
        return slots_.data();
    }

    // The first variable of every observation of the current group.
    std::vector<double> read_group(HOSTDS* ds) {
        ReadingPass pass;
        double v = 0;
        pass.open(ds, 1);
        pass.bind(1, &v, 8);
        pass.end_binding();
        pass.rewind();
        std::vector<double> out;
        while (pass.next()) {
            pass.fetch();
            out.push_back(v);
        }
        return out;
    }

    std::vector<std::vector<double>> all_groups(HOSTDS* ds, OPTSLOT* values) {
        std::vector<std::vector<double>> out;
        host_position_data_set(ds, hostdata::kPositionBeforeGroups, values);
        while (host_next_by_group(ds, values) != 0) out.push_back(read_group(ds));
        return out;
    }

    std::vector<OPTSLOT> slots_;
};

TEST_F(ByGroupTest, ThreeSortedKeysGiveThreePassesAndNoBYGivesOne) {
    write_file("d.csv", "v,g\n1,1\n2,1\n3,2\n4,2\n5,2\n6,3\n");
    HOSTDS* ds = input("d");
    EXPECT_EQ(all_groups(ds, by_values(ds, {{"g"}})),
              (std::vector<std::vector<double>>{{1, 2}, {3, 4, 5}, {6}}));
    // No BY variables: exactly one pass over everything.
    OPTSLOT none[1] = {};
    EXPECT_EQ(all_groups(ds, none), (std::vector<std::vector<double>>{{1, 2, 3, 4, 5, 6}}));
    EXPECT_EQ(host_next_by_group(ds, nullptr), 0);
}

TEST_F(ByGroupTest, PositionAtGroupStartRestartsTheCurrentGroup) {
    write_file("d.csv", "v,g\n1,1\n2,2\n3,2\n4,2\n5,3\n");
    HOSTDS* ds = input("d");
    OPTSLOT* by = by_values(ds, {{"g"}});
    host_position_data_set(ds, hostdata::kPositionBeforeGroups, by);
    ASSERT_EQ(host_next_by_group(ds, by), 1);
    ASSERT_EQ(host_next_by_group(ds, by), 1);
    ReadingPass pass;
    double v = 0;
    pass.open(ds, 1);
    pass.bind(1, &v, 8);
    pass.end_binding();
    ASSERT_TRUE(pass.next());  // part of group 2
    ASSERT_TRUE(pass.next());
    pass.fetch();
    EXPECT_EQ(v, 3.0);
    // The first pass is still open on v = 3 in the group g = 2, whose rows hold 2, 3 and 4. A read
    // that resumed instead of restarting would give only 4.
    EXPECT_EQ(read_group(ds), (std::vector<double>{2, 3, 4}));
}

TEST_F(ByGroupTest, DescendingNotSortedAndMissingValues) {
    // g runs 3, 3, 1, ., 1. The value 1 comes back in the last row, apart from its first run, so
    // NOTSORTED has to give it a second group.
    write_file("d.csv", "v,g,c\n1,3,b\n2,3,a\n3,1,a\n4,.,a\n5,1,z\n");
    HOSTDS* ds = input("d");
    // NOTSORTED: runs of equal values in file order.  Without it, (3,b)
    // before (3,a) breaks the order of g DESCENDING, c.
    EXPECT_EQ(all_groups(ds, by_values(ds, {{"g", true}}, true)),
              (std::vector<std::vector<double>>{{1, 2}, {3}, {4}, {5}}));
    EXPECT_THROW(all_groups(ds, by_values(ds, {{"g", true}, {"c"}})), host::StepStop);
    EXPECT_EQ(count_messages(230, 101), 1);
    EXPECT_EQ(host_.step().stop_code, 1008);

    // c falls from b to a between the first two rows without an error, because g has already risen
    // from . to .A and a later key counts only within ties.
    write_file("e.csv", "v,g,c\n1,.,b\n2,.A,a\n3,1,a\n4,1,b\n");
    HOSTDS* e = input("e");
    // Missing values sort first: . before .A before numbers.
    EXPECT_EQ(all_groups(e, by_values(e, {{"g"}, {"c"}})),
              (std::vector<std::vector<double>>{{1}, {2}, {3}, {4}}));
}

TEST_F(ByGroupTest, VariableListFormsExpandInDataSetOrder) {
    write_file("d.csv", "x1,x2,x3,name,y,zz\n1,2,3,a,4,5\n");
    HOSTDS* ds = input("d");
    struct Case {
        const char* item;
        std::vector<int32_t> want;
    };
    // The wanted numbers are header positions counted from 1: x1, x2, x3, name, y and zz are 1 to
    // 6, and name is the one character column. So x2--y takes 2 to 5, and x2-numeric-y drops 4. X:
    // and ZZ show that case does not matter.
    const Case cases[] = {{"x1-x3", {1, 2, 3}},
                          {"x2--y", {2, 3, 4, 5}},
                          {"x2-numeric-y", {2, 3, 5}},
                          {"x1-char-zz", {4}},
                          {"X:", {1, 2, 3}},
                          {"_character_", {4}},
                          {"_ALL_", {1, 2, 3, 4, 5, 6}},
                          {"ZZ", {6}}};
    for (const Case& c : cases) {
        std::string error;
        const BYINFO* info = host::make_by_info(host_, ds, {{c.item}}, false, &error);
        ASSERT_NE(info, nullptr) << c.item << ": " << error;
        EXPECT_EQ(std::vector<int32_t>(info->numbers, info->numbers + info->count), c.want)
            << c.item;
    }
    const std::pair<const char*, const char*> bad[] = {
        {"x1-x5", "the variable x4 is not in the data set"},
        {"y--x1", "in y--x1, y does not come before x1 in the data set"},
        {"x1--nope", "the variable nope is not in the data set"},
        {"x1-y3", "\"x1-y3\" is not a numbered range such as x1-x5"},
        {"q", "the variable q is not in the data set"},
        {"w:", "no variable of the data set begins with w"}};
    for (const auto& [item, problem] : bad) {
        std::string error;
        EXPECT_EQ(host::make_by_info(host_, ds, {{item}}, false, &error), nullptr) << item;
        EXPECT_NE(error.find(problem), std::string::npos) << item << ": " << error;
    }
}

TEST_F(ByGroupTest, CheckOfSecondaryDataSets) {
    write_file("main.csv", "v,g,h\n1,1,a\n");
    // Upper-case G and H must still match g and h, and the extra w does not disturb the match. In
    // typed.csv h holds 2 and is numeric, against a character h in main.csv, so equal names alone
    // are not enough.
    write_file("both.csv", "G,H,w\n1,a,0\n");
    write_file("one.csv", "g,w\n1,0\n");
    write_file("typed.csv", "g,h,w\n1,2,0\n");
    write_file("none.csv", "w\n0\n");
    HOSTDS* m = input("main");
    // The check receives only the two handles, so the BY variables have to reach the main data set
    // through this call first.
    host_next_by_group(m, by_values(m, {{"g"}, {"h"}}));
    EXPECT_EQ(host_check_by_variables(m, input("both")), hostdata::kByMatch);
    EXPECT_EQ(host_check_by_variables(m, input("one")), hostdata::kByMismatch);
    EXPECT_EQ(host_check_by_variables(m, input("typed")), hostdata::kByMismatch);
    EXPECT_EQ(host_check_by_variables(m, input("none")), hostdata::kByUnrelated);
}

TEST_F(ByGroupTest, ZbysyncFindsTheMatchingRunOrNotesItsAbsence) {
    write_file("main.csv", "v,g\n1,1\n2,2\n3,3\n3,3\n");
    write_file("est.csv", "w,g\n10,1\n11,1\n30,3\n");
    HOSTDS* m = input("main");
    HOSTDS* s = input("est");
    OPTSLOT* by = by_values(m, {{"g"}});
    host_position_data_set(m, hostdata::kPositionBeforeGroups, by);

    ASSERT_EQ(host_next_by_group(m, by), 1);
    EXPECT_EQ(zbysync(m, s, 0), BYSYNC_POSITIONED);
    EXPECT_EQ(read_group(s), (std::vector<double>{10, 11}));

    ASSERT_EQ(host_next_by_group(m, by), 1);
    EXPECT_EQ(zbysync(m, s, 0), BYSYNC_NO_GROUP);
    EXPECT_EQ(count_messages(153, 5), 1);
    const auto& note = host_.log().messages().back();
    EXPECT_EQ(note.args, (std::vector<std::string>{"WORK", "main", "WORK", "est"}));
    // The rows of g = 1 must not linger: after a missing group the secondary data set reads as
    // empty until a later synchronisation positions it again.
    EXPECT_TRUE(read_group(s).empty());

    ASSERT_EQ(host_next_by_group(m, by), 1);
    EXPECT_EQ(zbysync(m, s, 0), BYSYNC_POSITIONED);
    EXPECT_EQ(read_group(s), (std::vector<double>{30}));

    // A list status of 1 or 2 reads the secondary data set whole.
    EXPECT_EQ(zbysync(m, s, 2), BYSYNC_POSITIONED);
    EXPECT_EQ(read_group(s), (std::vector<double>{10, 11, 30}));
    EXPECT_EQ(zbysync(nullptr, s, 0), BYSYNC_POSITIONED);
    EXPECT_EQ(zbysync(m, nullptr, 0), BYSYNC_POSITIONED);
}

TEST_F(ByGroupTest, ZbysyncStopsOnUnmatchableGroupsAndImpossibleCodes) {
    write_file("main.csv", "v,g\n1,1\n");
    // g falls from 2 to 1, which breaks the ascending order of the BY list, so looking for g = 1
    // ends the step instead of returning the code for a missing group.
    write_file("unsorted.csv", "w,g\n1,2\n2,1\n");
    HOSTDS* m = input("main");
    OPTSLOT* by = by_values(m, {{"g"}});
    host_position_data_set(m, hostdata::kPositionBeforeGroups, by);
    host_next_by_group(m, by);
    EXPECT_THROW(zbysync(m, input("unsorted"), 0), host::StepStop);
    EXPECT_EQ(host_.step().stop_code, 1008);
    EXPECT_EQ(count_messages(153, 5), 1);
    // Status 3 lies outside the codes 0 to 2 used above. Its stop code replaces the earlier 1008,
    // so each code is checked right after its own throw.
    EXPECT_THROW(zbysync(m, input("unsorted"), 3), host::StepStop);
    EXPECT_EQ(host_.step().stop_code, 9999);
}

}  // namespace
}  // namespace pelox::test
