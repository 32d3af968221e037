// Data tables: columns of every type, rows copied at the moment of the call,
// special missing values kept apart, and the template rules.
#include <cstring>

#include "core/data/missing.h"
#include "core/host/host_bindings.h"
#include "tests/json_text.h"
#include "tests/output_test_util.h"

using namespace pelox::core;

namespace pelox::test {
namespace {

using OutputTables = OutputTest;

// OUT_ADD_ROW gets no attributes: it reads the cells through the addresses given to add_column.
// The variables must therefore live until the last row is added, and each must have the type its
// column code stands for, here int32_t for 3 and double for 5.
TEST_F(OutputTables, ChangedCellBufferBetweenTwoRowsRecordsTwoRows) {
    double value = 1.5;
    int32_t number = 1;
    OUTOBJ* t = new_object("data", "Two", "Two rows");
    add_column(t, 3, "N", &number);
    add_column(t, 5, "Value", &value);
    EXPECT_EQ(call_object_method(t, nullptr, OUT_END_COLUMNS, 0, nullptr), OUT_OK);
    OUTOBJ* b = bind(t, "Vetr.Pelox.Two");
    EXPECT_EQ(call_object_method(t, nullptr, OUT_ADD_ROW, 0, nullptr), OUT_OK);
    number = 2;
    value = -0.25;
    EXPECT_EQ(call_object_method(t, nullptr, OUT_ADD_ROW, 0, nullptr), OUT_OK);
    // The caller reuses its buffer at once: recorded rows do not change.
    number = 99;
    // If the table kept addresses instead of values, both rows would come out as 99 in the JSON.
    // The buffer is changed before OUT_END_ROWS and render, so neither of them may read the cells
    // again.
    value = 99.0;
    EXPECT_EQ(call_object_method(t, nullptr, OUT_END_ROWS, 0, nullptr), OUT_OK);
    render(b);
    const auto tables = objects("table");
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0]["rows"], pelox::test::parse_json("[[1, 1.5], [2, -0.25]]"));
    EXPECT_EQ(tables[0]["template"], "Vetr.Pelox.Two");
    EXPECT_EQ(tables[0]["label"], "Two rows");
}

TEST_F(OutputTables, UnderscoreMissingStaysDistinctFromOrdinaryMissing) {
    // Each column points at its own element, so one row holds all four kinds of missing value side
    // by side.
    double cells[4] = {make_missing_underscore(), missing_value(), missing_letter('A'),
                       make_missing_i()};
    OUTOBJ* t = new_object("data", "Missing", "Missing values");
    add_column(t, 5, "U", &cells[0]);
    add_column(t, 5, "O", &cells[1]);
    add_column(t, 5, "A", &cells[2]);
    add_column(t, 5, "I", &cells[3]);
    // OUT_END_COLUMNS is left out here: binding the table and adding a row work without it.
    OUTOBJ* b = bind(t, "Vetr.Pelox.Missing");
    call_object_method(t, nullptr, OUT_ADD_ROW, 0, nullptr);
    call_object_method(t, nullptr, OUT_END_ROWS, 0, nullptr);
    render(b);
    const auto tables = objects("table");
    ASSERT_EQ(tables.size(), 1u);
    // The JSON gives every missing value as null, whatever its kind ...
    EXPECT_EQ(tables[0]["rows"][0], pelox::test::parse_json(R"([null, null, null, null])"));
    // ... while the listing keeps them apart: blank, ".", and the letters.
    const std::string text = doc_text();
    // Each column is one character wide with a gap of two. The underscore value prints as a blank,
    // so 1 + 2 = 3 blanks come before the dot, and then two before each letter.
    EXPECT_NE(text.find("\n   .  A  I\n"), std::string::npos) << text;
}

