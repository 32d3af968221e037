// Matrix outputs: layers of a matrix object, one-call matrices on the
// manager, and every matrix shape the pieces name.
#include <cstring>

#include "core/data/missing.h"
#include "tests/json_text.h"
#include "tests/output_test_util.h"

using pelox::core::call_object_method;
using pelox::core::make_missing_underscore;
using pelox::core::out_attr_literal;
using pelox::core::release_output_object;

namespace pelox::test {
namespace {

using OutputMatrix = OutputTest;
using nlohmann::json;

// The labels lie end to end with no separator, so the width passed beside them is what cuts them:
// x1 starts at offset 0, x2 at 4, x3 at 8. The padding blanks do not reach the output, which holds
// "x1", not "x1  ".
const char kLabels3[] = "x1  x2  x3  ";  // three labels of width 4

// Asks the manager for a matrix object and hands back its handle. The check is EXPECT rather than
// ASSERT because a fatal gtest assertion can only stand in a function that returns void.
OUTOBJ* new_matrix(OutputTest& t) {
    OUTATTR a[] = {out_attr_counted(OUTATTR_SERVICE, "rvd", 3),
                   out_attr_counted(OUTATTR_OBJECT_KIND, "matrix", 6), out_attr_handle_out()};
    EXPECT_EQ(call_object_method(t.ps_.output_manager, nullptr, OUT_NEW_OBJECT, 3, a), OUT_OK);
    // The third attribute is an output slot: the call fills it, so the handle can be read only
    // afterwards.
    return out_attr_handle_value(a[2]);
}

// Adds one layer of doubles and returns the status unchecked, so a caller can expect a refusal as
// well as success. With labels set, kLabels3 names both rows and columns, which fits a grid of
// three by three.
int32_t add_layer(OUTOBJ* m, const double* data, int rows, int cols, const char* shape,
                  const char* id, bool labels) {
    std::vector<OUTATTR> a = {out_attr_doubles(OUTATTR_MATRIX_DATA, data),
                              out_attr_int(OUTATTR_NROWS, rows), out_attr_int(OUTATTR_NCOLS, cols)};
    if (labels) {
        a.push_back(out_attr_chars(OUTATTR_COL_LABELS, kLabels3));
        a.push_back(out_attr_int(OUTATTR_COL_LABEL_WIDTH, 4));
        a.push_back(out_attr_chars(OUTATTR_ROW_LABELS, kLabels3));
        a.push_back(out_attr_int(OUTATTR_ROW_LABEL_WIDTH, 4));
    }
    // A null id leaves the attribute out altogether. The listing then calls the layer "value", as
    // the stacked cell test below shows.
    if (id != nullptr)
        a.push_back(out_attr_counted(OUTATTR_LAYER_ID, id, static_cast<int>(std::strlen(id))));
    a.push_back(
        out_attr_counted(OUTATTR_MATRIX_SHAPE, shape, static_cast<int>(std::strlen(shape))));
    return call_object_method(m, nullptr, OUT_ADD_MATRIX_LAYER, static_cast<int>(a.size()),
                              a.data());
}

// Emits the layers added so far under a single name that serves as template suffix, object name
// and label. The By pair is fixed at Model = 1, and the status goes back to the caller.
int32_t emit(OUTOBJ* m, const char* name) {
    OUTATTR a[] = {out_attr_literal(OUTATTR_TEMPLATE, (std::string("Vetr.Pelox.") + name).c_str()),
                   out_attr_literal(OUTATTR_NAME, name),
                   out_attr_literal(OUTATTR_LABEL, name),
                   out_attr_int(OUTATTR_FIELD_WIDTH, 10),
                   out_attr_literal(OUTATTR_BY_NAME, "Model"),
                   out_attr_double(OUTATTR_BY_VALUE, 1.0)};
    return call_object_method(m, nullptr, OUT_EMIT_MATRIX, 6, a);
}

TEST_F(OutputMatrix, SymmetricLayerOfSixDoublesIsASymmetricThreeByThreeGrid) {
    // The lower triangle is packed row by row, so cell (i,j) with j <= i sits at i(i+1)/2 + j.
    // Cell (2,1) is at 3 + 1 = 4, which holds 5, and the grid repeats it at (1,2).
    const double packed[6] = {1, 2, 3, 4, 5, 6};  // (0,0) (1,0) (1,1) (2,0) (2,1) (2,2)
    const double se[6] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
    OUTOBJ* m = new_matrix(*this);
    ASSERT_EQ(add_layer(m, packed, 3, 3, "sf", nullptr, true), OUT_OK);
    ASSERT_EQ(add_layer(m, se, 3, 3, "sf", "S", false), OUT_OK);
    ASSERT_EQ(emit(m, "CovParm"), OUT_OK);
    // The handle is given up before the output is read: what was emitted must not depend on the
    // matrix object still being held.
    release_output_object(m);
    const auto mats = objects("matrix");
    ASSERT_EQ(mats.size(), 1u);
    const json& l0 = mats[0]["layers"][0];
    EXPECT_EQ(l0["values"], pelox::test::parse_json("[[1,2,4],[2,3,5],[4,5,6]]"));
    EXPECT_EQ(mats[0]["layers"][1]["id"], "S");
    // Cell (0,2) lies above the diagonal, so it takes the mirrored (2,0), at packed index 3: 0.4.
    EXPECT_EQ(mats[0]["layers"][1]["values"][0][2], 0.4);
    EXPECT_EQ(mats[0]["row_labels"], pelox::test::parse_json(R"(["x1","x2","x3"])"));
    EXPECT_EQ(mats[0]["by"]["name"], "Model");
    // The listing stacks the layers in each cell.
    const std::string text = doc_text();
    // Both lines belong to row x2. The second has blanks where the label stood, so each standard
    // error ends in the same column as its estimate.
    EXPECT_NE(text.find("\nx2      2.0000      3.0000      5.0000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n        0.2000      0.3000      0.5000\n"), std::string::npos) << text;
}

// The listing says once what each cell of a stacked matrix holds: in the
// template's words where it gives them (the estimate tables' "Each cell:
// the estimate, its standard error, ..."), else by the layers' order.
TEST_F(OutputMatrix, StackedCellsAreExplainedOnce) {
    const double values[4] = {1, 2, 3, 4}, se[4] = {0.1, 0.2, 0.3, 0.4};
    const std::string entries = "Each cell: the estimate and its standard error";
    const std::string order = "Each cell shows, from the top: value, S.";
    auto count = [](const std::string& text, const std::string& of) {
        size_t n = 0;
        // The search resumes one character after each match, so a sentence printed twice would
        // count as 2.
        for (size_t at = text.find(of); at != std::string::npos; at = text.find(of, at + 1)) ++n;
        return n;
    };
    // First a matrix whose template gives its words, then one without.
    for (const bool own_words : {true, false}) {
        OUTOBJ* m = new_matrix(*this);
        ASSERT_EQ(add_layer(m, values, 2, 2, "r", nullptr, false), OUT_OK);
        ASSERT_EQ(add_layer(m, se, 2, 2, "r", "S", false), OUT_OK);
        std::vector<OUTATTR> a = {out_attr_literal(OUTATTR_TEMPLATE, "Vetr.Pelox.Stacked"),
                                  out_attr_literal(OUTATTR_NAME, "Stacked"),
                                  out_attr_literal(OUTATTR_LABEL, "Stacked")};
        if (own_words) {
            // This name and value pair is the only difference between the two matrices, so it
            // alone decides which sentence the listing prints.
            a.push_back(out_attr_literal(OUTATTR_VAR_NAME, "OutEntries"));
            a.push_back(out_attr_literal(OUTATTR_VALUE, entries.c_str()));
        }
        ASSERT_EQ(
            call_object_method(m, nullptr, OUT_EMIT_MATRIX, static_cast<int>(a.size()), a.data()),
            OUT_OK);
        release_output_object(m);
    }
    const std::string text = doc_text();
    EXPECT_EQ(count(text, entries), 1u) << text;
    // Both matrices have the layers that would give this sentence. A count of 1 shows that the
    // template's words replace it for the first matrix instead of joining it.
    EXPECT_EQ(count(text, order), 1u) << text;
    EXPECT_LT(text.find(entries), text.find(order)) << text;
}

TEST_F(OutputMatrix, DataAreCopiedAtTheCall) {
    double data[4] = {1, 2, 3, 4};
    OUTOBJ* m = new_matrix(*this);
    ASSERT_EQ(add_layer(m, data, 2, 2, "rf", nullptr, false), OUT_OK);
    // The caller's array changes between adding the layer and emitting it. A layer that kept only
    // the pointer would show 100 in its first cell instead of 1.
    data[0] = 100;
    ASSERT_EQ(emit(m, "Copy"), OUT_OK);
    EXPECT_EQ(objects("matrix")[0]["layers"][0]["values"],
              pelox::test::parse_json("[[1,2],[3,4]]"));
}

TEST_F(OutputMatrix, EveryShapeExpandsToItsGrid) {
    // The cases read from the same six numbers, so only shape and size make the grids differ. For
    // "cf" with 2 rows, cell (r,c) is data[2c + r], which makes the first row 1, 3, 5.
    const double data[6] = {1, 2, 3, 4, 5, 6};
    struct Case {
        const char* shape;
        int rows, cols;
        const char* grid;
    } cases[] = {
        {"rf", 2, 3, "[[1,2,3],[4,5,6]]"},
        {"rb", 2, 3, "[[1,2,3],[4,5,6]]"},
        {"raf", 3, 2, "[[1,2],[3,4],[5,6]]"},
        {"cf", 2, 3, "[[1,3,5],[2,4,6]]"},
        {"saf", 3, 3, "[[1,2,4],[2,3,5],[4,5,6]]"},
        {"sc", 3, 3, "[[1,2,4],[2,3,5],[4,5,6]]"},
        // A mean row after a 2 x 2 covariance block: packed 3 numbers, then one full row.
        {"sf", 3, 2, "[[1,2],[2,3],[4,5]]"},
    };
    for (const Case& c : cases) {
        OUTOBJ* m = new_matrix(*this);
        ASSERT_EQ(add_layer(m, data, c.rows, c.cols, c.shape, nullptr, false), OUT_OK) << c.shape;
        ASSERT_EQ(emit(m, c.shape), OUT_OK);
    }
    const auto mats = objects("matrix");
    // This must be fatal, since the loop below pairs the k-th matrix with the k-th case and relies
    // on equal counts and on emission order.
    ASSERT_EQ(mats.size(), std::size(cases));
    for (size_t k = 0; k < mats.size(); ++k) {
        EXPECT_EQ(mats[k]["layers"][0]["values"], pelox::test::parse_json(cases[k].grid))
            << cases[k].shape;
        EXPECT_EQ(mats[k]["layers"][0]["shape"], cases[k].shape);
    }
    // An unknown shape is refused when the layer is added, before any emit.
    OUTOBJ* bad = new_matrix(*this);
    EXPECT_EQ(add_layer(bad, data, 2, 2, "xq", nullptr, false), OUT_E_BAD_ATTR);
}

TEST_F(OutputMatrix, TextLayersHoldTheFullGrid) {
    const double packed[3] = {1, 2, 3};
    // Text is not packed even beside a packed number layer: all four cells are given, with [b]
    // written twice.
    const char names[] = "[a] [b] [b] [c] ";  // 2 x 2 cells of width 4, mirrored
    OUTOBJ* m = new_matrix(*this);
    ASSERT_EQ(add_layer(m, packed, 2, 2, "saf", nullptr, false), OUT_OK);
    OUTATTR a[] = {out_attr_chars(OUTATTR_MATRIX_TEXT, names),
                   out_attr_int(OUTATTR_MATRIX_TEXT_WIDTH, 4),
                   out_attr_int(OUTATTR_NROWS, 2),
                   out_attr_int(OUTATTR_NCOLS, 2),
                   out_attr_counted(OUTATTR_LAYER_ID, "N", 1),
                   out_attr_counted(OUTATTR_MATRIX_SHAPE, "ra", 2)};
    // The call is made directly because add_layer can pass only doubles.
    ASSERT_EQ(call_object_method(m, nullptr, OUT_ADD_MATRIX_LAYER, 6, a), OUT_OK);
    ASSERT_EQ(emit(m, "LMText"), OUT_OK);
    const json l = objects("matrix")[0]["layers"][1];
    EXPECT_EQ(l["kind"], "text");
    EXPECT_EQ(l["values"], pelox::test::parse_json(R"([["[a]","[b]"],["[b]","[c]"]])"));
}

// Here the manager itself takes the emit call, with data, shape, labels and names in one attribute
// list, so no matrix object is created and no layer is added first.
TEST_F(OutputMatrix, OneCallMatrixOnTheManager) {
    // A residual matrix with its mean row: packed 2 x 2 then the two means.
    const double data[5] = {0.1, 0.2, 0.3, missing_value(), make_missing_underscore()};
    // One string serves rows and columns. The three rows use all its labels, while the two columns
    // take only the first two, so _MEAN_ never heads a column.
    const char labels[] = "y1    y2    _MEAN_";
    // The last six blanks are the label of the third row, which comes out as an empty string and
    // still keeps its place.
    const char labels2[] = "first second      ";
    OUTATTR a[] = {out_attr_literal(OUTATTR_TEMPLATE, "Vetr.Pelox.RawRes"),
                   out_attr_literal(OUTATTR_NAME, "RawRes"),
                   out_attr_literal(OUTATTR_LABEL, "Raw residuals"),
                   out_attr_literal(OUTATTR_BY_NAME, "Group"),
                   out_attr_double(OUTATTR_BY_VALUE, 2.0),
                   out_attr_literal(OUTATTR_VAR_NAME, "TitleText"),
                   out_attr_literal(OUTATTR_VALUE, "Group 2."),
                   out_attr_doubles(OUTATTR_MATRIX_DATA, data),
                   out_attr_int(OUTATTR_NROWS, 3),
                   out_attr_int(OUTATTR_NCOLS, 2),
                   out_attr_chars(OUTATTR_ROW_LABELS, labels),
                   out_attr_int(OUTATTR_ROW_LABEL_WIDTH, 6),
                   out_attr_chars(OUTATTR_COL_LABELS, labels),
                   out_attr_int(OUTATTR_COL_LABEL_WIDTH, 6),
                   out_attr_chars(OUTATTR_ROW_LABELS2, labels2),
                   out_attr_int(OUTATTR_ROW_LABELS2_WIDTH, 6),
                   out_attr_counted(OUTATTR_MATRIX_SHAPE, "sf", 2),
                   out_attr_int(OUTATTR_FIELD_WIDTH, 9),
                   out_attr_int(OUTATTR_OPTION_280, 1),
                   out_attr_int(OUTATTR_OPTION_420, 1),
                   out_attr_int(OUTATTR_OPTION_371, 1)};
    ASSERT_EQ(call_object_method(ps_.output_manager, nullptr, OUT_EMIT_MATRIX,
                                 static_cast<int>(std::size(a)), a),
              OUT_OK);
    const auto mats = objects("matrix");
    ASSERT_EQ(mats.size(), 1u);
    // The first three numbers fill the mirrored 2 x 2 block and the last two the mean row. Both
    // kinds of missing value become null.
    EXPECT_EQ(mats[0]["layers"][0]["values"],
              pelox::test::parse_json(R"([[0.1,0.2],[0.2,0.3],[null,null]])"));
    EXPECT_EQ(mats[0]["row_labels"], pelox::test::parse_json(R"(["y1","y2","_MEAN_"])"));
    EXPECT_EQ(mats[0]["col_labels"], pelox::test::parse_json(R"(["y1","y2"])"));
    EXPECT_EQ(mats[0]["row_labels2"], pelox::test::parse_json(R"(["first","second",""])"));
    EXPECT_EQ(mats[0]["by"]["value"], 2.0);
    EXPECT_EQ(mats[0]["field_width"], 9);
    // The value passed for TitleText arrives as a title of the matrix.
    EXPECT_EQ(mats[0]["titles_from_template"], pelox::test::parse_json(R"(["Group 2."])"));
}

// The same emit call succeeds in the tests above once a layer is present, so the status here comes
// from the empty matrix and not from its attributes.
TEST_F(OutputMatrix, EmitWithoutLayersIsOutOfOrder) {
    OUTOBJ* m = new_matrix(*this);
    EXPECT_EQ(emit(m, "Empty"), OUT_E_STATE);
}

}  // namespace
}  // namespace pelox::test
