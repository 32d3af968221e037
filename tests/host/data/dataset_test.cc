// Data sets as members of libraries: names, loading with type inference and
// the sidecar, attributes and variable information, the name check.
#include <cstring>

#include "tests/host/data/data_fixture.h"

using namespace pelox::core;

namespace pelox::test {
namespace {

using DataSetTest = DataTest;

// Each name is tried for reading and for writing, and must fail on the name itself. Since
// sub/x.csv and a b.csv exist, a lookup that let those names through would find a file, and the
// expected message would be absent.
TEST_F(DataSetTest, BadMemberNamesAreRejectedAndNoFileIsTouched) {
    // Files a careless path join would reach.
    ASSERT_EQ(mkdir((work_ + "/sub").c_str(), 0700), 0);
    write_file("sub/x.csv", "a\n1\n");
    write_file("a b.csv", "a\n1\n");
    // The snapshot is taken once the set-up files exist and lists top-level names only, so the
    // later comparison reveals a file that an output request created in WORK.
    const auto before = files();
    for (const char* name :
         {"sub/x", "../x", "..", "a b", "", "1abc", "a.b.c", "lib/.x", "x;rm", "a-b"}) {
        for (bool out : {false, true}) {
            std::string error;
            EXPECT_EQ(host::resolve_data_set(host_, name, out, &error), nullptr) << name;
            EXPECT_NE(error.find("not a valid"), std::string::npos) << name << ": " << error;
        }
    }
    EXPECT_EQ(files(), before);
    std::string error;
    // These two names are well formed, so they get past the name check and fail on the library and
    // on the file instead.
    EXPECT_EQ(host::resolve_data_set(host_, "nolib.x", false, &error), nullptr);
    EXPECT_NE(error.find("library NOLIB is not assigned"), std::string::npos) << error;
    EXPECT_EQ(host::resolve_data_set(host_, "absent", false, &error), nullptr);
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
}

TEST_F(DataSetTest, SameNameSameHandleWithinAStepAndLibrariesByName) {
    write_file("d.csv", "x\n1\n");
    HOSTDS* a = input("d");
    EXPECT_EQ(input("WORK.D"), a);
    EXPECT_EQ(input("work.d"), a);
    // Reading and writing the same member use separate handles, while each direction gives one
    // handle whatever the case of the name.
    EXPECT_NE(output("d"), a);
    EXPECT_EQ(output("D"), output("d"));
    host_.set_library("mylib", work_);
    EXPECT_NE(input("mylib.d"), nullptr);
    // The attribute fills exactly 8 bytes, upper-cased and padded with blanks. No terminator fits,
    // so the comparison passes the length explicitly.
    char lib[8];
    host_access_data_set_attribute(input("mylib.d"), hostdata::kAttrLibrary, lib);
    EXPECT_EQ(std::string(lib, 8), "MYLIB   ");
}

TEST_F(DataSetTest, TypesAreInferredAndTheSidecarDescribes) {
    // Numbers and missing forms together keep a column numeric: code holds .A, 2 and .Z, and
    // allmiss holds an empty cell, . and ._, while the words in txt make it character. The sidecar
    // lists TXT before num, so its entries are matched by name, not by position.
    write_file("t.csv", "num,txt,allmiss,code\n1.5, lead,,.A\n.,x,.,2\n-3,\"a,b\",._,.Z\n");
    write_file("t.meta.json",
               R"({"type": "cov", "label": "Three rows", "variables": [
                   {"name": "TXT", "length": 6, "label": "Some text", "format": "$CHAR6."},
                   {"name": "num", "format": "F8.3", "label": "A number"}]})");
    HOSTDS* ds = input("t");
    char type[8];
    host_access_data_set_attribute(ds, hostdata::kAttrType, type);
    EXPECT_EQ(std::string(type, 8), "COV     ");

    struct Want {
        const char* name;
        int type;
        int length;
        const char* label;
    };
    const Want want[] = {{"num", kVarNumeric, 8, "A number"},
                         {"txt", kVarCharacter, 6, "Some text"},
                         {"allmiss", kVarNumeric, 8, nullptr},
                         {"code", kVarNumeric, 8, nullptr}};
    OPTSLOT slot{};
    ASSERT_EQ(host_get_data_set_info(ds, 3, &slot), 0);
    // The loop below reads four variable numbers from the int32 array in slot.extra, so a
    // different count must end the test here.
    ASSERT_EQ(slot.value.count, 4);
    for (int k = 0; k < 4; ++k) {
        const int number = static_cast<const int32_t*>(slot.extra)[k];
        VARINFO info;
        ASSERT_EQ(host_get_variable_info(ds, number, &info), 0);
        EXPECT_EQ(std::string(info.name, info.name_length), want[k].name);
        EXPECT_EQ(info.type, want[k].type) << want[k].name;
        EXPECT_EQ(info.length, want[k].length) << want[k].name;
        if (want[k].label == nullptr) {
            EXPECT_EQ(info.label_length, 0);
        } else {
            EXPECT_EQ(std::string(info.label, info.label_length), want[k].label);
        }
    }
    VARINFO info;
    host_get_variable_info(ds, 1, &info);
    EXPECT_EQ(std::string(info.format_name, 8), "F       ");
    EXPECT_EQ(info.format_width, 8);
    EXPECT_EQ(info.format_decimals, 3);
    EXPECT_NE(host_get_variable_info(ds, 5, &info), 0);