TEST_F(OutputTables, EveryColumnTypeIsReadFromItsCell) {
    // One member for each column type, laid out as the table reads it. The row has to stay in
    // place until OUT_ADD_ROW has run, since the columns hold the addresses of its members.
    struct Row {
        char ch = 'x';
        int32_t i3 = -7;
        int32_t i4 = 12;
        double d = 0.125;
        char fixed[8] = {'a', 'b', 'c', ' ', ' ', ' ', ' ', ' '};
        uint8_t flag = 1;
        alignas(8) unsigned char counted[16] = {};
        HOSTTEXT* text = nullptr;
    } row;
    const char* word = "counted!";
    // The length is one less than that of the word, so the expected "counted" without its
    // exclamation mark shows that the length counts and not the terminating zero.
    const uint16_t n = 7;
    // A counted text is a small descriptor: its 16-bit length stands at offset 2 and the pointer
    // to its characters at offset 8. The pointer is the reason for the alignment and the size of
    // 16.
    std::memcpy(row.counted + 2, &n, 2);
    std::memcpy(row.counted + 8, &word, sizeof word);
    row.text = host_make_text("a host text", 11);

    OUTOBJ* t = new_object("data", "Types", "Types");
    add_column(t, 1, "C1", &row.ch);
    add_column(t, 3, "C3", &row.i3);
    add_column(t, 4, "C4", &row.i4);
    add_column(t, 5, "C5", &row.d);
    // The cell takes 8 bytes but shows 3, so the value read is "abc" without the padding. The
    // width that the JSON reports for this column is the 8 of the cell.
    add_column(t, 6, "C6", row.fixed,
               {out_attr_int(OUTATTR_DISPLAY_WIDTH, 3), out_attr_int(OUTATTR_WIDTH, 8)});
    add_column(t, 13, "C13", &row.flag);
    add_column(t, 20, "C20", row.counted);
    // The cell is the pointer itself, so its address is passed. The two array members above are
    // passed directly, as their storage is the cell.
    add_column(t, 66, "C66", &row.text);
    OUTOBJ* b = bind(t, "Vetr.Pelox.Types");
    call_object_method(t, nullptr, OUT_ADD_ROW, 0, nullptr);
    // The table is rendered without OUT_END_ROWS, and the row added so far is in the document all
    // the same.
    render(b);
    const auto tables = objects("table");
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(
        tables[0]["rows"][0],
        pelox::test::parse_json(R"(["x", -7, 12, 0.125, "abc", true, "counted", "a host text"])"));
    const auto& cols = tables[0]["columns"];
    EXPECT_EQ(cols[0]["type"], "char");
    EXPECT_EQ(cols[2]["type"], "int4");
    EXPECT_EQ(cols[4]["type"], "chars");
    EXPECT_EQ(cols[4]["width"], 8);
    EXPECT_EQ(cols[7]["type_code"], 66);
}

TEST_F(OutputTables, UnknownColumnTypeIsABadAttribute) {
    double d = 0;
    OUTOBJ* t = new_object("data", "Bad", "Bad");
    // The name and the cell are in order, so only the type code 7 can be at fault. The method is
    // called directly to compare its return code.
    OUTATTR a[] = {out_attr_int(OUTATTR_COLUMN_TYPE, 7), out_attr_literal(OUTATTR_NAME, "X"),
                   out_attr_cell(&d)};
    EXPECT_EQ(call_object_method(t, nullptr, OUT_ADD_COLUMN, 3, a), OUT_E_BAD_ATTR);
}

