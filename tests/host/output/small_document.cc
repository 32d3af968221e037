// The small output document of the renderer tests.
#include "tests/host/output/small_document.h"

#include <cstring>
#include <iterator>

#include "core/data/missing.h"

using namespace pelox::core;

namespace pelox::test {

// A data object "ResData" of three residuals, bound inside a data-object scope.
OUTDATAREF make_residual_data(OutputTest& t) {
    // The attribute counts passed with strings are their lengths without the terminator, here 2
    // for "DS". The scope opened with this attribute stays open across the bind and the render
    // below and is closed by the same method called with no attributes.
    OUTATTR ds = out_attr_counted(OUTATTR_DATA_OBJECT_TYPE, "DS", 2);
    EXPECT_EQ(call_object_method(t.ps_.output_manager, nullptr, OUT_DATA_OBJECT_SCOPE, 1, &ds),
              OUT_OK);
    // The column is given the address of r, not a value, so r must live until the rows are ended
    // and must be set before the add-row call that takes it.
    double r = 0;
    OUTOBJ* table = t.new_object("data", "ResData", "Residuals");
    add_column(table, 5, "Residual", &r, {out_attr_literal(OUTATTR_LABEL, "Residual")});
    call_object_method(table, nullptr, OUT_END_COLUMNS, 0, nullptr);
    OUTDATAREF ref{};
    // The bind fills in ref, the reference the caller later hands to a graph; the bound object it
    // returns is what gets rendered.
    OUTOBJ* bound = t.bind(table, "Vetr.Pelox.ResData", &ref);
    for (double v : {0.25, -0.5, 0.125}) {
        r = v;
        call_object_method(table, nullptr, OUT_ADD_ROW, 0, nullptr);
    }
    call_object_method(table, nullptr, OUT_END_ROWS, 0, nullptr);
    t.render(bound);
    EXPECT_EQ(call_object_method(t.ps_.output_manager, nullptr, OUT_DATA_OBJECT_SCOPE, 0, nullptr),
              OUT_OK);
    return ref;
}

// The variable name and its value are two neighbouring attributes that form a pair. The data
// references are passed as a pointer with a count, so ref must point at nrefs of them.
int32_t emit_histogram(OutputTest& t, OUTDATAREF* ref, int nrefs) {
    OUTATTR g[] = {out_attr_literal(OUTATTR_NAME, "RawResidualHistogram"),
                   out_attr_literal(OUTATTR_LABEL, "Distribution of raw residuals"),
                   out_attr_literal(OUTATTR_DESCRIPTION, "Histogram"),
                   out_attr_literal(OUTATTR_TEMPLATE, "Vetr.Pelox.Graphics.RawResidualHistogram"),
                   out_attr_literal(OUTATTR_VAR_NAME, "_TitleText"),
                   out_attr_literal(OUTATTR_VALUE, "Group 1. "),
                   out_attr_counted_array(OUTATTR_DATA_REFS, ref, nrefs)};
    // The 7 is the length of g counted by hand, so an attribute added above needs this number
    // changed too. The other calls in this document pass their counts the same way.
    return call_object_method(t.ps_.output_manager, nullptr, OUT_EMIT_GRAPH, 7, g);
}

void build_small_document(OutputTest& t) {
    PROCSTATE& ps = t.ps_;
    set_output_title_line(1, -1, 4650);
    open_output_folder(&ps, &ps.folders[FOLDER_MODELSPEC], 0, "ModelSpec", 4701);
    // Filled in by the model folder call and closed through the same pointer, before the ModelSpec
    // folder that encloses it.
    OUTOBJ* model = nullptr;
    open_model_folder(&ps, &model, 1);
    set_output_title_line(2, -1, 4653);

    // A parameter table whose label holds markup.
    struct {
        // One row's worth of cells. The columns below hold the addresses of these fields, so the
        // struct has to outlive the add-row calls, and a row is made by overwriting the fields and
        // adding again.
        int32_t number;
        char parameter[32];
        double estimate, stderr_, probt;
        int32_t hidden;
    } row{};
    // The label carries angle brackets, an ampersand and double quotes, characters that have a
    // meaning of their own in HTML and need escaping there.
    OUTOBJ* table = t.new_object("data", "ParameterEstimates",
                                 "Estimates <script>alert(1)</script> & \"more\"");
    add_column(table, 3, "NUMBER", &row.number);
    // The width of 32 matches the size of row.parameter. Change one and the other must follow,
    // because the cell is a blank-padded field without a terminator.
    add_column(table, 6, "Parameter", row.parameter,
               {out_attr_literal(OUTATTR_VAR_NAME, "Namewidth"), out_attr_int(OUTATTR_VALUE, 5),
                out_attr_int(OUTATTR_DISPLAY_WIDTH, 4), out_attr_int(OUTATTR_WIDTH, 32)});
    add_column(table, 5, "Estimate", &row.estimate);
    add_column(table, 5, "StdErr", &row.stderr_);
    add_column(table, 5, "Probt", &row.probt);
    // This column still receives a value in both rows, although its PrintParm variable is set to
    // false.
    add_column(
        table, 3, "Extra", &row.hidden,
        {out_attr_literal(OUTATTR_VAR_NAME, "PrintParm"), out_attr_bool(OUTATTR_VALUE, false)});
    call_object_method(table, nullptr, OUT_END_COLUMNS, 0, nullptr);
    OUTOBJ* bound = t.bind(table, "Vetr.Pelox.ParameterEstimates", nullptr,
                           {out_attr_literal(OUTATTR_VAR_NAME, "FunctionValueText"),
                            out_attr_literal(OUTATTR_VALUE, "Function value 0.5")});
    // The second row covers the awkward cells: a name with angle brackets, the underscore missing
    // value as standard error and the ordinary missing value as probability.
    const struct {
        const char* name;
        double est, se, p;
    } parms[] = {{"b1", 0.75, 0.125, 0.0001},
                 {"v<1>", 1.0, make_missing_underscore(), missing_value()}};
    for (size_t k = 0; k < std::size(parms); ++k) {
        row.number = static_cast<int32_t>(k + 1);
        // Blanks go in first so that nothing of the previous name remains. "b1" becomes two
        // letters and 30 blanks; the copy leaves out the terminator, and a name may have at most
        // 32 characters.
        std::memset(row.parameter, ' ', sizeof row.parameter);
        std::memcpy(row.parameter, parms[k].name, std::strlen(parms[k].name));
        row.estimate = parms[k].est;
        row.stderr_ = parms[k].se;
        row.probt = parms[k].p;
        row.hidden = 7;
        call_object_method(table, nullptr, OUT_ADD_ROW, 0, nullptr);
    }
    call_object_method(table, nullptr, OUT_END_ROWS, 0, nullptr);
    t.render(bound);
    call_object_method(ps.output_manager, nullptr, OUT_BREAK, 0, nullptr);

    // A 2 x 2 symmetric matrix with a standard-error layer and a name layer.
    OUTATTR na[] = {out_attr_counted(OUTATTR_SERVICE, "rvd", 3),
                    out_attr_counted(OUTATTR_OBJECT_KIND, "matrix", 6), out_attr_handle_out()};
    call_object_method(ps.output_manager, nullptr, OUT_NEW_OBJECT, 3, na);
    // The new object comes back through the third attribute, so index 2 depends on the order of
    // the array above. The handle is released after the matrix has been emitted.
    OUTOBJ* m = out_attr_handle_value(na[2]);
    // A symmetric 2 x 2 matrix needs three stored values: 2.0 and 1.0 on the diagonal and 0.5 for
    // the two equal cells off it. The standard errors follow the same order, which puts the
    // missing one off the diagonal.
    const double values[3] = {2.0, 0.5, 1.0};
    const double se[3] = {0.25, make_missing_underscore(), 0.125};
    // Fixed-width labels laid end to end, two of 4 characters, used for both rows and columns. The
    // blanks count: removing one would shift the label after it.
    const char labels[] = "f1  f2  ";
    // Four cells of 6 characters. Unlike the number layers, this one writes out the full square,
    // so the shared cell [b] appears twice.
    const char names[] = "[a]   [b]   [b]   [c]   ";
    OUTATTR l0[] = {out_attr_doubles(OUTATTR_MATRIX_DATA, values),
                    out_attr_int(OUTATTR_NROWS, 2),
                    out_attr_int(OUTATTR_NCOLS, 2),
                    out_attr_chars(OUTATTR_COL_LABELS, labels),
                    out_attr_int(OUTATTR_COL_LABEL_WIDTH, 4),
                    out_attr_chars(OUTATTR_ROW_LABELS, labels),
                    out_attr_int(OUTATTR_ROW_LABEL_WIDTH, 4),
                    out_attr_counted(OUTATTR_MATRIX_SHAPE, "sf", 2)};
    call_object_method(m, nullptr, OUT_ADD_MATRIX_LAYER, 8, l0);
    OUTATTR l1[] = {out_attr_doubles(OUTATTR_MATRIX_DATA, se), out_attr_int(OUTATTR_NROWS, 2),
                    out_attr_int(OUTATTR_NCOLS, 2), out_attr_counted(OUTATTR_LAYER_ID, "S", 1),
                    out_attr_counted(OUTATTR_MATRIX_SHAPE, "sf", 2)};
    call_object_method(m, nullptr, OUT_ADD_MATRIX_LAYER, 5, l1);
    OUTATTR l2[] = {out_attr_chars(OUTATTR_MATRIX_TEXT, names),
                    out_attr_int(OUTATTR_MATRIX_TEXT_WIDTH, 6),
                    out_attr_int(OUTATTR_NROWS, 2),
                    out_attr_int(OUTATTR_NCOLS, 2),
                    out_attr_counted(OUTATTR_LAYER_ID, "N", 1),
                    out_attr_counted(OUTATTR_MATRIX_SHAPE, "r", 1)};
    call_object_method(m, nullptr, OUT_ADD_MATRIX_LAYER, 6, l2);
    OUTATTR em[] = {out_attr_literal(OUTATTR_TEMPLATE, "Vetr.Pelox.FACTORCovMat"),
                    out_attr_literal(OUTATTR_NAME, "FACTORCovMat"),
                    out_attr_literal(OUTATTR_LABEL, "Factor covariances"),
                    out_attr_int(OUTATTR_FIELD_WIDTH, 10),
                    out_attr_literal(OUTATTR_BY_NAME, "Model"),
                    out_attr_double(OUTATTR_BY_VALUE, 1.0),
                    out_attr_literal(OUTATTR_VAR_NAME, "MatrixType"),
                    out_attr_literal(OUTATTR_VALUE, "2 x 2 symmetric matrix")};
    call_object_method(m, nullptr, OUT_EMIT_MATRIX, 8, em);
    release_output_object(m);

    OUTATTR txt[] = {out_attr_literal(OUTATTR_TEXT, "NOTE: the end of <model>."),
                     out_attr_int(OUTATTR_OPTION_280, 1), out_attr_int(OUTATTR_OPTION_371, 1),
                     out_attr_char(OUTATTR_JUSTIFY, 'l')};
    call_object_method(ps.output_manager, nullptr, OUT_WRITE_TEXT, 4, txt);
    close_output_folder(&model);
    close_output_folder(&ps.folders[FOLDER_MODELSPEC]);

    open_output_folder(&ps, &ps.folders[FOLDER_FIT], 1, "Fit", 4702);
    // The data object is rendered before the graph is emitted, since the graph's attributes need
    // the reference this call returns.
    OUTDATAREF ref = make_residual_data(t);
    emit_histogram(t, &ref, 1);
    close_output_folder(&ps.folders[FOLDER_FIT]);
    // This comes last because the calls above go through the manager; the fixture is left without
    // it on return.
    release_output_manager(&ps);
}

}  // namespace pelox::test
