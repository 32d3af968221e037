// The walk over the elements of a MATRIX location, on its own: whole
// matrices of every shape rule, and row locations that stop or continue.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "languages/matrix_statement.h"

using namespace pelox::languages;

namespace pelox::test {
namespace {

using Cells = std::vector<std::pair<int, int>>;

// Every element a fill walk visits from the start position (1-based).
Cells walk(MatrixWalk w, bool fill, int limit = 20) {
    Cells out{{w.row + 1, w.column + 1}};
    while (static_cast<int>(out.size()) < limit && advance_matrix_position(&w, fill) == 0)
        out.emplace_back(w.row + 1, w.column + 1);
    return out;
}

MatrixWalk whole(int32_t type, int rows, int columns, int row = 0, int column = 0) {
    MatrixWalk w{};
    w.type = type;
    w.rows = rows;
    w.columns = columns;
    w.row = row;
    w.column = column;
    w.column_mode = 1;
    w.continuation = 1;
    return w;
}

TEST(MatrixWalk, WholeMatricesFollowTheirShape) {
    struct Case {
        const char* what;
        MatrixWalk start;
        Cells cells;
    };
    const Case cases[] = {
        {"symmetric, lower triangle in packed order",
         whole(COSAN_SYM, 3, 3),
         {{1, 1}, {2, 1}, {2, 2}, {3, 1}, {3, 2}, {3, 3}}},
        {"off-diagonal, row by row",
         whole(MATTYPE_OFFDIAG, 3, 3, 0, 1),
         {{1, 2}, {1, 3}, {2, 1}, {2, 3}, {3, 1}, {3, 2}}},
        {"upper triangle",
         whole(COSAN_UPP, 3, 3),
         {{1, 1}, {1, 2}, {1, 3}, {2, 2}, {2, 3}, {3, 3}}},
        {"diagonal", whole(COSAN_DIA, 3, 3), {{1, 1}, {2, 2}, {3, 3}}},
        {"general 2 x 3",
         whole(MATTYPE_GENERAL, 2, 3),
         {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}}},
    };
    for (const Case& c : cases) EXPECT_EQ(walk(c.start, true), c.cells) << c.what;
}

TEST(MatrixWalk, RowLocationsStopOrContinue) {
    const int row[] = {0};
    MatrixWalk w = whole(MATTYPE_GENERAL, 2, 3);
    w.row_numbers = row;
    w.row_count = 1;
    // A plain row runs on past its end (the location check rejects (1,4)).
    w.continuation = 0;
    EXPECT_EQ(walk(w, false, 4), (Cells{{1, 1}, {1, 2}, {1, 3}, {1, 4}}));
    // A continuing row goes on at the start of the next row.
    w.continuation = 1;
    EXPECT_EQ(walk(w, false, 4), (Cells{{1, 1}, {1, 2}, {1, 3}, {2, 1}}));
    // One plain element takes exactly one value.
    const int column[] = {1};
    MatrixWalk one{};
    one.type = MATTYPE_GENERAL;
    one.rows = one.columns = 3;
    one.row_numbers = row;
    one.column_numbers = column;
    one.row_count = one.column_count = 1;
    one.column = 1;
    EXPECT_EQ(walk(one, false), (Cells{{1, 2}}));
}

}  // namespace
}  // namespace pelox::test
