// Output data sets: definitions, observations with BY values, the write and
// read-back round trip, and the rule that only a complete step replaces a
// data set.
#include <bit>
#include <cstring>
#include <vector>

#include "core/data/missing.h"
#include "core/data/reading_pass.h"
#include "host/data/by_groups.h"
#include "host/data/data_state.h"
#include "host/step/step_runner.h"
#include "tests/host/data/data_fixture.h"

using namespace pelox::core;

namespace pelox::test {
namespace {

using OutputTest = DataTest;

uint64_t bits(double d) { return std::bit_cast<uint64_t>(d); }

// An output set with a numeric and a character variable bound to cells.
struct Writer {
    double value = 0;
    char text[12];
    VARLIST* list = nullptr;

    void define(HOSTDS* ds, const char* type = nullptr, const char* label = nullptr) {
        if (type != nullptr)
            host_access_data_set_attribute(ds, hostdata::kAttrSetType, const_cast<char*>(type));
        if (label != nullptr) {
            char buf[64];
            const int16_t n = static_cast<int16_t>(std::strlen(label));
            std::memcpy(buf, &n, 2);
            std::memcpy(buf + 2, label, static_cast<size_t>(n));
            host_access_data_set_attribute(ds, hostdata::kAttrSetLabel, buf);
        }
        ASSERT_EQ(host_create_output_var_list(ds, 3, 0, &list), 0);
        VARDEF def;
        host_init_var_definition(&def);
        def.name = "value";
        def.name_length = 5;
        def.label = "The value";
        def.label_length = 9;
        ASSERT_EQ(host_define_output_variable(list, &def, &value, 0), 0);
        host_init_var_definition(&def);
        def.name = "_NAME_";
        def.name_length = 6;
        def.type = kVarCharacter;
        def.length = 12;
        ASSERT_EQ(host_define_output_variable(list, &def, text, 12), 0);
        ASSERT_EQ(host_end_output_definition(list), 0);
    }