// Template variables come in at three levels: with a column, with the table through
// OUT_SET_TABLE_VAR, and with the binding. Each level drives one rule here: a hidden column, a
// footnote and a title.
TEST_F(OutputTables, TemplateRulesHideColumnsAndAddTitlesAndFootnotes) {
    double est = 0.5;
    char name[32];
    std::memset(name, ' ', sizeof name);
    std::memcpy(name, "p1", 2);
    OUTOBJ* t = new_object("data", "Weights", "Mixing weights");
    // Variables are sent as a name followed by its value, so the order within the list matters: 9
    // belongs to Namewidth and false to PrintParm. The false value hides the column; Estimate,
    // which has no such variable, stays visible.
    add_column(
        t, 6, "MixWeight", name,
        {out_attr_literal(OUTATTR_VAR_NAME, "Namewidth"), out_attr_int(OUTATTR_VALUE, 9),
         out_attr_literal(OUTATTR_VAR_NAME, "PrintParm"), out_attr_bool(OUTATTR_VALUE, false),
         out_attr_int(OUTATTR_DISPLAY_WIDTH, 2), out_attr_int(OUTATTR_WIDTH, 32)});
    add_column(t, 5, "Estimate", &est);
    OUTATTR vars[] = {out_attr_literal(OUTATTR_VAR_NAME, "FunctionValueText"),
                      out_attr_literal(OUTATTR_VALUE, "Function value 1.25")};
    EXPECT_EQ(call_object_method(t, nullptr, OUT_SET_TABLE_VAR, 2, vars), OUT_OK);
    call_object_method(t, nullptr, OUT_END_COLUMNS, 0, nullptr);
    // The semicolons divide the text into titles, and the empty pieces before the first and after
    // the last give none, which leaves "Group 1. Boys". The variable itself is kept whole,
    // semicolons included.
    OUTOBJ* b = bind(t, "Vetr.Pelox.Weights", nullptr,
                     {out_attr_literal(OUTATTR_VAR_NAME, "TitleText"),
                      out_attr_literal(OUTATTR_VALUE, ";Group 1. Boys;")});
    call_object_method(t, nullptr, OUT_ADD_ROW, 0, nullptr);
    render(b);
    const auto tables = objects("table");
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0]["columns"][0]["hidden"], true);
    EXPECT_EQ(tables[0]["columns"][1]["hidden"], false);
    EXPECT_EQ(tables[0]["variables"]["TitleText"], ";Group 1. Boys;");
    EXPECT_EQ(tables[0]["titles_from_template"], pelox::test::parse_json(R"(["Group 1. Boys"])"));
    EXPECT_EQ(tables[0]["footnotes"], pelox::test::parse_json(R"(["Function value 1.25"])"));
    const std::string text = doc_text();
    // A hidden column stays in the JSON with its flag set, but neither its header nor its values
    // belong in the listing.
    EXPECT_EQ(text.find("MixWeight"), std::string::npos) << text;
    EXPECT_NE(text.find("Group 1. Boys"), std::string::npos) << text;
}

// Codes the reader needs no more are hidden, coded columns show their texts
// and probabilities show as "<.0001" below the smallest shown value.
TEST_F(OutputTables, TemplateRulesShowCodesAsTextsAndProbabilities) {
    // Both codes start at 9, but only Arrow changes for the second row. The two rows thus cover
    // both arrow texts, while SpecType is there only to be hidden.
    int32_t spec = 9;
    int32_t arrow = 9;
    double p = 3.5e-12;
    OUTOBJ* t = new_object("data", "PATHList", "PATH List");
    add_column(t, 4, "SpecType", &spec);
    add_column(t, 4, "Arrow", &arrow);
    add_column(t, 5, "Probt", &p);
    int32_t type = 1;  // shown unless its (lower-case) print variable is false
    add_column(t, 4, "IndexType", &type,
               {out_attr_literal(OUTATTR_VAR_NAME, "print"), out_attr_bool(OUTATTR_VALUE, false)});
    call_object_method(t, nullptr, OUT_END_COLUMNS, 0, nullptr);
    OUTOBJ* b = bind(t, "Vetr.Pelox.PATHListStd", nullptr, {});
    call_object_method(t, nullptr, OUT_ADD_ROW, 0, nullptr);
    // The second row takes the other arrow code and a probability large enough to print: 0.01234
    // shows as 0.0123, where 3.5e-12 in the first row shows as "<.0001".
    arrow = 8;
    p = 0.01234;
    call_object_method(t, nullptr, OUT_ADD_ROW, 0, nullptr);
    render(b);
    const auto tables = objects("table");
    ASSERT_EQ(tables.size(), 1u);
    // No variable was sent for this column, so it is the template's rules that hide it. IndexType
    // further down is hidden by its own print variable.
    EXPECT_EQ(tables[0]["columns"][0]["hidden"], true);
    EXPECT_EQ(tables[0]["rows"][0][1], 9);  // the data keep the code
    EXPECT_EQ(tables[0]["columns"][3]["hidden"], true);
    const std::string text = doc_text();
    // The header "Pr > |t|" is in the list because the Probt column was given no label: the rules
    // supply the header as well as the format.
    for (const char* shown : {"===>", "<===", "<.0001", "0.0123", "Pr > |t|"}) {
        EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
    }
    EXPECT_EQ(text.find("SpecType"), std::string::npos) << text;
}