    // Look-up is case-insensitive and ignores trailing blanks.
    int number = -1;
    EXPECT_EQ(host_find_variable(ds, "CODE    ", 8, &number, 0), 4);
    EXPECT_EQ(number, 4);
    // number still holds 4 from the look-up before, so a 0 afterwards shows that a failed look-up
    // overwrites it.
    EXPECT_EQ(host_find_variable(ds, "nope", 4, &number, 0), 0);
    EXPECT_EQ(number, 0);
    // The member name comes as a 2-byte length followed by its characters, and 34 bytes leave room
    // for 32, the longest valid name. The length is copied out because the char buffer need not be
    // aligned for an int16_t.
    char member[34];
    host_access_data_set_attribute(ds, hostdata::kAttrMember, member);
    int16_t len;
    std::memcpy(&len, member, 2);
    EXPECT_EQ(std::string(member + 2, len), "t");
}

TEST_F(DataSetTest, UnusableFilesGiveOneClearLine) {
    struct Case {
        const char* csv;
        const char* sidecar;
        const char* expect;
    };
    const Case cases[] = {
        {"", "", "no header line"},
        {"a,b\n1\n", "", "line 2 has 1 values"},
        {"a,a\n1,2\n", "", "names the variable a twice"},
        {"a b,1c\n1,2\n", "", "not a valid variable name"},
        {"a\n\"1\n", "", "not closed"},
        {"a\nx\n", R"({"variables": [{"name": "a", "type": "numeric"}]})", "is not a number"},
        {"a\n1\n", R"({"variables": [{"name": "zz"}]})", "which the file does not hold"},
        {"a\n1\n", R"({"type": 3})", "must be a text"},
        {"a\n1\n", "{not json", "not valid JSON"},
        {"a\n1\n", R"({"type": "TOOLONGTYPE"})", "longer than 8"},
    };
    int k = 0;
    for (const Case& c : cases) {
        // A fresh name for each case keeps the files of an earlier case, above all its sidecar,
        // out of the next one.
        const std::string name = "bad" + std::to_string(k++);
        write_file(name + ".csv", c.csv);
        if (*c.sidecar != '\0') write_file(name + ".meta.json", c.sidecar);
        std::string error;
        EXPECT_EQ(host::resolve_data_set(host_, name, false, &error), nullptr) << name;
        EXPECT_NE(error.find(c.expect), std::string::npos) << name << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST_F(DataSetTest, NameCheck) {
    struct Case {
        const char* name;
        int want;
    };
    // Trailing blanks are ignored, but a name of blanks alone is invalid. The last two names have
    // 32 and 33 characters, one on either side of the length limit.
    const Case cases[] = {{"x", hostdata::kNameValid},
                          {"_TYPE_  ", hostdata::kNameValid},
                          {"Intercept", hostdata::kNameValid},
                          {"a b", hostdata::kNameInvalid},
                          {"1x", hostdata::kNameInvalid},
                          {"   ", hostdata::kNameInvalid},
                          {"x-y", hostdata::kNameInvalid},
                          {"abcdefghijabcdefghijabcdefghijab", hostdata::kNameValid},
                          {"abcdefghijabcdefghijabcdefghijabc", hostdata::kNameTooLong}};
    for (const Case& c : cases) {
        EXPECT_EQ(host_validate_name(c.name, static_cast<int>(std::strlen(c.name))), c.want)
            << "'" << c.name << "' " << hostdata::name_check_name(c.want);
    }
}

TEST_F(DataSetTest, DropForgetsTheHandleAndCloseKeepsItReadable) {
    write_file("d.csv", "x\n1\n2\n");
    HOSTDS* ds = input("d");
    EXPECT_EQ(host_close_data_set(ds), 0);
    EXPECT_EQ(host_end_variable_lookup(ds), 0);
    int n = 0;
    EXPECT_EQ(host_find_variable(ds, "x", 1, &n, 0), 1);
    EXPECT_EQ(host_drop_data_set(ds, 0), 0);
    // A dropped handle is refused, not followed; the name resolves afresh.
    VARLIST* list = nullptr;
    EXPECT_EQ(host_open_var_list(ds, 1, &list), hostdata::kBadHandle);
    EXPECT_EQ(count_messages(230, 111), 1);
    EXPECT_NE(input("d"), nullptr);
    // The last-error text can still be fetched after the successful resolve above, and its length
    // comes back through the pointer.
    int length = 0;
    EXPECT_NE(host_get_last_error_text(&length), nullptr);
    EXPECT_GT(length, 0);
}

}  // namespace
}  // namespace pelox::test