    int write(double v, const char* t) {
        value = v;
        std::memset(text, ' ', sizeof text);
        std::memcpy(text, t, std::strlen(t));
        return host_write_observation(list, 0);
    }
};

std::vector<double> special_values() {
    std::vector<double> v = {0.1, 1e-300, -0.0, std::bit_cast<double>(kMissingUnderscoreBits),
                             std::bit_cast<double>(kMissingOrdinaryBits)};
    for (char c = 'A'; c <= 'Z'; ++c) v.push_back(missing_letter(c));
    return v;
}

TEST_F(OutputTest, WrittenValuesReadBackBitForBit) {
    Writer w;
    w.define(output("out"), "PELOXFIT", "Fit indices");
    const std::vector<double> values = special_values();
    for (double v : values) ASSERT_EQ(w.write(v, " lead, \"q\""), 0);
    EXPECT_TRUE(files().count("out.csv") == 0) << "nothing is in place before the step ends";
    host::data::end_data_step(host_, 0);
    EXPECT_EQ(files(), (std::set<std::string>{"out.csv", "out.meta.json"}));

    HOSTDS* ds = input("out");
    char type[8];
    host_access_data_set_attribute(ds, hostdata::kAttrType, type);
    EXPECT_EQ(std::string(type, 8), "PELOXFIT");
    VARINFO info;
    host_get_variable_info(ds, 1, &info);
    EXPECT_EQ(std::string(info.label, info.label_length), "The value");
    host_get_variable_info(ds, 2, &info);
    EXPECT_EQ(info.type, kVarCharacter);
    EXPECT_EQ(info.length, 12);

    ReadingPass pass;
    double v = 0;
    char text[12];
    pass.open(ds, 2);
    pass.bind(1, &v, 8);
    pass.bind(2, text, 12);
    pass.end_binding();
    pass.rewind();
    size_t k = 0;
    while (pass.next()) {
        pass.fetch();
        ASSERT_LT(k, values.size());
        EXPECT_EQ(bits(v), bits(values[k])) << k;
        EXPECT_EQ(std::string(text, 12), " lead, \"q\"  ");
        ++k;
    }
    EXPECT_EQ(k, values.size());
    // The data set written last is the default input of the next step.
    EXPECT_EQ(host::default_input_data_set(host_), ds);
}

// Steps run by the host's step runner: one that ends normally, and one that
// stops on a floating-point fault after writing part of its output.
void write_step(bool fault) {
    std::string error;
    HOSTDS* ds = host::resolve_data_set(host::Host::current(), "step", true, &error);
    Writer w;
    w.define(ds);
    w.write(7.0, "new");
    if (fault) {
        volatile double zero = 0.0;
        w.write(1.0 / zero, "never");
    }
}
void normal_step() { write_step(false); }
void faulting_step() { write_step(true); }

TEST_F(OutputTest, AStepStoppedByAFaultLeavesTheOldDataSet) {
    write_file("step.csv", "value\n42\n");
    host::StepRunner runner(host_);
    EXPECT_EQ(runner.run(&faulting_step, true).rc, 999);
    EXPECT_EQ(read_file("step.csv"), "value\n42\n");
    EXPECT_EQ(files().size(), 1u);
    EXPECT_EQ(runner.run(&normal_step, true).rc, 0);
    EXPECT_EQ(read_file("step.csv"), "value,_NAME_\n7,new\n");
}

TEST_F(OutputTest, OnlyACompleteStepReplacesADataSet) {
    write_file("keep.csv", "value\n42\n");
    const std::string before = read_file("keep.csv");
    struct Case {
        int rc;
        bool inject_write_failure;
        bool replaced;
    };
    const Case cases[] = {
        {999, false, false}, {2000, false, false}, {0, true, false}, {108, false, true}};
    for (const Case& c : cases) {
        Writer w;
        w.define(output("keep"));
        if (c.inject_write_failure) host_.fail_service("data_write", 2);
        w.write(1.0, "a");
        w.write(2.0, "b");
        w.write(3.0, "c");
        host::data::end_data_step(host_, c.rc);
        // No temporary file stays behind, whatever happened.
        const auto now = files();
        EXPECT_EQ(now.size(), c.replaced ? 2u : 1u) << c.rc;
        if (c.replaced) {
            EXPECT_NE(read_file("keep.csv"), before);
        } else {
            EXPECT_EQ(read_file("keep.csv"), before) << c.rc;
        }
    }
    EXPECT_EQ(count_messages(230, 104), 3);
    EXPECT_EQ(count_messages(230, 102), 1);
    // A data set that had no file is said not to be written, not to be kept.
    Writer fresh;
    fresh.define(output("fresh"));
    fresh.write(1.0, "a");
    host::data::end_data_step(host_, 999);
    EXPECT_EQ(count_messages(230, 127), 1);
    EXPECT_EQ(count_messages(230, 104), 3);
    EXPECT_EQ(files().count("fresh.csv"), 0u);
}

TEST_F(OutputTest, ObservationsCarryTheCurrentByValues) {
    write_file("in.csv", "g,name,v\n1,a,0\n1,a,0\n2,b,0\n");
    HOSTDS* in = input("in");
    std::string error;
    const BYINFO* by = host::make_by_info(host_, in, {{"g"}, {"name"}}, false, &error);
    ASSERT_NE(by, nullptr) << error;
    OPTSLOT slots[1] = {};
    slots[0].value.count = by->count;
    slots[0].extra = const_cast<BYINFO*>(by);

    HOSTDS* out = output("stat");
    VARLIST* list = nullptr;
    ASSERT_EQ(host_create_output_var_list(out, 3, 0, &list), 0);
    ASSERT_EQ(host_add_by_variables(list, in, by, 2, 0), 0);
    double cell = 0;
    VARDEF def;
    host_init_var_definition(&def);
    def.name = "n";
    def.name_length = 1;
    ASSERT_EQ(host_define_output_variable(list, &def, &cell, 0), 0);
    ASSERT_EQ(host_end_output_definition(list), 0);
    host_position_data_set(in, hostdata::kPositionBeforeGroups, slots);
    while (host_next_by_group(in, slots) != 0) {
        cell += 1;
        ASSERT_EQ(host_write_observation(list, 0), 0);
    }
    host::data::end_data_step(host_, 0);
    EXPECT_EQ(read_file("stat.csv"), "g,name,n\n1,a,1\n2,b,2\n");
}

TEST_F(OutputTest, BadDefinitionsAreRefusedWithAMessage) {
    HOSTDS* out = output("o");
    VARLIST* list = nullptr;
    ASSERT_EQ(host_create_output_var_list(out, 2, 0, &list), 0);
    double cell = 0;
    char text[4];
    VARDEF def;
    auto define = [&](const char* name, uint8_t type, const void* c, int len) {
        host_init_var_definition(&def);
        def.name = name;
        def.name_length = static_cast<int16_t>(std::strlen(name));
        def.type = type;
        def.length = type == kVarCharacter ? len : 8;
        return host_define_output_variable(list, &def, c, len);
    };
    EXPECT_EQ(define("x", kVarNumeric, &cell, 0), 0);
    EXPECT_EQ(define("X", kVarNumeric, &cell, 0), hostdata::kBadArgument);      // taken, any case
    EXPECT_EQ(define("a b", kVarNumeric, &cell, 0), hostdata::kBadArgument);    // not a name
    EXPECT_EQ(define("t", 3, &cell, 0), hostdata::kBadArgument);                // no such type
    EXPECT_EQ(define("t", kVarCharacter, nullptr, 4), hostdata::kBadArgument);  // no cell
    EXPECT_EQ(define("t", kVarCharacter, text, 4), 0);
    EXPECT_EQ(define("u", kVarNumeric, &cell, 0),
              hostdata::kBadArgument);  // more than the list's 2
    EXPECT_EQ(count_messages(230, 106), 5);
    // Writing before the definition ends is refused.
    EXPECT_EQ(host_write_observation(list, 0), hostdata::kWrongState);
    EXPECT_EQ(host_end_output_definition(list), 0);
    EXPECT_EQ(host_write_observation(list, 0), 0);
}

}  // namespace
}  // namespace pelox::test