// A confidence limit's label states its level: the table's level text,
// bound with it for the templates, is not appended to the header again.
TEST_F(OutputTables, ConfidenceLimitHeadersStateTheLevelOnce) {
    double lower = 0.25, upper = 0.75;
    OUTOBJ* t = new_object("data", "PATHList", "PATH List");
    add_column(t, 5, "LowerCL", &lower,
               {out_attr_literal(OUTATTR_LABEL, "95% Lower Confidence Limit")});
    add_column(t, 5, "UpperCL", &upper,
               {out_attr_literal(OUTATTR_LABEL, "95% Upper Confidence Limit")});
    call_object_method(t, nullptr, OUT_END_COLUMNS, 0, nullptr);
    // The level text goes in with the binding, where a header rule could pick it up. Both labels
    // already begin with 95%, so the bracketed form must not turn up after them.
    OUTOBJ* b = bind(t, "Vetr.Pelox.PATHList", nullptr,
                     {out_attr_literal(OUTATTR_VAR_NAME, "clevel"),
                      out_attr_literal(OUTATTR_VALUE, "95% Confidence Limits")});
    call_object_method(t, nullptr, OUT_ADD_ROW, 0, nullptr);
    render(b);
    const std::string text = doc_text();
    EXPECT_NE(text.find("95% Lower Confidence Limit"), std::string::npos) << text;
    EXPECT_NE(text.find("95% Upper Confidence Limit"), std::string::npos) << text;
    EXPECT_EQ(text.find("(95% Confidence Limits)"), std::string::npos) << text;
}

// Parameters of entries added by default show in brackets, as the footnote
// says, when the table has added entries.
TEST_F(OutputTables, AddedEntriesShowTheirParametersInBrackets) {
    // Two tables are built that differ in the AddFoot variable and the last digit of the name. The
    // name buffer lives for one pass only, which is enough because the row is copied when it is
    // added.
    for (const bool added : {true, false}) {
        char name[32];
        std::memset(name, ' ', sizeof name);
        std::memcpy(name, added ? "_Add01" : "_Add02", 6);
        OUTOBJ* t = new_object("data", "PATHVarParms", "Variance Parameters");
        add_column(t, 6, "Parameter", name,
                   {out_attr_int(OUTATTR_DISPLAY_WIDTH, 6), out_attr_int(OUTATTR_WIDTH, 32)});
        call_object_method(t, nullptr, OUT_END_COLUMNS, 0, nullptr);
        OUTOBJ* b = bind(
            t, "Vetr.Pelox.PATHVarParms", nullptr,
            {out_attr_literal(OUTATTR_VAR_NAME, "AddFoot"), out_attr_bool(OUTATTR_VALUE, added)});
        call_object_method(t, nullptr, OUT_ADD_ROW, 0, nullptr);
        render(b);
    }
    const std::string text = doc_text();
    EXPECT_NE(text.find("[_Add01]"), std::string::npos) << text;
    // This name begins with _Add as well, so the brackets must depend on the variable and not on
    // how the parameter is called.
    EXPECT_EQ(text.find("[_Add02]"), std::string::npos) << text;
    const auto tables = objects("table");
    ASSERT_EQ(tables.size(), 2u);
    // The tables come out in the order they were rendered, so the first is the one with added
    // entries and its footnote.
    EXPECT_EQ(tables[0]["footnotes"].size(), 1u);
    EXPECT_TRUE(tables[1]["footnotes"].empty());
}

// A fit table names each block of statistics once, and counts of the
// modeling information print as whole numbers.
TEST_F(OutputTables, TemplateRulesBlankRepeatedBlocksAndPrintCounts) {
    int32_t type = 0;
    char index[16];
    OUTOBJ* fit = new_object("data", "Fit", "Fit Summary");
    add_column(fit, 4, "IndexType", &type);
    add_column(fit, 6, "FitIndex", index,
               {out_attr_int(OUTATTR_DISPLAY_WIDTH, 8), out_attr_int(OUTATTR_WIDTH, 16)});
    call_object_method(fit, nullptr, OUT_END_COLUMNS, 0, nullptr);
    OUTOBJ* b = bind(fit, "Vetr.Pelox.Fit", nullptr, {});
    // The block codes are 0, 0 and 1. The first row names its block, the second must leave the
    // name blank as it repeats the code, and the third starts a new block.
    for (const auto& [t, name] :
         {std::pair{0, "nobs"}, std::pair{0, "nvar"}, std::pair{1, "chisq"}}) {
        type = t;
        // The cell is blanked before each name because memcpy writes no terminator and only as
        // many characters as the name has. Without this, a short name after a longer one would
        // keep its tail: "nobs" after "chisq" would read "nobsq".
        std::memset(index, ' ', sizeof index);
        std::memcpy(index, name, std::strlen(name));
        call_object_method(fit, nullptr, OUT_ADD_ROW, 0, nullptr);
    }
    render(b);
    // The count is a double, which would show as 150.0000 with the usual four decimals. The
    // listing must have 150 alone.
    double nobs = 150.0;
    OUTOBJ* info = new_object("data", "ModelingInfo", "Modeling Information");
    add_column(info, 5, "NObs", &nobs);
    call_object_method(info, nullptr, OUT_END_COLUMNS, 0, nullptr);
    OUTOBJ* b2 = bind(info, "Vetr.Pelox.ModelingInfo", nullptr, {});
    call_object_method(info, nullptr, OUT_ADD_ROW, 0, nullptr);
    render(b2);
    const std::string text = doc_text();
    const size_t first = text.find("Model Information");
    ASSERT_NE(first, std::string::npos) << text;
    // The search goes on one character after the first hit, so it finds only a repeat. The second
    // table's label does not get in the way: "Modeling Information" does not contain "Model
    // Information".
    EXPECT_EQ(text.find("Model Information", first + 1), std::string::npos) << text;
    EXPECT_NE(text.find("Absolute Index"), std::string::npos) << text;
    EXPECT_EQ(text.find("150.0000"), std::string::npos) << text;
    EXPECT_NE(text.find("150"), std::string::npos) << text;
    // The data keep every row's code.
    EXPECT_EQ(objects("table")[0]["rows"][1][0], 0);
}

TEST_F(OutputTables, RowAfterEndRowsIsOutOfOrder) {
    double d = 1;
    OUTOBJ* t = new_object("data", "T", "T");
    add_column(t, 5, "D", &d);
    bind(t, "Vetr.Pelox.T");
    // Ending the rows ends them for good, even when none was added: the next OUT_ADD_ROW is
    // refused with OUT_E_STATE.
    call_object_method(t, nullptr, OUT_END_ROWS, 0, nullptr);
    EXPECT_EQ(call_object_method(t, nullptr, OUT_ADD_ROW, 0, nullptr), OUT_E_STATE);
}

TEST_F(OutputTables, TableIsPlacedInTheFolderOpenWhenItIsRendered) {
    double d = 3;
    // The folder is open from here to the close below, and the render call falls in between, which
    // gives the table the path "Fit". Rendering after the close would leave it outside.
    open_output_folder(&ps_, &ps_.folders[FOLDER_FIT], 1, "Fit", 4702);
    OUTOBJ* t = new_object("data", "FitSummary", "Fit summary");
    add_column(t, 5, "Value", &d);
    OUTOBJ* b = bind(t, "Vetr.Pelox.FitSummary");
    call_object_method(t, nullptr, OUT_ADD_ROW, 0, nullptr);
    render(b);
    close_output_folder(&ps_.folders[FOLDER_FIT]);
    const auto tables = objects("table");
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0]["path"], pelox::test::parse_json(R"(["Fit"])"));
    const auto folders = objects("folder");
    ASSERT_EQ(folders.size(), 1u);
    // This label is not passed as text: the folder was opened with the name Fit and the number
    // 4702. The table's own label has a small s, so the two cannot be mixed up.
    EXPECT_EQ(folders[0]["label"], "Fit Summary");
    EXPECT_EQ(folders[0]["mode"], 1);
}

}  // namespace
}  // namespace pelox::test
